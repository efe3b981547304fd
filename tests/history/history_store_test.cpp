// What the history keeps, finds and gives back.
#include "history/history_store.h"
#include "history/sqlite_db.h"
#include "platform/file_util.h"
#include "platform/text_util.h"

#include "support/file_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace askwell {
namespace {

// Times are milliseconds since the Unix epoch; a day apart puts exchanges on either side of the
// date bounds in the filter tests.
constexpr int64_t kDay = 86'400'000;
constexpr int64_t kStart = 1'796'428'800'000; // 2026-12-05 00:00 UTC

// Every answer is "answer to " plus the prompt, so searching "answer" finds each exchange, while a
// prompt's own words find only that exchange.
HistoryExchange Exchange(std::string prompt, std::string configuration = "GPT", int64_t timeMs = kStart) {
    HistoryExchange e;
    e.timeMs = timeMs;
    e.configuration = std::move(configuration);
    e.host = "api.example";
    e.model = "model-1";
    e.prompt = std::move(prompt);
    e.answer = "answer to " + e.prompt;
    return e;
}

// The two flags take the values under which a conversation goes on; the tests below pass true
// first to start a new one with New Session, or false last to start one with the flow off. The
// first exchange recorded with id 0, as Record passes by default, opens a new conversation.
HistoryGrouping Continuing(int64_t conversationId) {
    return {conversationId, false, true};
}

// Each bound includes its own millisecond: the "to" and "from" cases at kStart + kDay both keep
// the exchange made at that instant. Limit and offset page through the hits, newest first.
HistoryFilter Filter(std::optional<std::string> configuration, std::optional<int64_t> fromMs,
                     std::optional<int64_t> toMs, int64_t limit = 50, int64_t offset = 0) {
    return {std::move(configuration), fromMs, toMs, limit, offset};
}

class HistoryStoreTest : public testing::Test {
protected:
    void SetUp() override { Reopen(); }
    // The old store is destroyed before the file is opened again, so every read after Reopen comes
    // from a fresh open of history.db; any notice from opening an existing file fails the test.
    void Reopen() {
        m_store.reset();
        HistoryOpenResult opened = HistoryStore::Open(m_dir / "history.db");
        ASSERT_TRUE(opened.store) << opened.error;
        EXPECT_TRUE(opened.notice.empty()) << opened.notice;
        m_store = std::move(opened.store);
    }
    // A failed record is reported, but the test goes on with whatever id came back.
    int64_t Record(const HistoryExchange& e, HistoryGrouping grouping = Continuing(0)) {
        const HistoryRecordResult result = m_store->Record(e, grouping);
        EXPECT_TRUE(result.Ok()) << result.error;
        return result.conversationId;
    }
    // The prompts of the hits, as the search returns them.
    std::vector<std::string> Found(const std::string& typed, HistoryFilter filter = {}) {
        const auto hits = m_store->Search({typed, filter});
        EXPECT_TRUE(hits.Ok()) << typed << ": " << hits.error;
        std::vector<std::string> prompts;
        // Each hit carries only ids, so the prompt is found by loading the hit's whole
        // conversation and matching the exchange id; the hits keep the search's order.
        for (const HistoryHit& hit : hits.value) {
            const auto exchanges = m_store->Exchanges(hit.conversationId);
            for (const StoredExchange& stored : exchanges.value)
                if (stored.id == hit.exchangeId)
                    prompts.push_back(stored.exchange.prompt);
        }
        return prompts;
    }

