/*
 * Tests ReadChatAnswer, which turns a status and a body into a ChatAnswer for a chosen dialect,
 * and the views built on it: ShownAnswerText, AnswerStatusText and Answered. Cases are tables.
 * Check compares the answer's text and three token counts exactly and its failure by substring,
 * and CheckSeen compares what the window would show. Fixture files cover realistic bodies, while
 * inline bodies cover members that are missing, repeated or of an unexpected type. The last tests
 * pass an HttpResponse with a transfer error through ReadChatExchange, where only complete native
 * lines survive the cut.
 */
#include "platform/file_util.h"
#include "platform/text_util.h"
#include "requests/chat_request.h"

#include <gtest/gtest.h>

#include <string>

namespace askwell {
namespace {

// Reads a file from the chat folder of the directory named by ASKWELL_TEST_DATA, byte for byte.
std::string Fixture(const std::string& name) {
    return ReadFileBytes(std::string(ASKWELL_TEST_DATA) + "/chat/" + name);
}

// One row: the inputs given to ReadChatAnswer and the four response fields expected back.
struct AnswerCase {
    const char* name;
    ChatDialect dialect;
    // The HTTP status. Rows with an error status expect the trimmed body back as the answer.
    long status;
    // The flag passed as ReadChatAnswer's third argument. Rows with it set expect the trimmed body
    // with no counts read.
    bool showRawJson;
    std::string body;
    std::string response;
    std::string promptTokens;
    std::string completionTokens;
    std::string totalTokens;
    std::string failure; // part of the failure text; empty when none is expected
};

// Every field is compared exactly, so a row that leaves a count empty also asserts that nothing
// was read for it.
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
    // Rows are read with status 200 and no raw JSON.
    const AnswerCase cases[] = {
        {"chat completions", kChat, 200, false, Fixture("chat_completions.json"),
         "The image shows a wooden boardwalk path running through a lush green field.", "1117", "46", "1163",
         ""},
        {"legacy completions", kLegacy, 200, false, Fixture("legacy_completions.json"),
         "This is indeed a test", "5", "7", "12", ""},
        // Each dialect's own count names: input_tokens, output_tokens (and their sum where no total
        // comes), prompt_eval_count and eval_count of the native path's last line.
        {"responses skips the reasoning item", kResponses, 200, false, responsesBody,
         "In a peaceful grove beneath a silver moon, a unicorn named Lumina discovered a hidden pool.", "36",
         "87", "123", ""},
        {"messages", kMessages, 200, false, Fixture("messages.json"), "Hello! How can I help you today?",
         "11", "42", "53", ""},
        {"native chat lines", kNative, 200, false, Fixture("native_chat.ndjson"), "Hello\nthere <b>", "26",
         "282", "308", ""},
        {"native chat single object", kNative, 200, false,
         R"({"model":"llama3.2","message":{"role":"assistant","content":"  Hi\nthere  "},"done":true})",
         "Hi\nthere", "", "", "", ""},
        {"number as content", kLegacy, 200, false, R"({"choices":[{"text":42}]})", "42", "", "", "", ""},
    };
    for (const auto& c : cases)
        Check(c);
}

TEST(ReadChatAnswer, TokenCountsStopAtTheFirstMissingOne) {
    // Counts are read in the order prompt, completion, total, and reading stops at the first one
    // missing. So a present total_tokens stays empty when completion_tokens is absent. A usage
    // that is no object yields no counts and no failure. Values are kept as their JSON text, so
    // the string "12" loses its quotes, and 1.5 and 0 stay as written.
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
        {"numbers as a parsed document writes them", kLegacy, 200, false,
         R"({"choices":[{"text":[1e14,1e15,-0,-0.0,0.10,1E-7,18446744073709551616,-9223372036854775808]}]})",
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
    // A later duplicate replaces the earlier one entirely, not member by member. The second
    // "message" has no content, so reading fails. The item whose last type is "reasoning" is
    // skipped. A block's last "text" is taken, giving "c", then "d". The last "prompt_tokens" in
    // the last usage gives 2.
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
    // The error fixture is read once so the rows can derive their expected text from it.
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
    // When the output walk finds nothing usable, the trimmed body is shown with no failure.
    // Not-JSON, a missing output, an output that is no array, content that is no array and a part
    // without text all show it. A list that parses but holds no message item instead gives empty
    // text.
    const AnswerCase cases[] = {
        {"no message item", kResponses, 200, false, R"({"output":[{"type":"reasoning","summary":[]}]})", "",
         "", "", "", ""},
        {"no output", kResponses, 200, false, R"( {"id":"resp_1"} )", R"({"id":"resp_1"})", "", "", "", ""},
        {"output not an array", kResponses, 200, false, R"({"output":{}})", R"({"output":{}})", "", "", "",
         ""},
        {"message content not an array", kResponses, 200, false,
         R"({"output":[{"type":"message","content":"a"}]})",
         R"({"output":[{"type":"message","content":"a"}]})", "", "", "", ""},
        {"a part of a kind without text", kResponses, 200, false,
         R"({"output":[{"type":"message","content":[{"type":"output_audio","data":"AAAA"}]}]})",
         R"({"output":[{"type":"message","content":[{"type":"output_audio","data":"AAAA"}]}]})", "", "", "",
         ""},
        {"not JSON", kResponses, 200, false, "event: response.created\n", "event: response.created", "", "",
         "", ""},
    };
    for (const auto& c : cases)
        Check(c);
}

TEST(ReadChatAnswer, FailuresLeaveAllFieldsEmpty) {
    // Every failure leaves the text and all three counts empty, even where usage was present. The
    // message names the member that is missing, empty, of the wrong type or unparsable. The error
    // fixture fails as not an object at status 200, so its top level is not an object.
    // Event-stream text sent to a whole-answer read is a parse error.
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
        {"not JSON, native chat", kNative, 200, false, "Hello there\n", "", "", "", "", "parse error"},
        {"not JSON, messages", kMessages, 200, false, "event: message_start\ndata: {}\n", "", "", "", "",
         "parse error"},
    };
    for (const auto& c : cases)
        Check(c);
}

TEST(ReadChatAnswer, NativeLinesAreReadAsJson) {
    // Lines built once and reused across the rows below.
    const std::string hel = R"({"message":{"role":"assistant","content":"Hel"},"done":false})";
    const std::string lo = R"({"message":{"role":"assistant","content":"lo"},"done":false})";
    const AnswerCase cases[] = {
        {"thinking pieces are not shown", kNative, 200, false,
         R"({"message":{"role":"assistant","content":"","thinking":"The user greets me."},"done":false})"
         "\n" +
             hel + "\n" +
             R"({"message":{"role":"assistant","content":"","thinking":"lo?"},"done":false})"
             "\n" +
             lo + "\n",
         "Hello", "", "", "", ""},
        {"CR LF and blank lines", kNative, 200, false, hel + "\r\n\r\n  \r\n" + lo + "\r\n", "Hello", "", "",
         "", ""},
        {"a null error is none", kNative, 200, false,
         hel + "\n" + R"({"message":{"content":"lo"},"error":null})", "Hello", "", "", "", ""},
        {"an error line ends the answer and keeps what came before", kNative, 200, false,
         hel + "\n" + lo + "\n" +
             R"({"error":"model runner has unexpectedly stopped"})"
             "\n" +
             hel + "\n",
         "Hello", "", "", "", "model runner has unexpectedly stopped"},
        {"a line cut mid-way", kNative, 200, false, hel + "\n" + lo + "\n" + R"({"message":{"content":"the)",
         "Hello", "", "", "", "parse error"},
        {"a line that is no object", kNative, 200, false, hel + "\n[1]\n" + lo, "Hel", "", "", "",
         "not a JSON object"},
    };
    for (const auto& c : cases)
        Check(c);
}

