/*
 * Tests the stream readers that turn a streamed answer into text, errors, token usage and an end
 * state, one reader per protocol. The protocols are chat-completion and legacy-completion
 * server-sent events, Responses and Messages events, and newline-delimited native chat JSON. Read
 * drives a reader with Feed for each slice and Finish at the end, then folds everything into one
 * comparable line. ExpectSameInEverySplit repeats that under many slicings, and RunCases does so
 * for each case, so each expectation must hold however the bytes arrive.
 */
#include "requests/stream_reader.h"

#include "platform/text_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace askwell {
namespace {

// Everything a reader made of a transfer, as one line to compare.
std::string Read(StreamProtocol protocol, const std::vector<std::string_view>& slices) {
    const auto reader = MakeStreamReader(protocol);
    std::string text, errors;
    bool whole = true;
    // Joins the text of every update and wraps each error in brackets, so two errors show as
    // [a][b]. An update with an empty error adds nothing.
    const auto take = [&](const StreamUpdate& update) {
        // Each update must hold whole UTF-8 characters. A character split across two updates marks
        // the result "(split sequence)", and the comparison then fails.
        whole = whole && IsValidUtf8(update.text);
        text += update.text;
        if (!update.error.empty())
            errors += "[" + update.error + "]";
    };
    for (const std::string_view slice : slices)
        take(reader->Feed(slice));
    // Finish comes last, after every slice. It hands over what the reader still holds and decides
    // whether the transfer was cut.
    take(reader->Finish());
    const StreamUsage& usage = reader->Usage();
    // The usage counts are joined as strings, so a protocol that reported none shows "usage=//".
    // The words "ended" and "cut" are added only when set; in the cases below, a stream stopped by
    // an error shows neither.
    return "text=" + text + (whole ? "" : " (split sequence)") + " errors=" + errors +
           " usage=" + usage.promptTokens + "/" + usage.completionTokens + "/" + usage.totalTokens +
           (reader->Ended() ? " ended" : "") + (reader->Cut() ? " cut" : "");
}

// The result must not depend on where the transfer was sliced: one slice, one byte a slice, and
// for short streams every split into two.
void ExpectSameInEverySplit(StreamProtocol protocol, const std::string& stream, const std::string& expected) {
    const std::string_view all = stream;
    ASSERT_EQ(Read(protocol, {all}), expected);
    // Slices of one byte split every line end and every multi-byte character.
    std::vector<std::string_view> bytes;
    for (size_t i = 0; i < all.size(); ++i)
        bytes.push_back(all.substr(i, 1));
    EXPECT_EQ(Read(protocol, bytes), expected) << "one byte a slice";
    // Every two-way split costs a full read per position, so long streams skip this step.
    if (all.size() > 4000)
        return;
    // at runs from 0 up to the full size, so an empty first slice and an empty last slice are
    // tried too. ASSERT stops at the first failing split.
    for (size_t at = 0; at <= all.size(); ++at)
        ASSERT_EQ(Read(protocol, {all.substr(0, at), all.substr(at)}), expected) << "split at " << at;
}

struct Case {
    const char* name;
    std::string stream;
    std::string expected;
};

void RunCases(StreamProtocol protocol, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSameInEverySplit(protocol, c.stream, c.expected);
    }
}

// Turns every \n into \r\n, so the same events can be checked with CR LF line ends. A \r already
// present is copied unchanged.
std::string Crlf(const std::string& text) {
    std::string out;
    for (const char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

std::string Chunk(const std::string& delta) {
    return R"(data: {"id":"chatcmpl-123","object":"chat.completion.chunk","created":1694268190,"model":"m",)"
           R"("choices":[{"index":0,"delta":{"content":")" +
           delta + R"("},"logprobs":null,"finish_reason":null}]})" + "\n\n";
}

