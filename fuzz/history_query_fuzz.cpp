// Text typed into the history's search box: whatever it is, the query made of it is quoted words
// only, and the full-text index takes it without an error.
#include "fuzz_support.h"

#include "history/history_query.h"
#include "history/history_schema.h"
#include "history/sqlite_db.h"

namespace {

// The history's own schema in memory, with an exchange to match against.
askwell::sql::Database& Index() {
    static askwell::sql::Database* db = [] {
        auto* made = new askwell::sql::Database(askwell::sql::Database::InMemory());
        askwell::MigrateSchema(*made, askwell::HistorySchemaSteps());
        made->Execute(
            "INSERT INTO conversations(title, configuration, started_ms, updated_ms) "
            "VALUES ('t', 'GPT', 0, 0);"
            "INSERT INTO exchanges(conversation_id, time_ms, configuration, host, model, behavior, "
            "prompt, attachment, answer, prompt_tokens, completion_tokens, total_tokens, elapsed_ms, "
            "failed, stopped, chat_system, chat_conversation, chat_conversation_kept) VALUES (1, 0, 'GPT', "
            "'h', 'model', "
            "'Be brief', 'Wie heißt die Straße? NEAR AND \"quoted\"', '', 'café 日本語 col:x', '', '', "
            "'', 0, 0, 0, '', '', 0)");
        return made;
    }();
    return *db;
}

// Quoted strings with doubled inner quotes, each maybe followed by "*", parted by single spaces.
bool OnlyQuotedWords(std::string_view query) {
    size_t i = 0;
    while (i < query.size()) {
        if (query[i++] != '"')
            return false;
        for (;; ++i) {
            if (i >= query.size())
                return false;
            if (query[i] == '\0')
                return false;
            if (query[i] == '"') {
                if (i + 1 < query.size() && query[i + 1] == '"') {
                    ++i;
                    continue;
                }
                ++i;
                break;
            }
        }
        if (i < query.size() && query[i] == '*')
            ++i;
        if (i < query.size() && query[i++] != ' ')
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace askwell;
    const std::string query = FtsQueryFromTyped(fuzz::Bytes(data, size));
    FUZZ_CHECK(OnlyQuotedWords(query));
    if (query.empty())
        return 0;
    try {
        sql::Statement statement(Index(), "SELECT count(*), snippet(exchanges_text, -1, '[', ']', '…', 8) "
                                          "FROM exchanges_text WHERE exchanges_text MATCH ?1");
        statement.Bind(1, query);
        FUZZ_CHECK(statement.Step());
    } catch (const sql::SqlError& e) {
        std::fprintf(stderr, "query %s refused: %s\n", query.c_str(), e.what());
        FUZZ_CHECK(false);
    }
    return 0;
}
