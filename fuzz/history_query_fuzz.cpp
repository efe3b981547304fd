// Text typed into the history's search box: whatever it is, the query made of it is quoted words
// only, and a search with it never fails.
#include "fuzz_support.h"

#include "history/history_query.h"
#include "history/history_store.h"

namespace {

// A store in the scratch folder, with exchanges to match against, searched as the window searches.
askwell::HistoryStore& Store() {
    static askwell::HistoryStore* store = [] {
        askwell::HistoryOpenResult opened =
            askwell::HistoryStore::Open(askwell::fuzz::ScratchFolder() / "history.db");
        FUZZ_CHECK(opened.store);
        askwell::HistoryExchange e;
        e.configuration = "GPT";
        e.model = "model";
        e.behavior = "Be brief";
        e.prompt = "Wie heißt die Straße? NEAR AND \"quoted\" (x) -y ^z col:x *";
        e.answer = "café 日本語 テキスト";
        FUZZ_CHECK(opened.store->Record(e, {}).Ok());
        return opened.store.release();
    }();
    return *store;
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
    const HistoryResult<std::vector<HistoryHit>> hits =
        Store().Search({std::string(fuzz::Bytes(data, size)), {}});
    if (!hits.Ok()) {
        std::fprintf(stderr, "query %s refused: %s\n", query.c_str(), hits.error.c_str());
        FUZZ_CHECK(false);
    }
    return 0;
}