// The first chunk names the role and has empty content, so it adds no text.
const std::string kChunkStart =
    R"(data: {"id":"chatcmpl-123","object":"chat.completion.chunk","created":1694268190,"model":"m",)"
    R"("choices":[{"index":0,"delta":{"role":"assistant","content":""},"logprobs":null,"finish_reason":null}]})"
    "\n\n";
// Ends the choice with finish_reason stop but is not the [DONE] marker.
const std::string kChunkStop =
    R"(data: {"id":"chatcmpl-123","object":"chat.completion.chunk","created":1694268190,"model":"m",)"
    R"("choices":[{"index":0,"delta":{},"logprobs":null,"finish_reason":"stop"}],"usage":null})"
    "\n\n";
// A chunk with no choices that carries only usage: 9 prompt, 12 completion and 21 total tokens.
const std::string kChunkUsage = R"(data: {"id":"chatcmpl-123","object":"chat.completion.chunk","choices":[],)"
                                R"("usage":{"prompt_tokens":9,"completion_tokens":12,"total_tokens":21}})"
                                "\n\n";
// "é€😀": two, three and four bytes.
const std::string kWide = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(StreamReader, ChatCompletionChunks) {
    // One event whose JSON is split over two data lines. Joined by a line end they form
    // {"choices":[{"delta":\n{"content":"x"}}]}, valid JSON giving x. The event, id and retry
    // lines carry nothing the reader keeps.
    const std::string kMultiLine =
        "event: message\nid: 7\nretry: 100\ndata: {\"choices\":[{\"delta\":\ndata: {\"content\":\"x\"}}]}\n\n"
        "data: [DONE]\n\n";
    const std::string hello = kChunkStart + Chunk("Hello") + Chunk(" w\\u00f6rld") + kChunkStop;
    // Lines starting with a colon are comments or keep-alives and are skipped. [DONE] sets ended
    // and stops the text; without it, Finish reports cut unless a finish reason came first. An
    // error event or a malformed event reports its message, later chunks are not read, and neither
    // ended nor cut is set. When the cut falls inside a character, the last event never completes,
    // so none of its text appears, not even the whole é before the cut.
    RunCases(
        StreamProtocol::ChatCompletions,
        {
            {"done without usage", hello + "data: [DONE]\n\n",
             "text=Hello w\xC3\xB6rld errors= usage=// ended"},
            {"usage chunk, CR LF, keep-alives",
             Crlf(": OPENROUTER PROCESSING\n\n" + hello + ":\n" + kChunkUsage + "data: [DONE]\n\n"),
             "text=Hello w\xC3\xB6rld errors= usage=9/12/21 ended"},
            {"bare CR line ends", ":ping\r" + Chunk("a" + kWide) + "data: [DONE]\r\r",
             "text=a" + kWide + " errors= usage=// ended"},
            {"[DONE] without its blank line", Chunk("a") + "data: [DONE]", "text=a errors= usage=// ended"},
            // A finish reason says the answer is complete; only [DONE] stops the reading.
            {"finish reason without [DONE]", hello, "text=Hello w\xC3\xB6rld errors= usage=//"},
            {"missing final marker", kChunkStart + Chunk("Hello"), "text=Hello errors= usage=// cut"},
            {"cut inside a character", Chunk("a") + Chunk(kWide).substr(0, Chunk(kWide).find('\x82')),
             "text=a errors= usage=// cut"},
            {"cut in the blank line", Chunk("a") + Chunk("b").substr(0, Chunk("b").size() - 1),
             "text=ab errors= usage=// cut"},
            {"error mid-stream",
             Chunk("Hel") +
                 "data: {\"error\":{\"message\":\"Rate limit reached\",\"type\":\"requests\"}}\n\n" +
                 Chunk("lo") + "data: [DONE]\n\n",
             "text=Hel errors=[Rate limit reached] usage=//"},
            {"malformed event keeps the text before", Chunk("a") + "data: {\"choices\":[\n\n" + Chunk("b"),
             "text=a errors=[[json.exception.parse_error.101] parse error at line 1, column 13: syntax error "
             "while "
             "parsing value - unexpected end of input; expected '[', '{', or a literal] usage=//"},
            {"multi-line data, event names and other fields", kMultiLine, "text=x errors= usage=// ended"},
            {"multi-line data with CR LF", Crlf(kMultiLine), "text=x errors= usage=// ended"},
            {"nothing after the final marker is read", Chunk("a") + "data: [DONE]\n\n" + Chunk("b"),
             "text=a errors= usage=// ended"},
        });
}

