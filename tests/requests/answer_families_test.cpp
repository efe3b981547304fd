// The same answer sent whole and streamed must end the same for the user: the text shown, whether it
// counts as answered, the failure told, the token counts. Each row holds both forms of one answer, as
// gateways, compatible servers and each provider send them.
#include "platform/http_client.h"
#include "requests/chat_request.h"
#include "requests/stream_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace askwell {
namespace {

// Short names for the dialects the rows below switch between.
constexpr auto kChat = ChatDialect::ChatCompletions;
constexpr auto kResponses = ChatDialect::Responses;
constexpr auto kMessages = ChatDialect::Messages;
constexpr auto kNative = ChatDialect::NativeChat;

// The text shown when an answer ends at the token limit with no text. The token-limit rows expect
// it exactly in place of the answer.
const std::string kTokenLimitText =
    "The answer stopped at the token limit (Max Tokens) before any text came; a reasoning model may have "
    "spent it all on reasoning. Raise Max Tokens in API Settings and send again.";
const std::string kSmile = "\xF0\x9F\x98\x80"; // U+1F600, a surrogate pair in JSON escapes
// U+FFFD, the replacement character expected wherever a surrogate half stands without its partner.
const std::string kReplacement = "\xEF\xBF\xBD";

// The text shown for an answer with no text whose end reason is not the token limit. The
// provider's reason is quoted inside it.
std::string NoTextBecause(const std::string& reason) {
    return "The answer came without any text; the provider gave the reason \"" + reason + "\".";
}

// Server-sent events, each "data: <json>" and a blank line.
std::string Events(std::initializer_list<std::string> data) {
    // Each event gets its own "data: " line and the blank line that ends it, so every string here
    // must be exactly one JSON document.
    std::string out;
    for (const std::string& event : data)
        out += "data: " + event + "\n\n";
    return out;
}

// finish is pasted into the JSON as it is, so it is "null" by default and a quoted string such as
// "stop" otherwise.
std::string ChatDelta(const std::string& delta, const std::string& finish = "null") {
    return R"({"object":"chat.completion.chunk","choices":[{"index":0,"delta":)" + delta +
           R"(,"finish_reason":)" + finish + "}]}";
}

// A comma is always added after the type, so fields must not be empty.
std::string ResponseEvent(const std::string& type, const std::string& fields) {
    return R"({"type":")" + type + "\"," + fields + "}";
}

// No comma is added, so fields must bring their own leading comma, or be empty for an event with
// only a type.
std::string MessageEvent(const std::string& type, const std::string& fields) {
    return R"({"type":")" + type + "\"" + fields + "}";
}

// What the user is shown of one answer.
struct Seen {
    std::string shown;
    bool answered = false;
    std::string failure; // part of the "ERROR" box's text; empty when none
    // With no counts read, the three empty strings join to "//".
    std::string tokens;  // prompt/completion/total
};

Seen SeenOf(const ChatAnswer& answer) {
    const TOpenAIResponse& r = answer.response;
    // The counts are kept as the text they were read as and joined with '/', e.g. 10, 64 and 74
    // give "10/64/74".
    return {ShownAnswerText(answer), answer.Answered(), answer.failure,
            r.FPromptTokens + "/" + r.FCompletionTokens + "/" + r.FTotalTokens};
}

// The streamed answer as the exchange reads it, the body given to the reader `slice` bytes at a time.
ChatAnswer ReadStreamed(ChatDialect dialect, const std::string& body, size_t slice,
                        const std::string& contentType = "text/event-stream") {
    HttpResponse http;
    http.status = 200;
    // The body is also set whole on the response, so ReadChatStream can see it beside what the
    // reader gathered.
    http.body = body;
    http.contentType = contentType;
    const auto reader = MakeChatStreamReader(dialect);
    std::string text, error;
    // substr clamps at the end, so the last slice may be shorter. A slice larger than the body
    // feeds it in one call.
    for (size_t at = 0; at < body.size(); at += slice) {
        StreamUpdate update = reader->Feed(std::string_view(body).substr(at, slice));
        text += update.text;
        // Only the first error the reader reports is kept. Later ones cannot overwrite it.
        if (error.empty())
            error = update.error;
    }
    // What the slices gathered is handed on to ReadChatStream. The answer it builds must not
    // depend on where the body was cut.
    return ReadChatStream(http, *reader, text, error, false, dialect);
}