// What the user sees of realistic answers: the answer view's text, the status panel's text, and
// whether the exchange may enter the conversation.
struct SeenCase {
    const char* name;
    ChatDialect dialect;
    long status;
    std::string body;
    std::string shown;
    // The status panel's text, which stays empty for a 200 answer.
    std::string statusText;
    // Whether the exchange may enter the conversation.
    bool answered;
    std::string failure; // part of the "ERROR" box's text; empty when no box
};

// The same text as the stream tests expect, repeated here as a view so each file stands alone.
constexpr std::string_view kTokenLimitText =
    "The answer stopped at the token limit (Max Tokens) before any text came; a reasoning model may have "
    "spent it all on reasoning. Raise Max Tokens in API Settings and send again.";

std::string NoTextBecause(const std::string& reason) {
    return "The answer came without any text; the provider gave the reason \"" + reason + "\".";
}

// Checks the three views of one answer and its failure, the last by substring.
void CheckSeen(const SeenCase& c, const ChatAnswer& answer) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShownAnswerText(answer), c.shown);
    EXPECT_EQ(AnswerStatusText(answer), c.statusText);
    EXPECT_EQ(answer.Answered(), c.answered);
    if (c.failure.empty())
        EXPECT_EQ(answer.failure, "");
    else
        EXPECT_NE(answer.failure.find(c.failure), std::string::npos) << answer.failure;
}