TEST(StreamReader, LegacyCompletionChunks) {
    // Legacy completion chunks carry their text in choices[].text rather than in a delta.
    const auto chunk = [](const std::string& text) {
        return R"(data: {"id":"cmpl-7","object":"text_completion","created":1,"model":"m","choices":[{"text":")" +
               text + R"(","index":0,"logprobs":null,"finish_reason":null}]})" + "\n\n";
    };
    // Usage from the chunk with no choices is read here too, giving 9/12/21.
    RunCases(StreamProtocol::LegacyCompletions,
             {
                 {"text and done", chunk("This is") + chunk(" a test.") + kChunkUsage + "data: [DONE]\n\n",
                  "text=This is a test. errors= usage=9/12/21 ended"},
                 // A chat chunk's delta is not the text of a completion.
                 {"missing final marker", chunk("a") + Chunk("b"), "text=a errors= usage=// cut"},
             });
}

// Builds a Responses event whose event line and JSON type field both name the type. fields must be
// a JSON member list without braces.
std::string ResponseEvent(const std::string& type, const std::string& fields) {
    return "event: " + type + "\ndata: {\"type\":\"" + type + "\"," + fields + "}\n\n";
}

TEST(StreamReader, ResponseEvents) {
    const std::string start =
        ResponseEvent("response.created",
                      R"("response":{"id":"resp_1","object":"response","status":"in_progress","error":null,)"
                      R"("output":[],"usage":null},"sequence_number":0)") +
        ResponseEvent(
            "response.output_item.added",
            R"("output_index":0,"item":{"id":"msg_1","type":"message","role":"assistant","content":[]})");
    // Each output_text.delta is appended to the text; its text must already be JSON-escaped.
    const auto delta = [](const std::string& text) {
        return ResponseEvent("response.output_text.delta",
                             R"("item_id":"msg_1","output_index":0,"content_index":0,"delta":")" + text +
                                 "\"");
    };
    // The done event repeats the full text, yet the expected text holds it only once, so it is not
    // appended again.
    const std::string text =
        delta("Hi") + delta(" there" + kWide) +
        ResponseEvent("response.output_text.done", R"("item_id":"msg_1","text":"Hi there")");
    // Usage comes from response.completed and is read as prompt/completion/total: input 37, output
    // 11, total 48.
    const std::string completed = ResponseEvent(
        "response.completed", R"("response":{"id":"resp_1","status":"completed","error":null,"output":[],)"
                              R"("usage":{"input_tokens":37,"output_tokens":11,)"
                              R"("output_tokens_details":{"reasoning_tokens":0},"total_tokens":48}})");
    // response.incomplete ends the stream like completed and also gives usage, even with no
    // created event before it. A failed response or an error event reports its message and sets
    // neither ended nor cut. An error with no message gets a fixed text. Data that parses but is
    // not an object, [1] here, is an error too.
    RunCases(
        StreamProtocol::Responses,
        {
            {"completed with usage", start + text + completed,
             "text=Hi there" + kWide + " errors= usage=37/11/48 ended"},
            {"CR LF", Crlf(start + text + completed),
             "text=Hi there" + kWide + " errors= usage=37/11/48 ended"},
            {"incomplete ends it too",
             text +
                 ResponseEvent(
                     "response.incomplete",
                     R"("response":{"status":"incomplete","usage":{"input_tokens":1,"output_tokens":2,"total_tokens":3}})"),
             "text=Hi there" + kWide + " errors= usage=1/2/3 ended"},
            {"failed",
             delta("Hi") + ResponseEvent("response.failed",
                                         R"("response":{"status":"failed","error":{"code":"server_error",)"
                                         R"("message":"The model failed to generate a response."}})"),
             "text=Hi errors=[The model failed to generate a response.] usage=//"},
            {"error event",
             delta("Hi") +
                 ResponseEvent("error", R"("code":"ERR","message":"Something went wrong","param":null)"),
             "text=Hi errors=[Something went wrong] usage=//"},
            {"error without a message", ResponseEvent("error", R"("code":null)"),
             "text= errors=[The service reported an error without a message] usage=//"},
            {"missing final marker", start + text, "text=Hi there" + kWide + " errors= usage=// cut"},
            {"not an object", delta("a") + "data: [1]\n\n",
             "text=a errors=[An event of the answer is not a JSON object] usage=//"},
        });
}

