#include "history_store.h"

#include "history/history_grouping.h"
#include "history/history_schema.h"
#include "platform/error.h"
#include "platform/file_recovery.h"
#include "platform/file_util.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace askwell {

namespace fs = std::filesystem;

namespace {

// How long a write waits for another program holding the file before it gives up; the exchange is
// then missing from the history, and the chat goes on.
constexpr int kBusyTimeoutMs = 1000;
constexpr size_t kLongestTitle = 200;

fs::path Beside(const fs::path& file, const char* suffix) {
    fs::path name = file;
    name += suffix;
    return name;
}

// The file and its write-ahead log and index are the user's alone. SQLite gives the latter two
// the rights of the first when it creates them; rights an older file had beyond the owner's go.
void KeepOwnerOnly(const fs::path& file) {
    if (CreateNewFile(file, "", /*ownerOnly=*/true))
        return;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::error_code ec;
        fs::permissions(Beside(file, suffix), fs::perms::group_all | fs::perms::others_all,
                        fs::perm_options::remove, ec);
    }
}

sql::Database OpenDatabase(const fs::path& file) {
    KeepOwnerOnly(file);
    sql::Database db = sql::Database::Open(PathToUtf8(file), /*create=*/false);
    db.SetBusyTimeout(kBusyTimeoutMs);
    // Reading the schema reads the file's header: a file that is no database, or one cut short,
    // fails here.
    db.QueryInteger("SELECT count(*) FROM sqlite_schema");
    db.Execute("PRAGMA journal_mode = WAL");
    // A crash of the program loses nothing committed; a power cut may lose the last exchanges from
    // the history, never the file. Deleted text is overwritten, not left in free pages.
    db.Execute("PRAGMA synchronous = NORMAL; PRAGMA secure_delete = ON; PRAGMA temp_store = MEMORY");
    if (MigrateSchema(db, HistorySchemaSteps()) == MigrationOutcome::TooNew)
        throw Error("it was written by a newer version of the program");
    return db;
}

// Moves a file that cannot be used out of the way, with its log, so that the copy stays whole.
fs::path KeepAside(const fs::path& file) {
    const fs::path backup = MoveToBackup(file);
    std::error_code ec;
    if (fs::exists(Beside(file, "-wal"), ec))
        fs::rename(Beside(file, "-wal"), Beside(backup, "-wal"), ec);
    fs::remove(Beside(file, "-shm"), ec);
    return backup;
}

std::string KeptAsideNotice(const fs::path& file, const fs::path& backup, const std::string& reason) {
    return "The history file \"" + PathToUtf8(file) + "\" could not be read (" + reason +
           "). It was kept as \"" + PathToUtf8(backup) + "\" and a new history was started.";
}

// A file worth keeping aside: damaged, or one the system will not open at all.
bool Unusable(const sql::SqlError& e) {
    return e.Damaged() || e.CannotOpen();
}

// The chat state the conversation's last exchange left, put together from what each exchange added.
std::string LastChatState(const sql::Database& db, int64_t conversationId) {
    sql::Statement pieces(db, "SELECT chat_conversation_kept, chat_conversation FROM exchanges "
                              "WHERE conversation_id = ?1 ORDER BY id");
    pieces.Bind(1, conversationId);
    std::string state;
    while (pieces.Step()) {
        state.resize(std::min(state.size(), static_cast<size_t>(pieces.Integer(0))));
        state += pieces.Text(1);
    }
    return state;
}

std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    if (line.size() > kLongestTitle) {
        size_t end = kLongestTitle;
        // Never cut a UTF-8 sequence in two.
        while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
            --end;
        line.resize(end);
    }
    return line;
}

} // namespace

HistoryOpenResult HistoryStore::Open(const fs::path& file) {
    HistoryOpenResult result;
    try {
        try {
            result.store.reset(new HistoryStore(file, OpenDatabase(file)));
        } catch (const sql::SqlError& e) {
            if (!Unusable(e) || !FileExists(file))
                throw;
            result.keptAside = KeepAside(file);
            result.notice = KeptAsideNotice(file, result.keptAside, e.what());
            result.store.reset(new HistoryStore(file, OpenDatabase(file)));
        }
    } catch (const std::exception& e) {
        result.error = "The history \"" + PathToUtf8(file) + "\" cannot be opened: " + e.what();
    }
    return result;
}

