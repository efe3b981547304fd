#include "platform/file_util.h"
#include "platform/text_util.h"
#include "requests/chat_request.h"

#include <gtest/gtest.h>

#include <string>

namespace askwell {
namespace {

std::string Fixture(const std::string& name) {
    return ReadFileBytes(std::string(ASKWELL_TEST_DATA) + "/chat/" + name);
}

struct AnswerCase {
    const char* name;
    ChatDialect dialect;
    long status;
    bool showRawJson;
    std::string body;
    std::string response;
    std::string promptTokens;
    std::string completionTokens;
    std::string totalTokens;
    std::string failure; // part of the failure text; empty when none is expected
};

void Check(const AnswerCase& c) {
    SCOPED_TRACE(c.name);
    const ChatAnswer answer = ReadChatAnswer(c.status, c.body, c.showRawJson, c.dialect);
    EXPECT_EQ(answer.response.FResponse, c.response);
    EXPECT_EQ(answer.response.FPromptTokens, c.promptTokens);
    EXPECT_EQ(answer.response.FCompletionTokens, c.completionTokens);
    EXPECT_EQ(answer.response.FTotalTokens, c.totalTokens);
    if (c.failure.empty())
        EXPECT_EQ(answer.failure, "");
    else
        EXPECT_NE(answer.failure.find(c.failure), std::string::npos) << answer.failure;
}

constexpr auto kChat = ChatDialect::ChatCompletions;
constexpr auto kLegacy = ChatDialect::LegacyCompletions;
constexpr auto kResponses = ChatDialect::Responses;
constexpr auto kMessages = ChatDialect::Messages;
constexpr auto kNative = ChatDialect::NativeChat;

TEST(ReadChatAnswer, EachDialectReadsItsMembersAndTrims) {
    const std::string responsesBody = Fixture("responses.json");
    const AnswerCase cases[] = {
        {"chat completions", kChat, 200, false, Fixture("chat_completions.json"),
         "The image shows a wooden boardwalk path running through a lush green field.", "1117", "46", "1163",
         ""},
        {"legacy completions", kLegacy, 200, false, Fixture("legacy_completions.json"),
         "This is indeed a test", "5", "7", "12", ""},
        // Counts named otherwise (input_tokens, output_tokens) are not read.
        {"responses skips the reasoning item", kResponses, 200, false, responsesBody,
         "In a peaceful grove beneath a silver moon, a unicorn named Lumina discovered a hidden pool.", "",
         "", "", ""},
        {"messages", kMessages, 200, false, Fixture("messages.json"), "Hello! How can I help you today?", "",
         "", "", ""},
        {"native chat lines", kNative, 200, false, Fixture("native_chat.ndjson"),
         "Hello\r\nthere \\u003cb\\u003e", "", "", "", ""},
        {"native chat single object", kNative, 200, false,
         R"({"model":"llama3.2","message":{"role":"assistant","content":"  Hi\nthere  "},"done":true})",
         "Hi\r\nthere", "", "", "", ""},
        {"content null is an empty answer", kChat, 200, false,
         R"({"choices":[{"message":{"role":"assistant","content":null,"refusal":"No."}}]})", "", "", "", "",
         ""},
        {"number as content", kLegacy, 200, false, R"({"choices":[{"text":42}]})", "42", "", "", "", ""},
    };
    for (const auto& c : cases)
        Check(c);
}

TEST(ReadChatAnswer, TokenCountsStopAtTheFirstMissingOne) {
    const AnswerCase cases[] = {
        {"no usage", kChat, 200, false, R"({"choices":[{"message":{"content":"a"}}]})", "a", "", "", "", ""},
        {"usage not an object", kChat, 200, false, R"({"choices":[{"message":{"content":"a"}}],"usage":3})",
         "a", "", "", "", ""},
        {"completion missing stops before total", kChat, 200, false,
         R"({"choices":[{"message":{"content":"a"}}],"usage":{"prompt_tokens":37,"total_tokens":40}})", "a",
         "37", "", "", ""},
        {"texts are kept as sent", kLegacy, 200, false,
         R"({"choices":[{"text":"a"}],"usage":{"prompt_tokens":"12","completion_tokens":1.5,"total_tokens":0}})",
         "a", "12", "1.5", "0", ""},
        {"counts of a non-chat dialect when named alike", kMessages, 200, false,
         R"({"content":[{"type":"text","text":"a"}],"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3}})",
         "a", "1", "2", "3", ""},
    };
    for (const auto& c : cases)
        Check(c);
}