// Like ResponseEvent, but fields start with their own comma, so an empty string gives an event
// holding only its type.
std::string MessageEvent(const std::string& type, const std::string& fields) {
    return "event: " + type + "\ndata: {\"type\":\"" + type + "\"" + fields + "}\n\n";
}

TEST(StreamReader, MessageEvents) {
    // message_start gives 11 input tokens and 1 output token. The content block start and the ping
    // add no text.
    const std::string start =
        MessageEvent("message_start",
                     R"(,"message":{"id":"msg_1","type":"message","role":"assistant",)"
                     R"("content":[],"stop_reason":null,"usage":{"input_tokens":11,"output_tokens":1}})") +
        MessageEvent("content_block_start", R"(,"index":0,"content_block":{"type":"text","text":""})") +
        "event: ping\ndata: {\"type\": \"ping\"}\n\n";
    // A thinking delta carries its words in a thinking field and a text delta in a text field.
    // Only text deltas appear in the expected text.
    const auto delta = [](const std::string& type, const std::string& text) {
        return MessageEvent("content_block_delta", R"(,"index":0,"delta":{"type":")" + type + R"(",")" +
                                                       (type == "text_delta" ? "text" : "thinking") +
                                                       R"(":")" + text + "\"}");
    };
    // content_block_stop and an unknown event type are passed over, with no text and no error.
    const std::string body = delta("thinking_delta", "hmm") + delta("text_delta", "Hello") +
                             delta("text_delta", " " + kWide) +
                             MessageEvent("content_block_stop", R"(,"index":0)") +
                             MessageEvent("unknown_event", R"(,"text":"not shown")");
    // message_delta raises the output count to 6, and message_stop ends the stream.
    const std::string stop =
        MessageEvent(
            "message_delta",
            R"(,"delta":{"stop_reason":"end_turn","stop_sequence":null},"usage":{"output_tokens":6})") +
        MessageEvent("message_stop", "");
    // No total is sent, so the total is the sum of the two counts: 11 + 6 = 17, or 11 + 1 = 12
    // when the stream stops before message_delta. After the overloaded error the stop events are
    // not read, so the output count stays at 1. When the cut falls inside a character the delta
    // event never completes, so no text appears.
    RunCases(
        StreamProtocol::Messages,
        {
            {"whole message", start + body + stop, "text=Hello " + kWide + " errors= usage=11/6/17 ended"},
            {"CR LF and a trailing blank line", Crlf(start + body + stop + "\n"),
             "text=Hello " + kWide + " errors= usage=11/6/17 ended"},
            {"overloaded mid-stream",
             start + delta("text_delta", "Hel") +
                 MessageEvent("error", R"(,"error":{"type":"overloaded_error","message":"Overloaded"})") +
                 stop,
             "text=Hel errors=[Overloaded] usage=11/1/12"},
            {"missing final marker", start + body, "text=Hello " + kWide + " errors= usage=11/1/12 cut"},
            {"cut inside a character",
             start + delta("text_delta", kWide).substr(0, delta("text_delta", kWide).find('\x82')),
             "text= errors= usage=11/1/12 cut"},
        });
}