void Expect(const Seen& seen, const Seen& expected, const char* form) {
    SCOPED_TRACE(form);
    EXPECT_EQ(seen.shown, expected.shown);
    EXPECT_EQ(seen.answered, expected.answered);
    // A failure is matched by substring, so a row names only the part that matters. An empty
    // expectation demands no failure at all.
    if (expected.failure.empty())
        EXPECT_EQ(seen.failure, "");
    else
        EXPECT_NE(seen.failure.find(expected.failure), std::string::npos) << seen.failure;
    EXPECT_EQ(seen.tokens, expected.tokens);
}

struct Family {
    const char* name;
    ChatDialect dialect;
    // Empty for rows that only exist as a stream. CheckFamilies then skips the whole form.
    std::string whole;  // the answer as one document
    std::string stream; // the same answer streamed
    Seen expected;
    // Native rows override this, with the ndjson label or one that calls the stream a single
    // document.
    std::string contentType = "text/event-stream";
};

void CheckFamilies(const std::vector<Family>& families) {
    for (const Family& f : families) {
        SCOPED_TRACE(f.name);
        // The whole form is read by ReadChatAnswer with status 200, the same as a non-streamed
        // request would be.
        if (!f.whole.empty())
            Expect(SeenOf(ReadChatAnswer(200, f.whole, false, f.dialect)), f.expected, "whole");
        // The body size plus one feeds everything in a single call, so no event or escape is
        // split.
        Expect(SeenOf(ReadStreamed(f.dialect, f.stream, f.stream.size() + 1, f.contentType)), f.expected,
               "streamed in one slice");
        // One byte at a time splits every event, escape sequence and multi-byte character, so the
        // reader must carry partial input across calls.
        Expect(SeenOf(ReadStreamed(f.dialect, f.stream, 1, f.contentType)), f.expected,
               "streamed one byte at a time");
    }
}