    test::TempDir m_dir;
    std::unique_ptr<HistoryStore> m_store;
};

// The values stress storage: quotes, non-ASCII text, SQL syntax in the model name, \r\n, an empty
// token count and a non-integer one, and JSON with escapes; comparing the whole exchange after
// Reopen shows that each comes back unchanged.
TEST_F(HistoryStoreTest, EveryFieldComesBackAsItWasKeptAfterReopening) {
    HistoryExchange full;
    full.timeMs = kStart + 1234;
    full.configuration = "Work \"GPT\" ünïcode";
    full.host = "api.openai.test";
    full.model = "gpt-x'); DROP TABLE exchanges; --";
    full.behavior = "You are terse.\r\nAlways.";
    full.prompt = "First line\nsecond line with \"quotes\" and 日本語";
    full.attachment = "/home/u/pictures/cat photo.png";
    // The explicit length 29 keeps the literal's NUL and the seven characters after it, which the
    // const char* constructor would stop before.
    full.answer = std::string("an answer with a NUL \0 inside", 29) + "\nand **Markdown**";
    full.promptTokens = "12";
    full.completionTokens = "3.0e1";
    full.totalTokens = "";
    full.elapsedMs = 98765;
    full.failed = true;
    full.stopped = true;
    full.chatSystemMessage = R"({"role":"system","content":"You are terse.\r\nAlways."})";
    full.chatConversation = R"({"role":"user","content":"First"},{"role":"assistant","content":"\u0000"})";
    const int64_t id = Record(full);
    ASSERT_NE(id, 0);
    Reopen();

    const auto exchanges = m_store->Exchanges(id);
    ASSERT_TRUE(exchanges.Ok()) << exchanges.error;
    ASSERT_EQ(exchanges.value.size(), 1u);
    EXPECT_EQ(exchanges.value[0].conversationId, id);
    EXPECT_EQ(exchanges.value[0].exchange, full);

    const auto conversations = m_store->Conversations({});
    ASSERT_EQ(conversations.value.size(), 1u);
    const HistoryConversation& c = conversations.value[0];
    EXPECT_EQ(c.id, id);
    // The title is the first line of the prompt.
    EXPECT_EQ(c.title, "First line");
    EXPECT_EQ(c.configuration, full.configuration);
    EXPECT_EQ(c.startedMs, full.timeMs);
    EXPECT_EQ(c.updatedMs, full.timeMs);
    EXPECT_EQ(c.exchangeCount, 1);
    // An id with no conversation gives an empty list.
    EXPECT_TRUE(m_store->Exchanges(id + 1).value.empty());
}

TEST_F(HistoryStoreTest, GroupingFollowsSessionAndFlowAndGoesOnUnderAnotherConfiguration) {
    // In order: one and two share a; New Session starts b with three; four continues b under
    // Claude; the flow off starts d with five; once d is deleted, continuing it starts a new
    // conversation, so a, b and the one holding six are listed.
    const int64_t a = Record(Exchange("one"));
    EXPECT_EQ(Record(Exchange("two"), Continuing(a)), a);
    const int64_t b = Record(Exchange("three"), {a, true, true});
    EXPECT_NE(b, a);
    // The earlier turns went with it to the other configuration: the same conversation, the exchange
    // labelled with its own configuration.
    EXPECT_EQ(Record(Exchange("four", "Claude"), Continuing(b)), b);
    const int64_t d = Record(Exchange("five", "Claude"), {b, false, false});
    EXPECT_NE(d, b);
    // DeleteConversation returns error text, empty on success.
    EXPECT_EQ(m_store->DeleteConversation(d), "");
    EXPECT_NE(Record(Exchange("six", "Claude"), Continuing(d)), d);

    const auto conversations = m_store->Conversations({});
    ASSERT_EQ(conversations.value.size(), 3u);
    const auto first = std::find_if(conversations.value.begin(), conversations.value.end(),
                                    [&](const HistoryConversation& x) { return x.id == a; });
    ASSERT_NE(first, conversations.value.end());
    EXPECT_EQ(first->exchangeCount, 2);
    EXPECT_EQ(first->title, "one");
    // Exchanges come back in the order they were recorded.
    const auto mixed = m_store->Exchanges(b).value;
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].exchange.configuration, "GPT");
    EXPECT_EQ(mixed[1].exchange.configuration, "Claude");
}

