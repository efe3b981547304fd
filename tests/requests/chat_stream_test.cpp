// Streamed chat answers over the real HTTP client: each dialect's request form and events, pieces
// handed over while the transfer runs, and what is kept when the stream fails or the user stops.
#include "platform/file_util.h"
#include "platform/text_util.h"
#include "requests/chat_request.h"
#include "requests/request_cancel.h"
#include "support/fake_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace askwell {
namespace {

// Joins the test-data root, set when the tests are built, with the chat folder, and returns the
// file's bytes unchanged so the fake server replays them byte for byte.
std::string Fixture(const std::string& name) {
    return ReadFileBytes(std::string(ASKWELL_TEST_DATA) + "/chat/" + name);
}

// The words of every stream fixture, and their token counts.
const std::string kWords = "Hello! How can I help you today with caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80?";
// The fields reach the request bodies in this order: the native chat case shows "100" sent as
// num_predict, "0.7" as temperature and "Hi" as the user's content.
const ChatRequestInput kInput{"sk-test", "gpt-4o", "100", "0.7", "Hi"};

// The body in slices cut anywhere; the pause keeps a busy machine from reading them all at once.
test::FakeReply Trickled(std::string body, size_t chunkSize = 97) {
    test::FakeReply reply;
    reply.body = std::move(body);
    reply.contentType = "text/event-stream";
    // Slices of 97 bytes end at arbitrary offsets, so some end inside an event line or a multibyte
    // character, which the sink check in Send must never see in a piece.
    reply.chunkSize = chunkSize;
    // With a 2 ms gap between slices, the client reads several times and so has to hand text over
    // in more than one piece.
    reply.chunkDelay = std::chrono::milliseconds(2);
    return reply;
}

class ChatStream : public testing::Test {
protected:
    ChatRequestContext Context(const std::string& path, bool maintain = false) const {
        ChatRequestContext context;
        // Only the path differs between dialects in these tests; the fake server's origin gives
        // the host and port.
        context.apiUrl = m_server.Origin() + path;
        context.stream = true;
        context.maintainConversation = maintain;
        // Short timeouts make a hung stream fail the test within seconds instead of stalling the
        // run.
        context.connectionTimeoutSeconds = 5;
        context.responseTimeoutSeconds = 10;
        return context;
    }

    // Sends through a ChatExchange, collecting the pieces given to the sink.
    ChatResult Send(const ChatRequestContext& context, ChatState state = {},
                    const std::atomic<bool>* cancel = {}) {
        // The state is moved in; the test reads the updated state back from the result of Finish.
        ChatExchange exchange(kInput, context, std::move(state));
        ChatAnswer answer = exchange.Send(cancel, [&](std::string_view piece) {
            // Every piece is checked as it arrives, so a slice boundary inside a character that
            // leaks through fails the test at once.
            EXPECT_TRUE(IsValidUtf8(piece)) << "a piece ends inside a character";
            m_pieces.emplace_back(piece);
        });
        // Finish consumes the exchange. Its last argument is true only when a cancel flag was
        // passed and is set by the end, which is how a stop is told apart from a finished answer.
        return std::move(exchange).Finish(std::move(answer), cancel != nullptr && cancel->load());
    }

    // Concatenates the pieces in arrival order; this equals the whole text only when nothing was
    // lost or repeated.
    std::string Joined() const {
        std::string all;
        for (const std::string& piece : m_pieces)
            all += piece;
        return all;
    }