TEST(AnswerFamilies, HowAnAnswerEndedSurvivesTheStream) {
    // Chat-completion streams end with this sentinel. The responses and messages streams end with
    // their own closing events instead.
    const std::string done = "data: [DONE]\n\n";
    // Rows with text count as answered even when it is a refusal. Rows ending at the token limit
    // with no text show kTokenLimitText, and filtered or refused rows with no text show
    // NoTextBecause. Neither kind counts as answered. For messages, the total is summed: input 10
    // plus output 64 gives 74, and message_delta's 64 replaces message_start's 1. Two message
    // items at output indexes 0 and 2 become two paragraphs even though an item between them has
    // no text.
    CheckFamilies({
        {"chat: a refusal instead of content",
         kChat,
         R"({"choices":[{"message":{"role":"assistant","content":null,"refusal":"I can't help with that."},"finish_reason":"stop"}]})",
         Events({ChatDelta(R"({"role":"assistant","content":null,"refusal":""})"),
                 ChatDelta(R"({"refusal":"I can't "})"), ChatDelta(R"({"refusal":"help with that."})"),
                 ChatDelta("{}", R"("stop")")}) +
             done,
         {"I can't help with that.", true, "", "//"}},
        {"chat: reasoning alone spent the token limit",
         kChat,
         R"({"choices":[{"message":{"content":"","reasoning_content":"Let me think"},"finish_reason":"length"}]})",
         Events({ChatDelta(R"({"reasoning_content":"Let me "})"),
                 ChatDelta(R"({"reasoning_content":"think"})"), ChatDelta("{}", R"("length")")}) +
             done,
         {kTokenLimitText, false, "", "//"}},
        {"chat: filtered",
         kChat,
         R"({"choices":[{"message":{"content":null},"finish_reason":"content_filter"}]})",
         Events({ChatDelta("{}", R"("content_filter")")}) + done,
         {NoTextBecause("content_filter"), false, "", "//"}},
        {"responses: a refusal",
         kResponses,
         R"({"status":"completed","output":[{"type":"message","content":[{"type":"refusal","refusal":"I can't assist."}]}]})",
         Events({ResponseEvent("response.refusal.delta",
                               R"("output_index":0,"content_index":0,"delta":"I can't")"),
                 ResponseEvent("response.refusal.delta",
                               R"("output_index":0,"content_index":0,"delta":" assist.")"),
                 ResponseEvent("response.completed", R"("response":{"status":"completed"})")}),
         {"I can't assist.", true, "", "//"}},
        {"responses: two messages are two paragraphs",
         kResponses,
         R"({"status":"completed","output":[{"type":"message","content":[{"type":"output_text","text":"One."}]},)"
         R"({"type":"web_search_call"},{"type":"message","content":[{"type":"output_text","text":"Two."}]}]})",
         Events({ResponseEvent("response.output_text.delta", R"("output_index":0,"delta":"One.")"),
                 ResponseEvent("response.output_text.delta", R"("output_index":2,"delta":"Two.")"),
                 ResponseEvent("response.completed", R"("response":{"status":"completed"})")}),
         {"One.\n\nTwo.", true, "", "//"}},
        {"responses: incomplete at the token limit",
         kResponses,
         R"({"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"},"output":[{"type":"reasoning","summary":[]}],)"
         R"("usage":{"input_tokens":5,"output_tokens":16,"total_tokens":21}})",
         Events({ResponseEvent(
             "response.incomplete",
             R"("response":{"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"},)"
             R"("usage":{"input_tokens":5,"output_tokens":16,"total_tokens":21}})")}),
         {kTokenLimitText, false, "", "5/16/21"}},
        {"responses: filtered",
         kResponses,
         R"({"status":"incomplete","incomplete_details":{"reason":"content_filter"},"output":[]})",
         Events({ResponseEvent(
             "response.incomplete",
             R"("response":{"status":"incomplete","incomplete_details":{"reason":"content_filter"}})")}),
         {NoTextBecause("content_filter"), false, "", "//"}},
        {"messages: thinking spent the token limit",
         kMessages,
         R"({"content":[{"type":"thinking","thinking":"Hmm"}],"stop_reason":"max_tokens","usage":{"input_tokens":10,"output_tokens":64}})",
         Events({MessageEvent("message_start",
                              R"(,"message":{"content":[],"usage":{"input_tokens":10,"output_tokens":1}})"),
                 MessageEvent("content_block_delta",
                              R"(,"index":0,"delta":{"type":"thinking_delta","thinking":"Hmm"})"),
                 MessageEvent("message_delta",
                              R"(,"delta":{"stop_reason":"max_tokens"},"usage":{"output_tokens":64})"),
                 MessageEvent("message_stop", "")}),
         {kTokenLimitText, false, "", "10/64/74"}},
        {"messages: a refusal",
         kMessages,
         R"({"content":[],"stop_reason":"refusal"})",
         Events({MessageEvent("message_delta", R"(,"delta":{"stop_reason":"refusal"})"),
                 MessageEvent("message_stop", "")}),
         {NoTextBecause("refusal"), false, "", "//"}},
        {"native: the token limit",
         kNative,
         R"({"message":{"content":"","thinking":"hm"},"done":false})"
         "\n"
         R"({"message":{"content":""},"done":true,"done_reason":"length","prompt_eval_count":7,"eval_count":64})",
         R"({"message":{"content":"","thinking":"hm"},"done":false})"
         "\n"
         R"({"message":{"content":""},"done":true,"done_reason":"length","prompt_eval_count":7,"eval_count":64})",
         {kTokenLimitText, false, "", "7/64/71"},
         "application/x-ndjson"},
    });
}

// The stream rows put a surrogate's two halves into separate deltas or lines. The reader must keep
// a high half pending across them: it joins a following low half into one character, and a half
// without its partner becomes U+FFFD. A backslash escaped as "\\" makes the following "ud83d"
// plain text. Typed content parts show only their text parts, so the thinking part is hidden.
TEST(AnswerFamilies, TextInPartsAndBrokenCharacters) {
    CheckFamilies({
        {"chat: content as typed parts, thinking hidden",
         kChat,
         R"({"choices":[{"message":{"content":[{"type":"thinking","thinking":"plan"},{"type":"text","text":"Hi"},)"
         R"({"type":"text","text":" there"}]},"finish_reason":"stop"}]})",
         Events({ChatDelta(R"({"content":[{"type":"thinking","thinking":"plan"}]})"),
                 ChatDelta(R"({"content":[{"type":"text","text":"Hi"}]})"),
                 ChatDelta(R"({"content":[{"text":" there","type":"text"}]})"),
                 ChatDelta("{}", R"("stop")")}) +
             "data: [DONE]\n\n",
         {"Hi there", true, "", "//"}},
        {"chat: a lone surrogate half",
         kChat,
         R"({"choices":[{"message":{"content":"Cut \ud83d here"},"finish_reason":"stop"}]})",
         Events({ChatDelta(R"({"content":"Cut \ud83d"})"), ChatDelta(R"({"content":" here"})"),
                 ChatDelta("{}", R"("stop")")}),
         {"Cut " + kReplacement + " here", true, "", "//"}},
        {"chat: a pair split over two deltas",
         kChat,
         R"({"choices":[{"message":{"content":"A \ud83d\ude00 B"},"finish_reason":"stop"}]})",
         Events({ChatDelta(R"({"content":"A \ud83d"})"), ChatDelta(R"({"content":"\ude00 B"})"),
                 ChatDelta("{}", R"("stop")")}),
         {"A " + kSmile + " B", true, "", "//"}},
        {"chat: a low half alone after text",
         kChat,
         R"({"choices":[{"message":{"content":"x\ude00y"},"finish_reason":"stop"}]})",
         Events({ChatDelta(R"({"content":"x"})"), ChatDelta(R"({"content":"\ude00y"})"),
                 ChatDelta("{}", R"("stop")")}),
         {"x" + kReplacement + "y", true, "", "//"}},
        {"chat: an escaped backslash before u is no escape",
         kChat,
         R"({"choices":[{"message":{"content":"\\ud83d \ud83d"},"finish_reason":"stop"}]})",
         Events({ChatDelta(R"({"content":"\\ud83d \ud83d"})"), ChatDelta("{}", R"("stop")")}),
         {"\\ud83d " + kReplacement, true, "", "//"}},
        {"native: a stream labelled as one JSON document",
         kNative,
         "{\"message\":{\"content\":\"Hello\"},\"done\":false}\n{\"message\":{\"content\":\" "
         "world\"},\"done\":false}\n"
         "{\"message\":{\"content\":\"\"},\"done\":true,\"done_reason\":\"stop\"}\n",
         "{\"message\":{\"content\":\"Hello\"},\"done\":false}\n{\"message\":{\"content\":\" "
         "world\"},\"done\":false}\n"
         "{\"message\":{\"content\":\"\"},\"done\":true,\"done_reason\":\"stop\"}\n",
         {"Hello world", true, "", "//"},
         "application/json"},
        {"native: a pair split over two lines",
         kNative,
         "{\"message\":{\"content\":\"A \\ud83d\"}}\n{\"message\":{\"content\":\"\\ude00\"},\"done\":true}\n",
         "{\"message\":{\"content\":\"A \\ud83d\"}}\n{\"message\":{\"content\":\"\\ude00\"},\"done\":true}\n",
         {"A " + kSmile, true, "", "//"},
         "application/x-ndjson"},
    });
}

TEST(AnswerFamilies, WhatIsNoStreamIsReadAsAWholeAnswer) {
    // The same chat document serves as both the whole and the streamed form in rows where the body
    // is not an event stream.
    const std::string chat = R"({"choices":[{"message":{"content":"Hello world"},"finish_reason":"stop"}]})";
    // The UTF-8 byte-order mark, which must be skipped before parsing both as a whole document and
    // before the first event or line.
    const std::string bom = "\xEF\xBB\xBF";
    const std::string page = "<!DOCTYPE html>\n<html><body><h1>502 Bad Gateway</h1></body></html>\n";
    // The content type does not decide how a body is read. A JSON document labelled as a stream or
    // as text is read as a whole answer, and an HTML page gives a parse error in every dialect. An
    // error object, whether nested or a bare string, becomes the failure with nothing shown. An
    // "error" member that is null beside an answer is ignored.
    CheckFamilies({
        {"a gateway's 200 error document",
         kChat,
         R"({"error":{"message":"Upstream timed out","code":504}})",
         R"({"error":{"message":"Upstream timed out","code":504}})",
         {"", false, "Upstream timed out", "//"}},
        {"chat: \"error\": null beside the answer is no error",
         kChat,
         R"({"choices":[{"message":{"content":"Fine"},"finish_reason":"stop"}],"error":null})",
         Events({R"({"choices":[{"index":0,"delta":{"content":"Fine"},"finish_reason":null}],"error":null})",
                 R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}],"error":null})"}) +
             "data: [DONE]\n\n",
         {"Fine", true, "", "//"}},
        {"an error with the message alone",
         kResponses,
         R"({"error":"Model is loading"})",
         R"({"error":"Model is loading"})",
         {"", false, "Model is loading", "//"}},
        {"an error event of a stream",
         kMessages,
         "",
         Events({MessageEvent("error", R"(,"error":{"type":"overloaded_error","message":"Overloaded"})")}),
         {"", false, "Overloaded", "//"}},
        {"JSON labelled as text", kChat, chat, chat, {"Hello world", true, "", "//"}, "text/plain"},
        {"JSON after a byte-order mark",
         kChat,
         bom + chat,
         bom + chat,
         {"Hello world", true, "", "//"},
         "application/json"},
        {"a proxy's page, chat", kChat, page, page, {"", false, "parse error", "//"}, "text/html"},
        {"a proxy's page, messages", kMessages, page, page, {"", false, "parse error", "//"}, "text/html"},
        {"a proxy's page, native", kNative, page, page, {"", false, "parse error", "//"}, "text/html"},
        {"a byte-order mark before the first event",
         kChat,
         "",
         bom +
             Events({ChatDelta(R"({"content":"Hello"})"), ChatDelta(R"({"content":" world"})"),
                     ChatDelta("{}", R"("stop")")}) +
             "data: [DONE]\n\n",
         {"Hello world", true, "", "//"}},
        {"a byte-order mark before native lines",
         kNative,
         "",
         bom + R"({"message":{"content":"Hello"}})" + "\n" +
             R"({"message":{"content":" world"},"done":true})",
         {"Hello world", true, "", "//"},
         "application/x-ndjson"},
    });
}