TEST(WhatTheUserSees, RealisticAnswersOfEachDialect) {
    const std::string gemini = Fixture("gemini_error.json");
    // Error bodies used for both the body that arrives and the text that must be shown.
    const std::string openAiKey =
        R"({"error":{"message":"Incorrect API key provided: sk-abc. You can find your API key at https://platform.openai.com/account/api-keys.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})";
    const std::string rateLimit =
        R"({"error":{"message":"Rate limit reached for gpt-4o in organization org-x on tokens per min (TPM): Limit 30000, Used 30000, Requested 1200.","type":"tokens","param":null,"code":"rate_limit_exceeded"}})";
    const std::string serverError =
        R"({"error":{"message":"The server had an error while processing your request. Sorry about that!","type":"server_error","param":null,"code":null}})";
    const std::string overloaded =
        R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})";
    const std::string anthropicKey =
        R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})";
    const std::string ollamaMissing = R"({"error":"model \"llama9\" not found, try pulling it first"})";
    // A response cut at the token limit whose only output item is reasoning.
    const std::string reasoningOnly =
        R"({"id":"resp_1","status":"incomplete","incomplete_details":{"reason":"max_output_tokens"},)"
        R"("output":[{"id":"rs_1","type":"reasoning","summary":[]}]})";
    // With an error status, the trimmed body is shown, answered is false, and no failure is set.
    // The status text is "HTTP", the code and a phrase, or just the code when there is none, as
    // with 418. An answer cut at the token limit after some text still counts as answered. Empty
    // content with a normal end gets the plain no-text message. A responses body cut mid-way shows
    // the raw body with no failure, while chat, messages and native bodies report a parse error.
    const SeenCase cases[] = {
        // Chat completions, also Gemini's, LM Studio's and Ollama's compatible paths.
        {"chat: an answer", kChat, 200, Fixture("chat_completions.json"),
         "The image shows a wooden boardwalk path running through a lush green field.", "", true, ""},
        {"chat: a refusal instead of content", kChat, 200,
         R"({"choices":[{"index":0,"message":{"role":"assistant","content":null,"refusal":"I'm sorry, I can't help with that."},"finish_reason":"stop"}]})",
         "I'm sorry, I can't help with that.", "", true, ""},
        {"chat: content beside a null refusal", kChat, 200,
         R"({"choices":[{"message":{"content":"Sure.","refusal":null},"finish_reason":"stop"}]})", "Sure.",
         "", true, ""},
        {"chat: reasoning spent the token limit", kChat, 200,
         R"({"choices":[{"index":0,"message":{"role":"assistant","content":"","refusal":null},"finish_reason":"length"}],)"
         R"("usage":{"prompt_tokens":12,"completion_tokens":100,"total_tokens":112}})",
         std::string(kTokenLimitText), "", false, ""},
        {"chat: Gemini's cut answer without content", kChat, 200,
         R"({"choices":[{"finish_reason":"length","index":0,"message":{"role":"assistant"}}]})",
         std::string(kTokenLimitText), "", false, ""},
        {"chat: cut at the token limit after some text", kChat, 200,
         R"({"choices":[{"message":{"content":"The first half"},"finish_reason":"length"}]})",
         "The first half", "", true, ""},
        {"chat: filtered", kChat, 200,
         R"({"choices":[{"message":{"content":null},"finish_reason":"content_filter"}]})",
         NoTextBecause("content_filter"), "", false, ""},
        {"chat: empty content, normal end", kChat, 200,
         R"({"choices":[{"message":{"content":""},"finish_reason":"stop"}]})",
         "The answer came without any text.", "", false, ""},
        {"chat: 401", kChat, 401, openAiKey, openAiKey, "HTTP 401 Unauthorized", false, ""},
        {"chat: 429", kChat, 429, rateLimit + "\n", rateLimit, "HTTP 429 Too Many Requests", false, ""},
        {"chat: 500", kChat, 500, serverError, serverError, "HTTP 500 Internal Server Error", false, ""},
        {"chat: Gemini's 400", kChat, 400, gemini, Trim(gemini), "HTTP 400 Bad Request", false, ""},
        {"chat: a proxy's page", kChat, 502, "<html><body>Bad gateway</body></html>",
         "<html><body>Bad gateway</body></html>", "HTTP 502 Bad Gateway", false, ""},
        {"chat: a status without a phrase of ours", kChat, 418, "teapot", "teapot", "HTTP 418", false, ""},
        {"chat: body cut mid-way", kChat, 200,
         R"({"choices":[{"index":0,"message":{"role":"assistant","content":"The ima)", "", "", false,
         "parse error"},
        {"legacy: cut without text", kLegacy, 200,
         R"({"choices":[{"text":"","index":0,"finish_reason":"length"}]})", std::string(kTokenLimitText), "",
         false, ""},

        // Responses.
        {"responses: an answer after reasoning", kResponses, 200, Fixture("responses.json"),
         "In a peaceful grove beneath a silver moon, a unicorn named Lumina discovered a hidden pool.", "",
         true, ""},
        {"responses: several text parts and messages", kResponses, 200,
         R"({"status":"completed","output":[{"type":"message","content":[{"type":"output_text","text":"One, ","annotations":[]},)"
         R"({"type":"output_text","text":"two.","annotations":[]}]},{"type":"web_search_call","status":"completed"},)"
         R"({"type":"message","content":[{"type":"output_text","text":"Three."}]}]})",
         "One, two.\n\nThree.", "", true, ""},
        {"responses: a refusal part", kResponses, 200,
         R"({"status":"completed","output":[{"type":"message","role":"assistant","content":[{"type":"refusal","refusal":"I can't assist with that."}]}]})",
         "I can't assist with that.", "", true, ""},
        {"responses: reasoning spent the token limit", kResponses, 200, reasoningOnly,
         std::string(kTokenLimitText), "", false, ""},
        {"responses: cut at the token limit after some text", kResponses, 200,
         R"({"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"},"output":[{"type":"message","content":[{"type":"output_text","text":"Half"}]}]})",
         "Half", "", true, ""},
        {"responses: filtered", kResponses, 200,
         R"({"status":"incomplete","incomplete_details":{"reason":"content_filter"},"output":[]})",
         NoTextBecause("content_filter"), "", false, ""},
        {"responses: 429", kResponses, 429, rateLimit, rateLimit, "HTTP 429 Too Many Requests", false, ""},
        {"responses: 500", kResponses, 500, serverError, serverError, "HTTP 500 Internal Server Error", false,
         ""},
        {"responses: body cut mid-way", kResponses, 200, R"({"id":"resp_1","output":[{"type":"mess)",
         R"({"id":"resp_1","output":[{"type":"mess)", "", false, ""},

        // Messages.
        {"messages: text blocks after thinking", kMessages, 200, Fixture("messages.json"),
         "Hello! How can I help you today?", "", true, ""},
        {"messages: thinking spent the token limit", kMessages, 200,
         R"({"type":"message","role":"assistant","content":[{"type":"thinking","thinking":"Let me work through","signature":"x"}],)"
         R"("stop_reason":"max_tokens","usage":{"input_tokens":10,"output_tokens":1024}})",
         std::string(kTokenLimitText), "", false, ""},
        {"messages: a refusal", kMessages, 200,
         R"({"type":"message","role":"assistant","content":[],"stop_reason":"refusal"})",
         NoTextBecause("refusal"), "", false, ""},
        {"messages: 401", kMessages, 401, anthropicKey, anthropicKey, "HTTP 401 Unauthorized", false, ""},
        {"messages: 529", kMessages, 529, overloaded, overloaded, "HTTP 529 Overloaded", false, ""},
        {"messages: 500", kMessages, 500,
         R"({"type":"error","error":{"type":"api_error","message":"Internal server error"}})",
         R"({"type":"error","error":{"type":"api_error","message":"Internal server error"}})",
         "HTTP 500 Internal Server Error", false, ""},
        {"messages: body cut mid-way", kMessages, 200, R"({"content":[{"type":"text","text":"Hel)", "", "",
         false, "parse error"},

        // Ollama's native path.
        {"native: lines", kNative, 200, Fixture("native_chat.ndjson"), "Hello\nthere <b>", "", true, ""},
        {"native: an error line mid-stream", kNative, 200,
         R"({"message":{"content":"Hel"},"done":false})"
         "\n"
         R"({"error":"model runner has unexpectedly stopped"})",
         "Hel", "", false, "model runner has unexpectedly stopped"},
        {"native: the token limit before any text", kNative, 200,
         R"({"message":{"content":"","thinking":"hm"},"done":false})"
         "\n"
         R"({"message":{"content":""},"done":true,"done_reason":"length","eval_count":64})",
         std::string(kTokenLimitText), "", false, ""},
        {"native: a missing model", kNative, 404, ollamaMissing, ollamaMissing, "HTTP 404 Not Found", false,
         ""},
        {"native: body cut mid-way", kNative, 200,
         R"({"message":{"content":"Hel"},"done":false})"
         "\n"
         R"({"mess)",
         "Hel", "", false, "parse error"},
    };
    // Every row is read without raw JSON.
    for (const SeenCase& c : cases)
        CheckSeen(c, ReadChatAnswer(c.status, c.body, false, c.dialect));
}