    // Replies pushed onto the server are served to the following requests, and the last request it
    // received can be inspected.
    test::FakeServer m_server;
    std::vector<std::string> m_pieces;
};

TEST_F(ChatStream, EachDialectAsksForAStreamAndReadsItsEvents) {
    const struct {
        const char* name;
        const char* path;
        const char* fixture;
        const char* bodyEnd; // what streaming adds at the end of the body
    } cases[] = {
        {"chat completions", "/v1/chat/completions", "stream_chat_completions.txt",
         R"(, "stream": true, "stream_options": {"include_usage": true}})"},
        {"legacy completions", "/v1/completions", "stream_legacy_completions.txt",
         R"(, "stream": true, "stream_options": {"include_usage": true}})"},
        {"responses", "/v1/responses", "stream_responses.txt", R"(}], "stream": true})"},
        {"messages", "/v1/messages", "stream_messages.txt", R"(}], "stream": true})"},
        {"native chat: streams unasked, its body unchanged", "/api/chat", "stream_native_chat.ndjson",
         R"("content": "Hi"}], "options": {"num_predict": 100, "temperature": 0.7}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_pieces.clear();
        // The reply is pushed before Send so that it is waiting when the exchange connects.
        m_server.Push(Trickled(Fixture(c.fixture)));
        const ChatResult result = Send(Context(c.path));
        EXPECT_EQ(result.failure, "");
        EXPECT_FALSE(result.stopped);
        EXPECT_TRUE(result.Answered());
        EXPECT_EQ(result.response.FResponse, kWords);
        // The fixtures all carry the same usage: 19 prompt tokens plus 13 completion tokens give
        // the total of 32.
        EXPECT_EQ(result.response.FPromptTokens, "19");
        EXPECT_EQ(result.response.FCompletionTokens, "13");
        EXPECT_EQ(result.response.FTotalTokens, "32");
        // More than one piece shows that text was handed over while the transfer ran, not once at
        // its end.
        EXPECT_GT(m_pieces.size(), 1u) << "the text came in one piece";
        EXPECT_EQ(Joined(), kWords);
        EXPECT_TRUE(m_server.LastRequest().body.ends_with(c.bodyEnd)) << m_server.LastRequest().body;

        ChatRequestContext plain = Context(c.path);
        plain.stream = false;
        // The request is built directly without sending it, to check that with streaming off no
        // key or value containing "stream" is added to the body.
        const ChatRequest unstreamed = BuildChatRequest(kInput, plain, {});
        EXPECT_FALSE(unstreamed.body.find("stream") != std::string::npos) << "the option off adds nothing";
    }
}

// What the stream brought stays, whatever ends it; only words of an answer enter the conversation.
TEST_F(ChatStream, FailuresKeepTheTextThatArrived) {
    const std::string stream = Fixture("stream_chat_completions.txt");
    // Finds " can", then the next "data:" after it, and keeps everything before that. The prefix
    // therefore ends right after the event that brings " can", and its text reads "Hello! How
    // can".
    const std::string upToCan = stream.substr(0, stream.find("data:", stream.find(" can")));
    const std::string error =
        "data: {\"error\":{\"message\":\"Rate limit reached\",\"type\":\"requests\"}}\n\n";
    // A kept conversation of one user message, so any growth after a send shows that an answer was
    // added.
    const ChatState before{"", R"({"role": "user", "content": "one"})"};
    struct Case {
        const char* name;
        test::FakeReply reply;
        std::string failure; // empty: answered
        std::string text;
    };
    test::FakeReply cut = Trickled(stream);
    // The connection drops right after the bytes of the prefix, at the same point where the other
    // cases stop.
    cut.cutAfterBodyBytes = static_cast<long>(upToCan.size());
    test::FakeReply errorStatus;
    errorStatus.status = 429;
    errorStatus.body = R"({"error":{"message":"Rate limit reached"}})";
    test::FakeReply whole;
    whole.body = Fixture("chat_completions.json");
    const Case cases[] = {
        {"error event mid-stream", Trickled(upToCan + error + "data: [DONE]\n\n"), "Rate limit reached",
         "Hello! How can"},
        {"connection cut mid-stream", cut, "*", "Hello! How can"},
        {"error status: the document as it came", errorStatus, "", errorStatus.body},
        {"no final marker: what came is kept, and the cut told", Trickled(upToCan),
         std::string(kAnswerCutText), "Hello! How can"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.Push(c.reply);
        const ChatResult result = Send(Context("/v1/chat/completions", true), before);
        // "*" stands for any non-empty failure, because the test does not fix the wording for a
        // dropped connection.
        if (c.failure == "*")
            EXPECT_NE(result.failure, "");
        else
            EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.response.FResponse, c.text);
        // Each of the four cases has either a failure or status 429, so this is false throughout
        // and the conversation must not grow.
        const bool answered = c.failure.empty() && c.reply.status == 200;
        EXPECT_EQ(result.state.Conversation.size() > before.Conversation.size(), answered);
    }

    // Asked to stream, the server sends a plain JSON document instead, and the exchange must still
    // read it as an answer.
    SCOPED_TRACE("a server that answers with one document instead of a stream");
    m_server.Push(whole);
    const ChatResult result = Send(Context("/v1/chat/completions"));
    EXPECT_EQ(result.failure, "");
    EXPECT_TRUE(result.Answered());
    EXPECT_NE(result.response.FResponse, "");
}

TEST_F(ChatStream, RawJsonShowsTheStreamAsItCame) {
    const std::string stream = Fixture("stream_messages.txt");
    const std::string smile = "\xF0\x9F\x98\x80";
    // Points two bytes into the four-byte character, so a slice of that size ends in the middle of
    // it.
    const size_t inside = stream.find(smile) + 2;
    ASSERT_NE(stream.find(smile), std::string::npos);
    // Three bytes a slice, as fast as they go; then a cut inside the four-byte character with a pause
    // long enough that the two halves always come in two reads.
    for (const auto& [chunk, pause] : {std::pair{size_t{3}, std::chrono::milliseconds(0)},
                                       std::pair{inside, std::chrono::milliseconds(50)}}) {
        SCOPED_TRACE(chunk);
        // The pieces are cleared each round, so the check after the loop sees only the pieces of
        // the second round.
        m_pieces.clear();
        test::FakeReply reply = Trickled(stream, chunk);
        // Replaces Trickled's 2 ms gap with this round's pause.
        reply.chunkDelay = pause;
        m_server.Push(reply);
        ChatRequestContext context = Context("/v1/messages");
        context.showRawJson = true;
        const ChatResult result = Send(context);
        EXPECT_EQ(result.failure, "");
        EXPECT_TRUE(result.rawJson);
        // With raw JSON shown, the pieces are the stream bytes themselves, events and all, not the
        // extracted text.
        EXPECT_EQ(Joined(), stream);
        for (const std::string& piece : m_pieces)
            EXPECT_TRUE(IsValidUtf8(piece)) << "a piece shown with half a character";
        // The final response is the whole stream with surrounding whitespace trimmed, while usage
        // is still parsed from it.
        EXPECT_EQ(result.response.FResponse, Trim(stream));
        EXPECT_EQ(result.response.FTotalTokens, "32");
    }
    // The character's first half waited for the rest: a piece begins with it.
    EXPECT_TRUE(std::any_of(m_pieces.begin(), m_pieces.end(),
                            [&](const std::string& piece) { return piece.starts_with(smile); }));
}

// Stop keeps what arrived as the answer, marked stopped, and a kept conversation goes on from it.
TEST_F(ChatStream, StopKeepsThePartialAnswer) {
    const std::string stream = Fixture("stream_chat_completions.txt");
    // 200-byte slices sent 300 ms apart leave time for the cancel set in the sink to be seen
    // before the rest of the stream arrives.
    test::FakeReply slow = Trickled(stream, 200);
    slow.chunkDelay = std::chrono::milliseconds(300);
    m_server.Push(slow);
    std::atomic<bool> cancel{false};
    ChatExchange exchange(kInput, Context("/v1/chat/completions", true), {});
    ChatAnswer answer = exchange.Send(&cancel, [&](std::string_view piece) {
        m_pieces.emplace_back(piece);
        cancel = true; // the user presses Stop once text is shown
    });
    // The flag is set by now, so Finish reports a stop rather than a complete answer.
    ChatResult result = std::move(exchange).Finish(std::move(answer), cancel.load());
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.failure, "");
    EXPECT_FALSE(result.response.FResponse.empty());
    // The kept text is a strict prefix of the full words: some of them arrived, but not all.
    EXPECT_TRUE(kWords.starts_with(result.response.FResponse));
    EXPECT_LT(result.response.FResponse.size(), kWords.size());
    // Adds the partial answer, JSON-escaped, to the kept conversation, which starts with the
    // user's "Hi" from kInput.
    ConversationAddAnswer(result.state, result, true);
    EXPECT_EQ(result.state.Conversation,
              R"({"role": "user", "content": "Hi"},{"role": "assistant", "content": ")" +
                  JsonEscape(result.response.FResponse) + R"("})");

    SCOPED_TRACE("stopped before any text: a cancel as before");
    m_pieces.clear();
    // The flag is set before sending, so no text can arrive. With nothing kept, the result is an
    // ordinary cancel: the cancel message, no stop flag and an empty conversation.
    const std::atomic<bool> early{true};
    const ChatResult none = Send(Context("/v1/chat/completions", true), {}, &early);
    EXPECT_FALSE(none.stopped);
    EXPECT_EQ(none.failure, kRequestCancelledText);
    EXPECT_EQ(none.state.Conversation, "");
}

} // namespace
} // namespace askwell