// One line of native chat output, a JSON object ended by \n. done set to true marks the last line.
std::string NativeLine(const std::string& content, bool done = false) {
    return R"({"model":"llama3.2","created_at":"2023-08-04T08:52:19.385406455-07:00","message":{"role":"assistant","content":")" +
           content + "\"},\"done\":" + (done ? "true" : "false") + "}\n";
}

TEST(StreamReader, NativeChatLines) {
    // The final line's counts give the usage: prompt_eval_count 26, eval_count 282, and their sum
    // 308 as the total.
    const std::string last =
        R"({"model":"llama3.2","created_at":"2023-08-04T19:22:45.499127Z","message":{"role":"assistant","content":""},)"
        R"("done":true,"done_reason":"stop","total_duration":4883583458,"load_duration":1334875,)"
        R"("prompt_eval_count":26,"prompt_eval_duration":342546000,"eval_count":282,"eval_duration":4535599000})";
    const std::string lines = NativeLine("The") + NativeLine(" sky " + kWide);
    // A last line without a line end is still read at Finish, and blank lines are skipped. After
    // an error line the done line is not read, so the stream is neither ended nor cut. An error of
    // null counts as no error. A line broken off inside a character is never parsed, while the
    // lines before it keep their text.
    RunCases(
        StreamProtocol::NativeChat,
        {
            {"done with counts", lines + last + "\n",
             "text=The sky " + kWide + " errors= usage=26/282/308 ended"},
            {"CR LF, blank lines, no last line end", Crlf(lines + "\n" + last),
             "text=The sky " + kWide + " errors= usage=26/282/308 ended"},
            {"error line mid-stream",
             lines + R"({"error":"an error was encountered while running the model"})" + "\n" +
                 NativeLine("x", true),
             "text=The sky " + kWide + " errors=[an error was encountered while running the model] usage=//"},
            {"null error is none", R"({"error":null,"message":{"content":"a"},"done":true})",
             "text=a errors= usage=// ended"},
            {"missing final line", lines, "text=The sky " + kWide + " errors= usage=// cut"},
            {"cut inside a character", lines + NativeLine(kWide).substr(0, NativeLine(kWide).find('\x82')),
             "text=The sky " + kWide + " errors= usage=// cut"},
            {"malformed line", NativeLine("a") + "{\"message\":}\n" + NativeLine("b", true),
             "text=a errors=[[json.exception.parse_error.101] parse error at line 1, column 12: syntax error "
             "while "
             "parsing value - unexpected '}'; expected '[', '{', or a literal] usage=//"},
        });
}

// Feed returns only what became complete with this slice, never text it has already handed out.
TEST(StreamReader, EachPieceIsReadOnce) {
    const auto reader = MakeStreamReader(StreamProtocol::ChatCompletions);
    // The first 20 bytes of the second chunk form no whole event, so only a comes back now; b
    // arrives with the rest.
    EXPECT_EQ(reader->Feed(Chunk("a") + Chunk("b").substr(0, 20)).text, "a");
    EXPECT_EQ(reader->Feed(Chunk("b").substr(20)).text, "b");
    // The marker yields no text but ends the reader.
    EXPECT_EQ(reader->Feed("data: [DONE]\n\n").text, "");
    EXPECT_TRUE(reader->Ended());
    EXPECT_FALSE(reader->Cut());
    // Finish after the end marker adds nothing and does not mark the transfer cut.
    EXPECT_EQ(reader->Finish().text, "");
    EXPECT_FALSE(reader->Cut());
}

} // namespace
} // namespace askwell