TEST(WhatTheUserSees, ATransferCutShortKeepsTheNativeLinesThatArrived) {
    // A 200 status whose transfer broke off, leaving the third native line without its end.
    HttpResponse http;
    http.status = 200;
    http.error = "Transferred a partial file";
    http.body = R"({"message":{"content":"Hel"},"done":false})"
                "\n"
                R"({"message":{"content":"lo"},"done":false})"
                "\n"
                R"({"message":{"content":" th)";
    // Native keeps its two complete lines. Chat, reading the whole body as one document, shows
    // nothing. Both fail with the transfer error.
    const SeenCase cases[] = {
        {"native", kNative, 200, http.body, "Hello", "", false, "partial file"},
        {"chat", kChat, 200, http.body, "", "", false, "partial file"},
    };
    for (const SeenCase& c : cases)
        CheckSeen(c, ReadChatExchange(http, false, c.dialect));

    // A single line with no newline after it is treated as cut and shows nothing.
    http.body = R"({"message":{"content":"Hel"},"done":false})";
    EXPECT_EQ(ReadChatExchange(http, false, kNative).response.FResponse, "")
        << "a line without its end is cut";
    // Status 0 with a connection error and no body: no status text, nothing shown, and the error
    // as the failure.
    http.status = 0;
    http.error = "Could not connect to server";
    http.body.clear();
    CheckSeen({"no connection", kNative, 0, "", "", "", false, "connect"},
              ReadChatExchange(http, false, kNative));
}

TEST(WhatTheUserSees, RawJsonIsShownAsItCame) {
    // With Show Raw JSON the body is the answer, read or not.
    const ChatAnswer answer = ReadChatAnswer(
        200, R"({"choices":[{"message":{"content":""},"finish_reason":"length"}]})", true, kChat);
    // The answer records that it was read raw.
    EXPECT_TRUE(answer.rawJson);
    EXPECT_EQ(ShownAnswerText(answer),
              R"({"choices":[{"message":{"content":""},"finish_reason":"length"}]})");
    // Raw JSON counts as answered even though the content is empty and the answer ended at the
    // token limit.
    EXPECT_TRUE(answer.Answered());
}

} // namespace
} // namespace askwell