// A reopened conversation gives back the chat state the last SEND left, byte for byte, and the next
// SEND goes on in the same conversation.
TEST_F(HistoryStoreTest, AReopenedConversationContinuesFromItsStoredChatState) {
    HistoryExchange first = Exchange("Hello");
    first.chatSystemMessage = R"({"role":"system","content":"Be kind"})";
    first.chatConversation =
        R"({"role":"user","content":"Hello"},{"role":"assistant","content":"Hi \"you\"\n"})";
    const int64_t id = Record(first);
    HistoryExchange second = Exchange("And then?", "GPT", kStart + 60'000);
    second.chatSystemMessage = first.chatSystemMessage;
    second.chatConversation =
        first.chatConversation +
        R"(,{"role":"user","content":"And then?"},{"role":"assistant","content":"Ünd?"})";
    Record(second, Continuing(id));
    Record(Exchange("elsewhere", "Other"));
    Reopen();

    const auto exchanges = m_store->Exchanges(id);
    ASSERT_EQ(exchanges.value.size(), 2u);
    const HistoryExchange& last = exchanges.value.back().exchange;
    EXPECT_EQ(last.chatSystemMessage, second.chatSystemMessage);
    EXPECT_EQ(last.chatConversation, second.chatConversation);

    // A state that does not go on from the one before (the window started it afresh) comes back too.
    HistoryExchange third = Exchange("third", "GPT", kStart + 120'000);
    // This state does not extend the second one's, yet it comes back exactly as it was recorded.
    third.chatConversation = R"({"role":"user","content":"Hello"},{"role":"user","content":"third"})";
    EXPECT_EQ(Record(third, Continuing(id)), id);
    Reopen();
    const auto all = m_store->Exchanges(id);
    ASSERT_EQ(all.value.size(), 3u);
    EXPECT_EQ(all.value[0].exchange.chatConversation, first.chatConversation);
    EXPECT_EQ(all.value[1].exchange.chatConversation, second.chatConversation);
    EXPECT_EQ(all.value[2].exchange.chatConversation, third.chatConversation);
    const auto conversations = m_store->Conversations({});
    // The most recently updated conversation is listed first: elsewhere is stamped kStart, while
    // the last exchange of id is at kStart + 120 000.
    EXPECT_EQ(conversations.value.front().id, id) << "the continued conversation comes first";
    EXPECT_EQ(conversations.value.front().exchangeCount, 3);

    // New Session with a state that starts as the last one did: the new conversation keeps its whole
    // state, not a remainder of the other conversation's.
    HistoryExchange fresh = Exchange("fresh", "GPT", kStart + 180'000);
    fresh.chatConversation = third.chatConversation + R"(,{"role":"user","content":"fresh"})";
    const int64_t next = Record(fresh, {id, true, true});
    ASSERT_NE(next, id);
    Reopen();
    EXPECT_EQ(m_store->Exchanges(next).value.at(0).exchange.chatConversation, fresh.chatConversation);
    EXPECT_EQ(m_store->Exchanges(id).value.at(2).exchange.chatConversation, third.chatConversation);
}

TEST_F(HistoryStoreTest, TypedTextIsWordsWhateverItHolds) {
    const char* prompts[] = {
        "Wie heißt die Straße zum Café?",
        "naïve résumé",
        "日本語 テキスト",
        "C++ (templates) -O2 \"quoted\" col:value ^start",
        "NEAR AND OR NOT words",
        "plain english text",
    };
    // The counter in the range-for init-statement stamps each prompt 1 ms after the one before,
    // which fixes the newest-first order the cases expect.
    for (int i = 0; const char* prompt : prompts)
        Record(Exchange(prompt, "GPT", kStart + i++));

    struct Case {
        const char* typed;
        std::vector<std::string> found; // newest first
    };
    // Case and accents are folded, so cafe finds Café and naive RESUME finds naïve résumé, but ß
    // is not turned into ss. Every typed word must be present, so english nothing finds none. Text
    // made only of quotes or punctuation finds nothing, while empty typed text, in the filter
    // test, lists everything.
    const Case cases[] = {
        {"straße", {prompts[0]}},
        {"STRASSE", {}}, // ß is its own letter
        {"cafe", {prompts[0]}},
        {"Caf", {prompts[0]}}, // the last word as it is being typed
        {"CAFÉ zum", {prompts[0]}},
        {"naive RESUME", {prompts[1]}},
        {"日本語", {prompts[2]}},
        {"テキス", {prompts[2]}},
        {"(templates", {prompts[3]}},
        {"\"quoted", {prompts[3]}},
        {"-O2", {prompts[3]}},
        {"col:value", {prompts[3]}},
        {"^start", {prompts[3]}},
        {"c++", {prompts[3], prompts[0]}}, // "c" as a word's beginning: "Café" too
        {"NEAR AND", {prompts[4]}},
        {"OR NOT", {prompts[4]}},
        {"NEAR(", {prompts[4]}},
        {"text", {prompts[5]}},
        {"answer", {prompts[5], prompts[4], prompts[3], prompts[2], prompts[1], prompts[0]}},
        {"english nothing", {}},
        {"\"", {}},
        {"* - ^ : ( ) \"\"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(Found(c.typed), c.found);
    }
}

TEST_F(HistoryStoreTest, HitsMarkTheMatchesAndFollowTheFilters) {
    Record(Exchange("first old GPT", "GPT", kStart));
    Record(Exchange("second new Claude", "Claude", kStart + kDay));
    HistoryExchange third = Exchange("third", "GPT", kStart + 2 * kDay);
    third.answer = "A long answer that mentions Zebras somewhere in the middle of its words.";
    Record(third);

    // zebra matches Zebras as a prefix, and the highlight covers the whole word; its offsets index
    // the snippet, not the answer.
    const auto hits = m_store->Search({"zebra", {}});
    ASSERT_EQ(hits.value.size(), 1u);
    const HistoryHit& hit = hits.value[0];
    EXPECT_EQ(hit.title, "third");
    EXPECT_EQ(hit.configuration, "GPT");
    EXPECT_EQ(hit.timeMs, third.timeMs);
    ASSERT_EQ(hit.highlights.size(), 1u);
    const auto [begin, end] = hit.highlights[0];
    EXPECT_EQ(hit.snippet.substr(begin, end - begin), "Zebras");

    struct Case {
        const char* name;
        HistoryFilter filter;
        std::vector<std::string> found;
    };
    // The order is newest first. The range case starts at kStart + 1 and so leaves out the first
    // exchange, stamped kStart, and the page case takes one hit after skipping one.
    const Case cases[] = {
        {"all", {}, {"third", "second new Claude", "first old GPT"}},
        {"configuration", Filter("GPT", {}, {}), {"third", "first old GPT"}},
        {"from", Filter({}, kStart + kDay, {}), {"third", "second new Claude"}},
        {"to", Filter({}, {}, kStart + kDay), {"second new Claude", "first old GPT"}},
        {"range", Filter({}, kStart + 1, kStart + kDay), {"second new Claude"}},
        {"page", Filter({}, {}, {}, 1, 1), {"second new Claude"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Found("answer", c.filter), c.found);
        // Empty typed text applies the same filters and order without matching any words.
        EXPECT_EQ(Found("", c.filter), c.found) << "without words";
    }
    // Limit 1 with the GPT filter keeps only the newest GPT conversation.
    const auto conversations = m_store->Conversations(Filter("GPT", {}, {}, 1));
    ASSERT_EQ(conversations.value.size(), 1u);
    EXPECT_EQ(conversations.value[0].title, "third");
}

TEST_F(HistoryStoreTest, AConversationIsListedForEveryRangeItTouchesAndItsTitleStaysUtf8) {
    const int64_t id = Record(Exchange("begun", "GPT", kStart));
    Record(Exchange("continued", "GPT", kStart + 2 * kDay), Continuing(id));
    struct Case {
        const char* name;
        HistoryFilter filter;
        size_t listed;
    };
    // The conversation spans kStart to kStart + 2 days; it is listed when a bound falls inside
    // that span and dropped only when the range lies wholly before or after it.
    const Case cases[] = {
        {"to: begun before, continued after", Filter({}, {}, kStart + kDay), 1},
        {"from: begun before, continued after", Filter({}, kStart + kDay, {}), 1},
        {"to: before it began", Filter({}, {}, kStart - 1), 0},
        {"from: after its last exchange", Filter({}, kStart + 2 * kDay + 1, {}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_store->Conversations(c.filter).value.size(), c.listed);
    }

    // A first line longer than a title holds, with a two-byte character across the cut.
    Record(Exchange(std::string(199, 'a') + "\xC3\xA9 and more", "GPT", kStart - kDay));
    const auto listed = m_store->Conversations({});
    ASSERT_EQ(listed.value.size(), 2u);
    EXPECT_EQ(listed.value[1].title, std::string(199, 'a'));
    EXPECT_TRUE(IsValidUtf8(listed.value[1].title));
}

TEST_F(HistoryStoreTest, DeletedConversationsAreGoneFromListsSearchAndExport) {
    const int64_t keep = Record(Exchange("keep this"));
    const int64_t drop = Record(Exchange("drop this"));
    EXPECT_EQ(m_store->DeleteConversation(drop), "");
    EXPECT_EQ(Found("this"), std::vector<std::string>{"keep this"});
    EXPECT_FALSE(m_store->ExportMarkdown(drop).Ok());
    const auto exported = m_store->ExportMarkdown(keep);
    ASSERT_TRUE(exported.Ok()) << exported.error;
    EXPECT_TRUE(exported.value.starts_with("# keep this\n"));
    EXPECT_NE(exported.value.find("answer to keep this"), std::string::npos);
    // Gone, not hidden: the search index matches none of its words, and once the log is copied back
    // the file holds none of its text.
    {
        // Raw SQL looks past the store: neither the full-text table exchanges_text nor the
        // exchanges table holds the deleted rows. The block destroys this connection before the
        // file is read.
        sql::Database raw = sql::Database::Open(PathToUtf8(m_dir / "history.db"), false);
        EXPECT_EQ(raw.QueryInteger("SELECT count(*) FROM exchanges_text WHERE exchanges_text MATCH 'drop'"),
                  0);
        EXPECT_EQ(raw.QueryInteger("SELECT count(*) FROM exchanges WHERE prompt = 'drop this'"), 0);
    }
    const std::string file = ReadFileBytes(m_dir / "history.db");
    EXPECT_EQ(file.find("drop this"), std::string::npos);
    // Finding the kept text in the same bytes shows that the read works, so the missing deleted
    // text means it is not in the file.
    EXPECT_NE(file.find("keep this"), std::string::npos);

    EXPECT_EQ(m_store->DeleteAll(), "");
    EXPECT_TRUE(Found("this").empty());
    EXPECT_TRUE(m_store->Conversations({}).value.empty());
    // After DeleteAll and a reopen, the store still records, giving a non-zero id, and a search
    // finds the new exchange.
    Reopen();
    EXPECT_NE(Record(Exchange("after")), 0);
    EXPECT_EQ(Found("after"), std::vector<std::string>{"after"});
}

} // namespace
} // namespace askwell