HistoryStore::HistoryStore(fs::path file, sql::Database db) : m_file(std::move(file)), m_db(std::move(db)) {}

HistoryStore::~HistoryStore() = default;

std::string HistoryStore::ErrorText(std::string_view doing, const std::exception& e) const {
    return std::string(doing) + " (\"" + PathToUtf8(m_file) + "\"): " + e.what();
}

HistoryRecordResult HistoryStore::Record(const HistoryExchange& exchange, const HistoryGrouping& grouping) {
    HistoryRecordResult result;
    try {
        try {
            result.conversationId = RecordOrThrow(exchange, grouping);
        } catch (const sql::SqlError& e) {
            if (!e.Damaged())
                throw;
            // The file broke while in use: keep it for the user, and the exchange in a new one.
            m_db = sql::Database::InMemory();
            const fs::path backup = KeepAside(m_file);
            result.notice = KeptAsideNotice(m_file, backup, e.what());
            m_db = OpenDatabase(m_file);
            result.conversationId = RecordOrThrow(exchange, HistoryGrouping{});
        }
    } catch (const std::exception& e) {
        result.conversationId = 0;
        result.error = ErrorText("The exchange was not saved to the history", e);
    }
    return result;
}

int64_t HistoryStore::RecordOrThrow(const HistoryExchange& exchange, const HistoryGrouping& grouping) {
    sql::Transaction transaction(m_db);
    GroupingFacts facts;
    facts.newSession = grouping.newSession;
    facts.maintainConversation = grouping.maintainConversation;
    std::string lastState;
    if (grouping.conversationId != 0) {
        sql::Statement find(m_db, "SELECT 1 FROM conversations WHERE id = ?1");
        find.Bind(1, grouping.conversationId);
        facts.hasConversation = find.Step();
        if (facts.hasConversation)
            lastState = LastChatState(m_db, grouping.conversationId);
    }

    int64_t conversationId = grouping.conversationId;
    if (StartsNewConversation(facts)) {
        sql::Statement start(m_db, "INSERT INTO conversations(title, configuration, started_ms, updated_ms) "
                                   "VALUES (?1, ?2, ?3, ?3)");
        start.Bind(1, FirstLine(exchange.prompt))
            .Bind(2, exchange.configuration)
            .Bind(3, exchange.timeMs)
            .Run();
        conversationId = m_db.LastInsertId();
        lastState.clear();
    }
    const std::string& state = exchange.chatConversation.str();
    const size_t kept = static_cast<size_t>(
        std::mismatch(state.begin(), state.end(), lastState.begin(), lastState.end()).first - state.begin());

    sql::Statement insert(
        m_db, "INSERT INTO exchanges(conversation_id, time_ms, configuration, host, model, "
              "behavior, prompt, attachment, answer, prompt_tokens, completion_tokens, "
              "total_tokens, elapsed_ms, failed, stopped, chat_system, chat_conversation, "
              "chat_conversation_kept) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)");
    insert.Bind(1, conversationId)
        .Bind(2, exchange.timeMs)
        .Bind(3, exchange.configuration)
        .Bind(4, exchange.host)
        .Bind(5, exchange.model)
        .Bind(6, exchange.behavior)
        .BindInPlace(7, exchange.prompt)
        .Bind(8, exchange.attachment)
        .BindInPlace(9, exchange.answer)
        .Bind(10, exchange.promptTokens)
        .Bind(11, exchange.completionTokens)
        .Bind(12, exchange.totalTokens)
        .Bind(13, exchange.elapsedMs)
        .Bind(14, int64_t{exchange.failed})
        .Bind(15, int64_t{exchange.stopped})
        .Bind(16, exchange.chatSystemMessage)
        .BindInPlace(17, std::string_view(state).substr(kept))
        .Bind(18, static_cast<int64_t>(kept))
        .Run();

    sql::Statement update(m_db, "UPDATE conversations SET updated_ms = max(updated_ms, ?2), "
                                "exchange_count = exchange_count + 1 WHERE id = ?1");
    update.Bind(1, conversationId).Bind(2, exchange.timeMs).Run();
    transaction.Commit();
    return conversationId;
}

} // namespace askwell