TEST(ReadChatAnswer, OtherValuesShowAsCompactJson) {
    const AnswerCase cases[] = {
        {"numbers as a parsed document writes them", kChat, 200, false,
         R"({"choices":[{"message":{"content":[1e14,1e15,-0,-0.0,0.10,1E-7,18446744073709551616,-9223372036854775808]}}]})",
         "[100000000000000.0,1e+15,0,-0.0,0.1,1e-07,1.8446744073709552e+19,-9223372036854775808]", "", "", "",
         ""},
        {"strings escaped, literals and empty containers", kLegacy, 200, false,
         R"({"choices":[{"text":[ "a\"b\\c\u0001\n\/\u00e9\u007f" , true , false , null , [ ] , { } ]}]})",
         "[\"a\\\"b\\\\c\\u0001\\n/\xC3\xA9\x7F\",true,false,null,[],{}]", "", "", "", ""},
        // The members keep the answer's order; of a repeated name the last is kept, in its place.
        {"members in the answer's order", kResponses, 200, false,
         R"({"output":[{"type":"message","content":[{"text":{"b":1,"a":{"y":1,"x":2,"y":[3]},"b":{"\u0000":0,"\"":1,"\"":2}}}]}]})",
         R"({"a":{"x":2,"y":[3]},"b":{"\u0000":0,"\"":2}})", "", "", "", ""},
        {"blocks of any kind joined", kMessages, 200, false,
         R"({"content":[{"type":"text","text":{"k":[1,{"z":0,"z":1}]}},{"type":"text","text":2.5},{"type":"text","text":null}]})",
         R"({"k":[1,{"z":1}]}2.5)", "", "", "", ""},
        {"counts of any kind", kChat, 200, false,
         R"({"choices":[{"message":{"content":"a"}}],"usage":{"prompt_tokens":{"cached":1,"all":2},"completion_tokens":true,"total_tokens":-3e2}})",
         "a", R"({"cached":1,"all":2})", "true", "-300.0", ""},
    };
    for (const auto& c : cases)
        Check(c);
}

TEST(ReadChatAnswer, ASecondPassJoinsTheBlocksAfresh) {
    // A shown array is sized in a first pass and written in a second one, which starts from nothing.
    const AnswerCase cases[] = {
        {"blocks around an array", kMessages, 200, false,
         R"({"content":[{"type":"text","text":"one "},{"type":"text","text":[1,{"b":2,"a":3}]},)"
         R"({"type":"text","text":" two"}],"usage":{"prompt_tokens":5}})",
         R"(one [1,{"b":2,"a":3}] two)", "5", "", "", ""},
    };
    for (const auto& c : cases)
        Check(c);
}

TEST(ReadChatAnswer, OfRepeatedNamesTheLastCounts) {
    const AnswerCase cases[] = {
        {"choices", kChat, 200, false,
         R"({"choices":[{"message":{"content":"a"}}],"choices":[{"message":{"content":"b"}}]})", "b", "", "",
         "", ""},
        {"message", kChat, 200, false, R"({"choices":[{"message":{"content":"a"},"message":{"role":"x"}}]})",
         "", "", "", "", "Member \"content\" not found"},
        {"an item's type", kResponses, 200, false,
         R"({"output":[{"type":"message","content":[{"text":"a"}],"type":"reasoning"},{"content":[{"text":"b"}],"type":"message"}]})",
         "b", "", "", "", ""},
        {"blocks and a block's text", kMessages, 200, false,
         R"({"content":[{"type":"text","text":"a"}],"content":[{"type":"text","text":"b","text":"c"},{"text":"d","type":"text"}]})",
         "cd", "", "", "", ""},
        {"usage and a count", kLegacy, 200, false,
         R"({"usage":{"prompt_tokens":9},"choices":[{"text":"a"}],"usage":{"prompt_tokens":1,"prompt_tokens":2}})",
         "a", "2", "", "", ""},
    };
    for (const auto& c : cases)
        Check(c);
}