// A stream that closes without its end keeps its text and says it was cut; nothing of it counts as
// an answer.
TEST(AnswerFamilies, AStreamCutShortIsAFailureThatKeepsItsText) {
    // Each stream stops after text with no end event, end sentinel or done line.
    const struct {
        const char* name;
        ChatDialect dialect;
        std::string stream;
    } cases[] = {
        {"chat", kChat, Events({ChatDelta(R"({"content":"Half an"})")})},
        {"responses", kResponses,
         Events({ResponseEvent("response.output_text.delta", R"("delta":"Half an")")})},
        {"messages", kMessages,
         Events({MessageEvent("content_block_delta",
                              R"(,"index":0,"delta":{"type":"text_delta","text":"Half an"})")})},
        {"native", kNative,
         R"({"message":{"content":"Half an"},"done":false})"
         "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Some servers label Ollama's stream as one JSON document: it is still read as the stream it is.
        const std::string label = c.dialect == kNative ? "application/json" : "text/event-stream";
        // Both one slice and single bytes must lead to the same cut-short answer.
        for (const size_t slice : {c.stream.size(), size_t{1}}) {
            const ChatAnswer answer = ReadStreamed(c.dialect, c.stream, slice, label);
            // kAnswerCutText is the failure, while the text that arrived stays in the response.
            // Answered stays false, so none of it counts as an answer.
            EXPECT_EQ(answer.failure, kAnswerCutText);
            EXPECT_EQ(answer.response.FResponse, "Half an");
            EXPECT_FALSE(answer.Answered());
        }
    }
}

// The tail of a failed transfer may be a single line of any size: it is not parsed.
TEST(AnswerFamilies, AFailedTransferLeavesItsUnfinishedLineUnread) {
    // A 200 status with a transfer error set, as when the body outgrew a limit.
    HttpResponse http;
    http.status = 200;
    http.error = "Answer too large";
    // The first event is complete. The second has no ending blank line, so it is the unfinished
    // line that must stay unread.
    http.body = Events({ChatDelta(R"({"content":"Kept"})")}) + "data: " + ChatDelta(R"({"content":" lost"})");
    const auto reader = MakeChatStreamReader(kChat);
    const StreamUpdate update = reader->Feed(http.body);
    // The whole body is fed in one call, and the reader's text and error are handed on as the
    // exchange would.
    const ChatAnswer answer = ReadChatStream(http, *reader, update.text, update.error, false, kChat);
    // Only the finished event's text is kept, and the transfer error is the failure.
    EXPECT_EQ(answer.response.FResponse, "Kept");
    EXPECT_EQ(answer.failure, "Answer too large");
}

} // namespace
} // namespace askwell
