// The pure parts of the history: typed text to query, grouping, Markdown.
#include "history/history_grouping.h"
#include "history/history_markdown.h"
#include "history/history_query.h"

#include <gtest/gtest.h>

namespace askwell {
namespace {

// Every whitespace-separated word becomes a double-quoted string, so AND, NEAR( or col: stay plain
// text; only the last word takes the * prefix mark, when it has at least three characters and
// nothing follows it: "wo" gets none, while "wor" and the three-character, nine-byte "日本語" each
// get one.
TEST(FtsQueryFromTyped, EveryWordIsQuotedAndTheLastOneIsAPrefix) {
    struct Case {
        const char* typed;
        const char* query;
    };
    // Quotes inside a word are doubled within its quoted string: the word "hi" with its own quotes
    // is four characters long, so it becomes """hi""" and takes the prefix mark.
    const Case cases[] = {
        {"", ""},
        {" \t\n", ""},
        {"hello", R"("hello"*)"},
        {"hello wor", R"("hello" "wor"*)"},
        {"hello wo", R"("hello" "wo")"},        // too short to begin words
        {"日本語", R"("日本語"*)"},             // characters, not bytes
        {"hello world ", R"("hello" "world")"}, // a space ends the word
        {R"(say "hi")", R"("say" """hi"""*)"},
        {"a AND b OR NOT c", R"("a" "AND" "b" "OR" "NOT" "c")"},
        {"NEAR(a b) -x ^y col:z *", R"q("NEAR(a" "b)" "-x" "^y" "col:z" "*")q"},
        {"çay  über", R"("çay" "über"*)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(FtsQueryFromTyped(c.typed), c.query);
    }
    // A NUL would end the query early and leave a quote open: it parts words.
    EXPECT_EQ(FtsQueryFromTyped(std::string_view("a\0bcd", 5)), R"("a" "bcd"*)");
}

// Ranges are half-open byte offsets into the text with the marks removed: in "x ab y c", "ab"
// spans 2 to 4 and "c" spans 7 to 8.
TEST(SplitMatchMarks, RangesPointAtTheMarkedText) {
    // The literal is split after each \x02 because a hex escape takes every hex digit that follows
    // it, and a, b and c are all hex digits.
    const MarkedText marked = SplitMatchMarks("x \x02"
                                              "ab\x03 y \x02"
                                              "c\x03");
    EXPECT_EQ(marked.text, "x ab y c");
    ASSERT_EQ(marked.ranges.size(), 2u);
    EXPECT_EQ(marked.text.substr(marked.ranges[0].first, marked.ranges[0].second - marked.ranges[0].first),
              "ab");
    EXPECT_EQ(marked.text.substr(marked.ranges[1].first, marked.ranges[1].second - marked.ranges[1].first),
              "c");
    // Stray marks give no range.
    EXPECT_TRUE(SplitMatchMarks("a\x03 b \x02").ranges.empty());
}

// A conversation goes on only with the facts {true, false, true}; each other case changes one fact
// from that and must start a new conversation.
TEST(StartsNewConversation, NewSessionOrNoFlowEndIt) {
    struct Case {
        const char* name;
        GroupingFacts facts;
        bool starts;
    };
    const Case cases[] = {
        {"continues", {true, false, true}, false},
        {"first exchange, or its conversation deleted", {false, false, true}, true},
        {"New Session", {true, true, true}, true},
        {"flow off", {true, false, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StartsNewConversation(c.facts), c.starts);
    }
}

TEST(ConversationMarkdown, HoldsEveryExchangeAndKeepsPromptsFromBreakingTheOutline) {
    HistoryConversation conversation;
    conversation.title = "Plan a trip";
    conversation.configuration = "GPT";
    StoredExchange first;
    HistoryExchange& e = first.exchange;
    e.timeMs = 1'796'428'800'000; // 2026-12-05 00:00:00 UTC
    e.host = "api.example";
    e.model = "m1";
    e.configuration = "GPT";
    e.behavior = "Be brief.";
    e.prompt = "# not a heading\n\nsecond line";
    e.attachment = "/tmp/a`b.png";
    e.answer = "**Sure.**";
    e.promptTokens = "12";
    e.totalTokens = "30";
    e.elapsedMs = 1500;
    StoredExchange second;
    second.exchange.timeMs = e.timeMs + 61'000;
    second.exchange.prompt = "more";
    second.exchange.failed = true;
    second.exchange.stopped = true;
    const std::string md = ConversationMarkdown(conversation, {first, second}, 90);
    EXPECT_TRUE(md.starts_with("# Plan a trip\n")) << md;
    // The offset is in minutes: 90 puts the clock 1:30 ahead of UTC and prints +01:30, and the
    // second exchange, 61 000 ms later, shows 01:31:01.
    EXPECT_NE(md.find("## 1. 2026-12-05 01:30:00 +01:30"), std::string::npos) << md;
    EXPECT_NE(md.find("## 2. 2026-12-05 01:31:01 +01:30"), std::string::npos) << md;
    // Every prompt line is prefixed with "> ", the empty one included, so a leading # stays quoted
    // text and cannot open a heading in the export.
    EXPECT_NE(md.find("> # not a heading\n> \n> second line\n"), std::string::npos) << md;
    EXPECT_EQ(md.find("\n# not a heading"), std::string::npos) << md;
    EXPECT_NE(md.find("> Be brief.\n"), std::string::npos) << md;
    EXPECT_NE(md.find("Model m1 at api.example (GPT)\n"), std::string::npos) << md;
    // The path holds a backtick, so it is wrapped in double backticks with spaces, which keeps the
    // inner one from ending the code span.
    EXPECT_NE(md.find("`` /tmp/a`b.png ``"), std::string::npos) << md;
    EXPECT_NE(md.find("**Sure.**\n"), std::string::npos) << md;
    EXPECT_NE(md.find("Tokens: prompt 12, total 30; elapsed 1500 ms"), std::string::npos) << md;
    EXPECT_NE(md.find("*The request failed.*"), std::string::npos) << md;
    EXPECT_NE(md.find("*The answer was stopped.*"), std::string::npos) << md;
    // A zero offset is shown as UTC; -300 moves the clock back five hours, into the previous day.
    EXPECT_EQ(FormatHistoryTime(0, 0), "1970-01-01 00:00:00 UTC");
    EXPECT_EQ(FormatHistoryTime(0, -300), "1969-12-31 19:00:00 -05:00");
}

TEST(ConversationMarkdown, AnAnswersHeadingsNestUnderItsExchange) {
    struct Case {
        const char* answer;
        const char* shifted;
    };
    // Headings gain two levels but stop at six; a line with no space after its hashes, or with
    // seven of them, is not a heading; nothing inside a fence moves, and a ~~~~ fence is closed
    // only by one at least as long; a bare # is an empty heading; \r\n endings are kept.
    const Case cases[] = {
        {"# Plan\r\n\n## Day 1\ntext", "### Plan\r\n\n#### Day 1\ntext"},
        {"   ### Deep\n##### Deeper\n###### Deepest", "   ##### Deep\n###### Deeper\n###### Deepest"},
        {"#hashtag and #\n####### seven", "#hashtag and #\n####### seven"}, // not headings
        {"```md\n# in code\n```\n# after", "```md\n# in code\n```\n### after"},
        {"~~~~\n# in code\n~~~\n# still in code\n~~~~", "~~~~\n# in code\n~~~\n# still in code\n~~~~"},
        {"#", "###"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(ShiftedHeadings(c.answer, 2), c.shifted);
    }
    StoredExchange exchange;
    exchange.exchange.answer = "# Plan";
    // ConversationMarkdown shifts by two, so the answer's # Plan lands at ### under the exchange's
    // ## heading.
    EXPECT_NE(ConversationMarkdown({}, {exchange}, 0).find("**Answer**\n\n### Plan\n"), std::string::npos);
}

} // namespace
} // namespace askwell