TEST(ReadChatAnswer, ErrorStatusAndRawJsonGiveTheBody) {
    const std::string gemini = Fixture("gemini_error.json");
    const AnswerCase cases[] = {
        {"error status", kChat, 400, false, "\n" + gemini, gemini.substr(0, gemini.size() - 1), "", "", "",
         ""},
        {"error status, not JSON", kLegacy, 502, false, "<html>Bad gateway</html>\n",
         "<html>Bad gateway</html>", "", "", "", ""},
        {"raw JSON, counts not read", kChat, 200, true, Fixture("legacy_completions.json"),
         Trim(Fixture("legacy_completions.json")), "", "", "", ""},
        {"raw JSON, nothing parsed", kChat, 200, true, " not json ", "not json", "", "", "", ""},
    };
    for (const auto& c : cases)
        Check(c);
}

TEST(ReadChatAnswer, ResponsesWalkFallsBackToTheBody) {
    const AnswerCase cases[] = {
        {"no message item", kResponses, 200, false, R"({"output":[{"type":"reasoning","summary":[]}]})", "",
         "", "", "", ""},
        {"no output", kResponses, 200, false, R"( {"id":"resp_1"} )", R"({"id":"resp_1"})", "", "", "", ""},
        {"output not an array", kResponses, 200, false, R"({"output":{}})", R"({"output":{}})", "", "", "",
         ""},
        {"message without content", kResponses, 200, false, R"({"output":[{"type":"message","content":[]}]})",
         R"({"output":[{"type":"message","content":[]}]})", "", "", "", ""},
        {"first content part without text", kResponses, 200, false,
         R"({"output":[{"type":"message","content":[{"type":"refusal","refusal":"no"}]}]})",
         R"({"output":[{"type":"message","content":[{"type":"refusal","refusal":"no"}]}]})", "", "", "", ""},
        {"not JSON", kResponses, 200, false, "event: response.created\n", "event: response.created", "", "",
         "", ""},
    };
    for (const auto& c : cases)
        Check(c);
}

TEST(ReadChatAnswer, FailuresLeaveAllFieldsEmpty) {
    const AnswerCase cases[] = {
        {"array", kChat, 200, false, "[1]", "", "", "", "", "not a JSON object"},
        {"string, native chat", kNative, 200, false, R"("x")", "", "", "", "", "not a JSON object"},
        {"array, messages", kMessages, 200, false, R"([{"type":"text","text":"a"}])", "", "", "", "",
         "not a JSON object"},
        {"array error document with status 200", kResponses, 200, false, Fixture("gemini_error.json"), "", "",
         "", "", "not a JSON object"},
        {"no choices", kChat, 200, false, R"({"usage":{"prompt_tokens":1}})", "", "", "", "",
         "Member \"choices\" not found"},
        {"empty choices", kChat, 200, false, R"({"choices":[]})", "", "", "", "", "\"choices\" is empty"},
        {"choices not an array", kLegacy, 200, false, R"({"choices":{"text":"a"}})", "", "", "", "",
         "\"choices\" is not an array"},
        {"no message", kChat, 200, false, R"({"choices":[{"text":"a"}],"usage":{"prompt_tokens":1}})", "", "",
         "", "", "Member \"message\" not found"},
        {"no content", kChat, 200, false, R"({"choices":[{"message":{"role":"assistant"}}]})", "", "", "", "",
         "Member \"content\" not found"},
        {"no text", kLegacy, 200, false, R"({"choices":[{"message":{"content":"a"}}]})", "", "", "", "",
         "Member \"text\" not found"},
        {"not JSON, chat completions", kChat, 200, false, "Hello there", "", "", "", "", "parse error"},
        {"not JSON, legacy", kLegacy, 200, false, "{\"choices\":[", "", "", "", "", "parse error"},
        {"empty body", kChat, 200, false, "", "", "", "", "", "parse error"},
        // The scanning dialects read what they can from a body that is no JSON at all.
        {"not JSON, native chat", kNative, 200, false, "{\"content\":\"a\"}\n{\"content\":\"b\"}\n", "ab", "",
         "", "", ""},
        {"not JSON, messages", kMessages, 200, false, "event: message_start\ndata: {}\n", "", "", "", "", ""},
    };
    for (const auto& c : cases)
        Check(c);
}

} // namespace
} // namespace askwell
