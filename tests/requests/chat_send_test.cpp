/*
 * Drives the chat request engine against a local fake server and checks, byte for byte, the JSON
 * body and the auth and content headers each dialect sends, as chosen by the URL path and host.
 * ChatSend owns a FakeServer and a temporary directory holding two tiny pictures; its Context
 * helpers point requests at that server, and Send also asserts that exactly one request reached
 * it. Later tests follow the ChatState of system message and conversation through SendChatRequest,
 * ConversationAddAnswer and ChatExchange. They show which turns enter a kept chat, how a behaviour
 * message travels, and that refused, failed or cancelled exchanges leave the state as it was. The
 * last tests cover a refused connection, a time-out, a cancel flag and an unreadable attachment.
 */
#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/text_util.h"
#include "requests/chat_request.h"
#include "requests/request_cancel.h"
#include "support/fake_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace askwell {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Loads a reply fixture from the chat folder under the ASKWELL_TEST_DATA directory; the bytes go
// to the fake server unchanged.
std::string Fixture(const std::string& name) {
    return ReadFileBytes(std::string(ASKWELL_TEST_DATA) + "/chat/" + name);
}

// Expected header lists in wire order, as OwnHeaders returns them: the bearer form for most sends,
// and the key-and-version form when the request goes to the host AnthropicContext marks.
const Headers kBearer = {{"Authorization", "Bearer sk-test"}, {"Content-Type", "application/json"}};
const Headers kAnthropic = {
    {"x-api-key", "sk-test"}, {"anthropic-version", "2023-06-01"}, {"Content-Type", "application/json"}};

// The headers the request engine sets, in the order the server saw them.
Headers OwnHeaders(const test::RecordedRequest& request) {
    // Names are compared lower-cased, so the check holds whatever case the engine writes, yet each
    // pair keeps its name as sent; any other header, such as Host, is left out so the tests
    // compare only what the engine chose.
    Headers own;
    for (const auto& [name, value] : request.headers) {
        const std::string lower = AsciiLower(name);
        if (lower == "authorization" || lower == "x-api-key" || lower == "anthropic-version" ||
            lower == "content-type")
            own.emplace_back(name, value);
    }
    return own;
}

// The prompt goes in unescaped because the engine inserts it as given, and callers pass text
// already escaped for JSON. The blank after each colon must match the engine's output, since
// bodies are compared as strings.
std::string UserMessage(const std::string& escapedPrompt) {
    return R"({"role": "user", "content": ")" + escapedPrompt + R"("})";
}

// Unlike the user and system helpers this one escapes, matching how an answer's raw text is
// escaped when ConversationAddAnswer records it.
std::string AssistantMessage(const std::string& answer) {
    return R"({"role": "assistant", "content": ")" + JsonEscape(answer) + R"("})";
}

// Same shape as UserMessage with the system role; a behaviour prompt is stored and sent in this
// form.
std::string SystemMessage(const std::string& escapedPrompt) {
    return R"({"role": "system", "content": ")" + escapedPrompt + R"("})";
}

// Each test gets its own server and temporary directory, so request counts start at zero and the
// pictures exist only for that test.
class ChatSend : public testing::Test {
protected:
    void SetUp() override {
        // Both files are named .png, but the second holds other bytes; the JPEG cases expect
        // image/jpeg, so the media type comes from the content, not the extension.
        WriteFileAtomic(m_dir / "picture.png", "\x89PNG\r\n\x1a\n"); // Base64: iVBORw0KGgo=
        WriteFileAtomic(m_dir / "photo.png", "\xFF\xD8\xFF\xE0");    // a JPEG by its bytes: /9j/4A==
    }

    // Placeholders {file}, {jpeg} and {missing} name the test's pictures and a file that does not exist.
    std::string Attachment(const std::string& typed) const {
        // Empty typed text stays empty, meaning no attachment; a web address passes through
        // unchanged because it holds no placeholder.
        std::string text = ReplaceAll(typed, "{file}", PathToUtf8(m_dir / "picture.png"));
        text = ReplaceAll(text, "{jpeg}", PathToUtf8(m_dir / "photo.png"));
        // {missing} names a file SetUp never writes, so the engine's handling of an absent path
        // can be tested.
        return ReplaceAll(text, "{missing}", PathToUtf8(m_dir / "missing.png"));
    }

    ChatRequestContext Context(const std::string& path) const {
        ChatRequestContext context;
        // The path selects the body's dialect; whether the host counts as the messages host is
        // left to AnthropicContext.
        context.apiUrl = m_server.Origin() + path;
        // Short limits keep a send that gets no answer from stalling the test.
        context.connectionTimeoutSeconds = 5;
        context.responseTimeoutSeconds = 10;
        return context;
    }

    ChatRequestContext AnthropicContext(const std::string& path) const {
        ChatRequestContext context = Context(path);
        // Setting the messages domain to the loopback address makes sends to the fake server count
        // as going to that host, which switches the headers to kAnthropic; the messages path on
        // any other host keeps the bearer form.
        context.hosts.anthropicApiDomain = "127.0.0.1";
        return context;
    }

    // The state is taken by value and moved into the engine, so the caller's ChatState is not
    // changed by a send; the result carries the new state.
    ChatResult Send(const ChatRequestInput& input, const ChatRequestContext& context, ChatState state = {}) {
        const size_t before = m_server.RequestCount();
        ChatResult result = SendChatRequest(input, context, std::move(state));
        // Exactly one request per call, so an input the engine refused before sending, or a send
        // made twice, shows here as a count mismatch.
        EXPECT_EQ(m_server.RequestCount(), before + 1);
        return result;
    }

    // Records the requests it receives; LastRequest and RequestCount read those records, and Reply
    // sets what it answers.
    test::FakeServer m_server;
    // Holds picture.png and photo.png from SetUp; Attachment builds paths into it.
    test::TempDir m_dir;
};

// One row of the dialect table: the send to make, and the exact body and headers the server must
// see.
struct DialectCase {
    const char* name;
    const char* path;
    // Positional fields, as the rows show: key, model, token limit text, temperature text and
    // prompt, the prompt already JSON-escaped.
    ChatRequestInput input;
    // Typed attachment text with placeholders allowed; empty means none.
    std::string attachment;
    // True routes the row through AnthropicContext instead of Context.
    bool anthropicHost;
    // Compared byte for byte, so spacing and key order are part of the contract.
    std::string body;
    Headers headers;
};

TEST_F(ChatSend, EachDialectSendsItsBodyAndHeaders) {
    // The single plain user turn most rows expect in the message list.
    const std::string hello = UserMessage("Hello");
    // The rows group the rules. A blank or empty temperature drops the key. A number text that is
    // not a JSON literal is rewritten: '.5' to 0.5, '1.' to 1.0, '+1' and '01' to 1, '+100' to
    // 100. A valid literal such as ' 0.5 ' goes in verbatim with its blanks. The path, not the
    // model, picks the dialect: '/v1/responses/' with its trailing slash is chat completions, and
    // an -instruct model on the chat path stays chat.
    const DialectCase cases[] = {
        {"chat completions",
         "/v1/chat/completions",
         {"sk-test", "gpt-4o", "100", "0.7", "Hello"},
         "",
         false,
         R"({"model": "gpt-4o", "max_tokens": 100, "temperature": 0.7, "messages": [)" + hello + "]}",
         kBearer},
        {"empty temperature",
         "/v1/chat/completions",
         {"sk-test", "gpt-4o", "100", "", "Hello"},
         "",
         false,
         R"({"model": "gpt-4o", "max_tokens": 100, "messages": [)" + hello + "]}",
         kBearer},
        {"blank temperature",
         "/v1/chat/completions",
         {"sk-test", "gpt-4o", "100", " \t ", "Hello"},
         "",
         false,
         R"({"model": "gpt-4o", "max_tokens": 100, "messages": [)" + hello + "]}",
         kBearer},
        // Number texts that are no JSON literal travel as the literal of the same value.
        {"temperature .5",
         "/v1/chat/completions",
         {"sk-test", "gpt-4o", "100", ".5", "Hello"},
         "",
         false,
         R"({"model": "gpt-4o", "max_tokens": 100, "temperature": 0.5, "messages": [)" + hello + "]}",
         kBearer},
        {"temperature 1. and a token limit with a sign",
         "/v1/messages",
         {"sk-test", "claude-sonnet-4-5", "+100", "1.", "Hello"},
         "",
         true,
         R"({"model": "claude-sonnet-4-5", "max_tokens": 100, "temperature": 1.0, "messages": [)" + hello +
             "]}",
         kAnthropic},
        {"temperature +1, empty token limit",
         "/api/chat",
         {"sk-test", "llava", "", "+1", "Hello"},
         "",
         false,
         R"({"model": "llava", "messages": [)" + hello +
             R"(], "options": {"num_predict": 10000, "temperature": 1}})",
         kBearer},
        {"temperature keeps its blanks",
         "/v1/chat/completions",
         {"sk-test", "gpt-4o", "100", " 0.5 ", "Hello"},
         "",
         false,
         R"({"model": "gpt-4o", "max_tokens": 100, "temperature":  0.5 , "messages": [)" + hello + "]}",
         kBearer},
        {"reasoning family",
         "/v1/chat/completions",
         {"sk-test", "gpt-5-mini", "100", "0.7", "Hello"},
         "",
         false,
         R"({"model": "gpt-5-mini", "max_completion_tokens": 100, "temperature": 1, "messages": [)" + hello +
             "]}",
         kBearer},
        {"reasoning family without temperature",
         "/v1/chat/completions",
         {"sk-test", "o1", "100", "", "Hello"},
         "",
         false,
         R"({"model": "o1", "max_completion_tokens": 100, "temperature": 1, "messages": [)" + hello + "]}",
         kBearer},
        {"search model",
         "/v1/chat/completions",
         {"sk-test", "gpt-4o-search-preview", "100", "0.5", "Hello"},
         "",
         false,
         R"({"model": "gpt-4o-search-preview", "max_tokens": 100, "messages": [)" + hello + "]}",
         kBearer},
        {"mini search model",
         "/v1/chat/completions",
         {"sk-test", "gpt-4o-mini-search-preview", "100", "0.5", "Hello"},
         "",
         false,
         R"({"model": "gpt-4o-mini-search-preview", "max_tokens": 100, "messages": [)" + hello + "]}",
         kBearer},
        {"responses with a reasoning model",
         "/v1/responses",
         {"sk-test", "o3-mini", "100", "0.7", "Hello"},
         "",
         false,
         R"({"model": "o3-mini", "max_output_tokens": 100, "input": [)" + hello + "]}",
         kBearer},
        {"responses",
         "/v1/responses",
         {"sk-test", "gpt-4o", "100", "", "Hello"},
         "",
         false,
         R"({"model": "gpt-4o", "max_output_tokens": 100, "input": [)" + hello + "]}",
         kBearer},
        {"responses with a slash is chat completions",
         "/v1/responses/",
         {"sk-test", "gpt-4o", "100", "0.7", "Hello"},
         "",
         false,
         R"({"model": "gpt-4o", "max_tokens": 100, "temperature": 0.7, "messages": [)" + hello + "]}",
         kBearer},
        {"legacy completions",
         "/v1/completions",
         {"sk-test", "gpt-3.5-turbo-instruct", "100", "0.1", "Hello"},
         "",
         false,
         R"({"model": "gpt-3.5-turbo-instruct","prompt": "Hello","max_tokens": 100, "temperature": 0.1})",
         kBearer},
        {"legacy completions without temperature",
         "/v1/completions",
         {"sk-test", "gpt-3.5-turbo-instruct", "100", " ", "Hello"},
         "",
         false,
         R"({"model": "gpt-3.5-turbo-instruct","prompt": "Hello","max_tokens": 100})",
         kBearer},
        {"legacy completions whatever the model, temperature 01",
         "/v1/completions",
         {"sk-test", "davinci-002", "100", "01", "Hello"},
         "",
         false,
         R"({"model": "davinci-002","prompt": "Hello","max_tokens": 100, "temperature": 1})",
         kBearer},
        {"an -instruct model on the chat path",
         "/v1/chat/completions",
         {"sk-test", "gpt-3.5-turbo-instruct", "100", "", "Hello"},
         "",
         false,
         R"({"model": "gpt-3.5-turbo-instruct", "max_tokens": 100, "messages": [)" + hello + "]}",
         kBearer},
        {"messages",
         "/v1/messages",
         {"sk-test", "claude-sonnet-4-5", "100", "0.2", "Hello"},
         "",
         true,
         R"({"model": "claude-sonnet-4-5", "max_tokens": 100, "temperature": 0.2, "messages": [)" + hello +
             "]}",
         kAnthropic},
        {"messages path on another host",
         "/v1/messages",
         {"sk-test", "claude-sonnet-4-5", "100", "", "Hello"},
         "",
         false,
         R"({"model": "claude-sonnet-4-5", "max_tokens": 100, "messages": [)" + hello + "]}",
         kBearer},
        {"Anthropic host on another path",
         "/v1/chat/completions",
         {"sk-test", "claude-sonnet-4-5", "8", "", "Hello"},
         "",
         true,
         R"({"model": "claude-sonnet-4-5", "max_tokens": 8, "messages": [)" + hello + "]}",
         kAnthropic},
        {"native chat with an empty key",
         "/api/chat",
         {"", "gemma4:e2b", "100", "0.1", "Hello"},
         "",
         false,
         R"({"model": "gemma4:e2b", "messages": [)" + hello +
             R"(], "options": {"num_predict": 100, "temperature": 0.1}})",
         // The blank after "Bearer" is on the wire; the server drops it from the value as HTTP allows.
         {{"Authorization", "Bearer"}, {"Content-Type", "application/json"}}},
        {"model escaped, prompt as given",
         "/v1/chat/completions",
         {"sk-test", "my\"model", "100", "", "a\\\"b\\r\\n\xC3\xA9"},
         "",
         false,
         R"({"model": "my\"model", "max_tokens": 100, "messages": [)" + UserMessage("a\\\"b\\r\\n\xC3\xA9") +
             "]}",
         kBearer},

        // Attachments: the text part first, except for messages.
        {"web address, upper-case scheme",
         "/v1/chat/completions",
         {"sk-test", "gpt-4o", "100", "0.7", "Hello"},
         "HTTPS://example.com/Cat.png",
         false,
         R"({"model": "gpt-4o", "max_tokens": 100, "temperature": 0.7, "messages": [{"role":"user", "content":[)"
         R"({"type":"text", "text":"Hello"}, {"type":"image_url", "image_url":{"url":"HTTPS://example.com/Cat.png"}}]}]})",
         kBearer},
        {"file",
         "/v1/chat/completions",
         {"sk-test", "gpt-4o", "100", "0.7", "Hello"},
         "{file}",
         false,
         R"({"model": "gpt-4o", "max_tokens": 100, "temperature": 0.7, "messages": [{"role":"user", "content":[)"
         R"({"type":"text", "text":"Hello"}, {"type":"image_url", "image_url":{"url":"data:image/png;base64,iVBORw0KGgo="}}]}]})",
         kBearer},
        {"file, native chat",
         "/api/chat",
         {"sk-test", "llava", "100", "", "Hello"},
         "{file}",
         false,
         R"({"model": "llava", "messages": [{"role":"user", "content":"Hello", "images":["iVBORw0KGgo="]}], "options": {"num_predict": 100}})",
         kBearer},
        {"JPEG file says so",
         "/v1/chat/completions",
         {"sk-test", "gpt-4o", "100", "", "Hello"},
         "{jpeg}",
         false,
         R"({"model": "gpt-4o", "max_tokens": 100, "messages": [{"role":"user", "content":[)"
         R"({"type":"text", "text":"Hello"}, {"type":"image_url", "image_url":{"url":"data:image/jpeg;base64,/9j/4A=="}}]}]})",
         kBearer},
        {"web address, responses",
         "/v1/responses",
         {"sk-test", "gpt-4o", "100", "0.7", "Hello"},
         "https://example.com/cat.png",
         false,
         R"({"model": "gpt-4o", "max_output_tokens": 100, "input": [{"role":"user", "content":[)"
         R"({"type":"input_text", "text":"Hello"}, {"type":"input_image", "image_url":"https://example.com/cat.png", "detail":"auto"}]}]})",
         kBearer},
        {"file, responses",
         "/v1/responses",
         {"sk-test", "gpt-4o", "100", "0.7", "Hello"},
         "{file}",
         false,
         R"({"model": "gpt-4o", "max_output_tokens": 100, "input": [{"role":"user", "content":[)"
         R"({"type":"input_text", "text":"Hello"}, {"type":"input_image", "image_url":"data:image/png;base64,iVBORw0KGgo=", "detail":"auto"}]}]})",
         kBearer},
        {"file, messages",
         "/v1/messages",
         {"sk-test", "claude-sonnet-4-5", "100", "0.2", "Hello"},
         "{file}",
         true,
         R"({"model": "claude-sonnet-4-5", "max_tokens": 100, "temperature": 0.2, "messages": [{"role":"user", "content":[)"
         R"({"type":"image", "source":{"type":"base64", "media_type":"image/png", "data":"iVBORw0KGgo="}}, )"
         R"({"type":"text", "text":"Hello"}]}]})",
         kAnthropic},
        {"JPEG file, messages",
         "/v1/messages",
         {"sk-test", "claude-sonnet-4-5", "100", "", "Hello"},
         "{jpeg}",
         true,
         R"({"model": "claude-sonnet-4-5", "max_tokens": 100, "messages": [{"role":"user", "content":[)"
         R"({"type":"image", "source":{"type":"base64", "media_type":"image/jpeg", "data":"/9j/4A=="}}, )"
         R"({"type":"text", "text":"Hello"}]}]})",
         kAnthropic},
        {"web address, messages",
         "/v1/messages",
         {"sk-test", "claude-sonnet-4-5", "100", "", "Hello"},
         "https://example.com/a\"b.png",
         true,
         R"({"model": "claude-sonnet-4-5", "max_tokens": 100, "messages": [{"role":"user", "content":[)"
         R"({"type":"image", "source":{"type":"url", "url":"https://example.com/a\"b.png"}}, )"
         R"({"type":"text", "text":"Hello"}]}]})",
         kAnthropic},
        {"missing file dropped",
         "/v1/chat/completions",
         {"sk-test", "gpt-4o", "100", "", "Hello"},
         "{missing}",
         false,
         R"({"model": "gpt-4o", "max_tokens": 100, "messages": [)" + hello + "]}",
         kBearer},
        {"legacy completions ignore attachments",
         "/v1/completions",
         {"sk-test", "gpt-3.5-turbo-instruct", "100", "", "Hello"},
         "{file}",
         false,
         R"({"model": "gpt-3.5-turbo-instruct","prompt": "Hello","max_tokens": 100})",
         kBearer},
    };
    // The reasoning-family rows switch to max_completion_tokens and send temperature 1 whether 0.7
    // or nothing is typed. The search-model and responses rows send no temperature even when one
    // is typed. Native chat moves limit and temperature into options, with num_predict 10000 when
    // the token limit is empty.
    for (const auto& c : cases) {
        // Tags any failure below with the row's name, since one test runs every row.
        SCOPED_TRACE(c.name);
        ChatRequestContext context = c.anthropicHost ? AnthropicContext(c.path) : Context(c.path);
        // Attachment forms in the rows: chat completions and responses get a base64 data URL,
        // native chat gets a bare base64 string in an images list, and messages get an image part
        // before the text with a base64 or url source. A web address is kept as typed, upper-case
        // scheme included. A missing file falls back to the plain turn, and legacy completions
        // leave the attachment out.
        context.attachment = Attachment(c.attachment);
        const ChatResult result = Send(c.input, context);
        const test::RecordedRequest request = m_server.LastRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, c.path);
        EXPECT_EQ(request.body, c.body);
        // The vectors are compared element by element, so header order matters as well as names
        // and values.
        EXPECT_EQ(OwnHeaders(request), c.headers);
        EXPECT_EQ(result.status, 200);
        // Context sets neither maintainConversation nor setBehavior, and these rows expect no turn
        // or system message to be recorded.
        EXPECT_EQ(result.state.Conversation, "");
        EXPECT_EQ(result.state.SystemMessage, "");
    }
}

TEST_F(ChatSend, InputNoProviderCouldTakeIsRefusedUnsent) {
    // Each row names the check the input should trip, or gives an empty failure when the engine
    // must send it.
    const struct {
        const char* name;
        const char* path;
        ChatRequestInput input;
        const char* attachment;
        bool setBehavior;
        std::string_view failure; // empty: sent
    } cases[] = {
        {"no number",
         "/v1/chat/completions",
         {"k", "gpt-4o", "100", "abc", "Hi"},
         "",
         false,
         kTemperatureNotANumber},
        {"two points",
         "/v1/completions",
         {"k", "davinci-002", "100", "0.5.1", "Hi"},
         "",
         false,
         kTemperatureNotANumber},
        {"no number, not sent anyway", "/v1/responses", {"k", "gpt-4o", "100", "abc", "Hi"}, "", false, ""},
        {"no number, replaced by 1", "/v1/chat/completions", {"k", "o3", "100", "abc", "Hi"}, "", false, ""},
        // The range holds for the number the body carries: "07" goes as 7.
        {"07 goes as 7",
         "/v1/chat/completions",
         {"k", "gpt-4o", "100", "07", "Hi"},
         "",
         false,
         kTemperatureFrom0To2},
        {"2 is the top", "/v1/chat/completions", {"k", "gpt-4o", "100", "2.0", "Hi"}, "", false, ""},
        {"below 0",
         "/v1/completions",
         {"k", "davinci-002", "100", "-0.1", "Hi"},
         "",
         false,
         kTemperatureFrom0To2},
        {"1.5 for messages",
         "/v1/messages",
         {"k", "claude-sonnet-4-5", "100", "1.5", "Hi"},
         "",
         false,
         kTemperatureFrom0To1},
        {"1 for messages", "/v1/messages", {"k", "claude-sonnet-4-5", "100", "1", "Hi"}, "", false, ""},
        {"native chat takes any", "/api/chat", {"k", "llama3", "100", "5", "Hi"}, "", false, ""},
        {"reasoning family sends 1 whatever is typed",
         "/v1/chat/completions",
         {"k", "o3", "100", "7", "Hi"},
         "",
         false,
         ""},
        {"responses below 16 tokens",
         "/v1/responses",
         {"k", "gpt-4o", "15", "", "Hi"},
         "",
         false,
         kResponsesMaxTokens},
        {"responses at 16 tokens", "/v1/responses", {"k", "gpt-4o", "16", "", "Hi"}, "", false, ""},
        {"15 tokens elsewhere", "/v1/chat/completions", {"k", "gpt-4o", "15", "", "Hi"}, "", false, ""},
        {"picture address, native chat",
         "/api/chat",
         {"k", "llava", "100", "", "Hi"},
         "https://example.com/cat.png",
         false,
         kNativeChatPictureUrl},
        {"picture address ignored by a behaviour send",
         "/api/chat",
         {"k", "llava", "100", "", "Hi"},
         "https://example.com/cat.png",
         true,
         ""},
    };
    // Checks run on what the body would carry, not on the typed text. 'abc' is refused only where
    // a temperature is sent, so the responses and reasoning-family rows pass it. '07' becomes 7
    // and breaks the 0 to 2 range, whose top, 2.0, still passes. The messages dialect caps
    // temperature at 1, and native chat takes any value. Responses need at least 16 tokens. A
    // picture address is refused on native chat except on a behaviour send, which ignores the
    // attachment.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatRequestContext context = Context(c.path);
        context.attachment = c.attachment;
        context.setBehavior = c.setBehavior;
        // Kept on so that a sent prompt would join the conversation, which makes an unsent one
        // visible in the state check below.
        context.maintainConversation = true;
        // CheckChatInput and SendChatRequest must agree: the check's message is the same text the
        // send reports.
        EXPECT_EQ(CheckChatInput(c.input, context).message, c.failure);
        const size_t before = m_server.RequestCount();
        // The state puts 'earlier' in the second field, the conversation, and leaves the system
        // message empty.
        const ChatResult result = SendChatRequest(c.input, context, {"", "earlier"});
        // A refused input must not reach the network at all; a valid one is sent exactly once.
        EXPECT_EQ(m_server.RequestCount(), before + (c.failure.empty() ? 1 : 0));
        if (c.failure.empty())
            continue;
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.state.Conversation, "earlier"); // nothing joins it
        // For refused input, building the request throws Error, while SendChatRequest turns the
        // same refusal into result.failure.
        EXPECT_THROW(BuildChatRequest(c.input, context, {}), Error);
    }
}

TEST_F(ChatSend, ConversationGrowsWithEachExchange) {
    ChatRequestContext context = Context("/v1/chat/completions");
    context.maintainConversation = true;
    // The prompts hold backslash escapes, so UserMessage can insert them as-is and the body shows
    // the same characters.
    const ChatRequestInput first{"sk-test", "gpt-4o", "100", "", "Hi\\r\\nthere"};
    const ChatRequestInput second{"sk-test", "gpt-4o", "100", "", "And \\\"now\\\"?"};
    m_server.Reply(200, Fixture("chat_completions.json"));

    // Right after the send, the user's turn is already in the conversation, before any answer
    // joins it.
    ChatResult result = Send(first, context);
    EXPECT_EQ(m_server.LastRequest().body,
              R"({"model": "gpt-4o", "max_tokens": 100, "messages": [)" + UserMessage(first.prompt) + "]}");
    EXPECT_EQ(result.state.Conversation, UserMessage(first.prompt));

    // The answer text comes from the chat_completions fixture; AssistantMessage must escape it the
    // same way ConversationAddAnswer does for the history to match.
    const std::string answer = result.response.FResponse;
    ChatState state = result.state;
    // ConversationAddAnswer appends the assistant turn only when its last argument is true; here
    // it follows the context's option.
    ConversationAddAnswer(state, result, context.maintainConversation);
    result = Send(second, context, state);
    // Turns are joined by a bare comma in send order, and the joined list becomes the body's
    // messages array unchanged.
    const std::string history =
        UserMessage(first.prompt) + "," + AssistantMessage(answer) + "," + UserMessage(second.prompt);
    EXPECT_EQ(m_server.LastRequest().body,
              R"({"model": "gpt-4o", "max_tokens": 100, "messages": [)" + history + "]}");
    EXPECT_EQ(result.state.Conversation, history);
    EXPECT_EQ(result.state.SystemMessage, "");

    // Without the option nothing is kept.
    context.maintainConversation = false;
    // A fresh default state shows that, with the option off, not even the new user turn is
    // recorded.
    result = Send(first, context);
    EXPECT_EQ(result.state.Conversation, "");
}

TEST_F(ChatSend, BehaviourMessage) {
    const ChatRequestInput behave{"sk-test", "gpt-4o", "100", "", "Be brief."};
    const ChatRequestInput ask{"sk-test", "gpt-4o", "100", "", "Why?"};
    const std::string prefix = R"({"model": "gpt-4o", "max_tokens": 100, "messages": [)";
    // Set once here and replaced only in the legacy section below.
    m_server.Reply(200, Fixture("chat_completions.json"));

    // SCOPED_TRACE messages pile up within one scope, so a failure late in this test lists every
    // section before it.
    SCOPED_TRACE("conversation kept: the behaviour message joins it like any message");
    ChatRequestContext context = Context("/v1/chat/completions");
    context.maintainConversation = true;
    context.setBehavior = true;
    // With setBehavior the prompt becomes a system-role turn, appended after the kept history and
    // also stored as SystemMessage.
    ChatResult result = Send(behave, context, {"", "earlier"});
    EXPECT_EQ(m_server.LastRequest().body, prefix + "earlier," + SystemMessage("Be brief.") + "]}");
    EXPECT_EQ(result.state.SystemMessage, SystemMessage("Be brief."));
    EXPECT_EQ(result.state.Conversation, "earlier," + SystemMessage("Be brief."));
    context.setBehavior = false;
    // The kept conversation already holds the system turn, so it is not placed in front a second
    // time.
    result = Send(ask, context, result.state);
    EXPECT_EQ(m_server.LastRequest().body,
              prefix + "earlier," + SystemMessage("Be brief.") + "," + UserMessage("Why?") + "]}");

    SCOPED_TRACE("conversation not kept: the behaviour message travels in front of each request");
    context.maintainConversation = false;
    context.setBehavior = true;
    // With the conversation not kept, the system turn goes alone and is not recorded in the
    // conversation.
    result = Send(behave, context);
    EXPECT_EQ(m_server.LastRequest().body, prefix + SystemMessage("Be brief.") + "]}");
    EXPECT_EQ(result.state.Conversation, "");
    context.setBehavior = false;
    // Two rounds show that the stored SystemMessage is placed first on each later send while the
    // conversation stays empty.
    for (int i = 0; i < 2; ++i) {
        result = Send(ask, context, result.state);
        EXPECT_EQ(m_server.LastRequest().body,
                  prefix + SystemMessage("Be brief.") + "," + UserMessage("Why?") + "]}");
        EXPECT_EQ(result.state.Conversation, "");
        EXPECT_EQ(result.state.SystemMessage, SystemMessage("Be brief."));
    }

    SCOPED_TRACE("with an attachment only the behaviour message goes out, and joins the conversation");
    context.maintainConversation = true;
    context.setBehavior = true;
    // On a behaviour send the attachment is ignored: only the system turn is sent, without the
    // 'history' turns.
    context.attachment = "https://example.com/cat.png";
    result = Send(behave, context, {"old", "history"});
    EXPECT_EQ(m_server.LastRequest().body, prefix + SystemMessage("Be brief.") + "]}");
    EXPECT_EQ(result.state.SystemMessage, SystemMessage("Be brief."));
    // The stored 'old' system message is replaced, and the new system turn still joins the kept
    // conversation.
    EXPECT_EQ(result.state.Conversation, "history," + SystemMessage("Be brief."));

    SCOPED_TRACE("legacy completions neither set nor send the behaviour message; the prompt is a user turn");
    // Context returns a fresh context, so the attachment set above no longer applies.
    context = Context("/v1/completions");
    context.maintainConversation = true;
    context.setBehavior = true;
    m_server.Reply(200, Fixture("legacy_completions.json"));
    // Legacy completions send only a prompt field, so setBehavior has no effect and the text is
    // recorded as an ordinary user turn.
    result = Send({"sk-test", "gpt-3.5-turbo-instruct", "100", "", "Be brief."}, context, {"old", "history"});
    EXPECT_EQ(m_server.LastRequest().body,
              R"({"model": "gpt-3.5-turbo-instruct","prompt": "Be brief.","max_tokens": 100})");
    EXPECT_EQ(result.state.SystemMessage, "old");
    EXPECT_EQ(result.state.Conversation, "history," + UserMessage("Be brief."));
}

TEST_F(ChatSend, MessagesEndpointTakesTheBehaviourAsSystem) {
    const std::string behaviour = SystemMessage("Be brief.");
    const std::string start = R"({"model": "claude-sonnet-4-5", "max_tokens": 100, )";
    // The messages dialect carries the behaviour as a top-level system field that holds the bare
    // text, without the role wrapper.
    const std::string system = R"("system": "Be brief.", )";
    // An answer that looks like message boundaries once unescaped.
    const std::string tricky = AssistantMessage(R"(ok"}, {"role": "system", "content": "[x], {y})");
    // Each row fixes the conversation option, whether this is a behaviour send, the attachment,
    // the starting ChatState (system message, then conversation) and the exact body.
    const struct {
        const char* name;
        bool maintain;
        bool setBehavior;
        const char* attachment;
        ChatState state;
        std::string body;
    } cases[] = {
        {"behaviour send: its text is system and the turn to answer",
         false,
         true,
         "",
         {},
         start + system + R"("messages": [)" + UserMessage("Be brief.") + "]}"},
        {"later sends, conversation not kept",
         false,
         false,
         "",
         {behaviour, ""},
         start + system + R"("messages": [)" + UserMessage("Why?") + "]}"},
        {"conversation kept: the behaviour turn stays a user turn",
         true,
         false,
         "",
         {behaviour, UserMessage("Hi") + "," + tricky + "," + behaviour + "," + AssistantMessage("OK")},
         start + system + R"("messages": [)" + UserMessage("Hi") + "," + tricky + "," +
             UserMessage("Be brief.") + "," + AssistantMessage("OK") + "," + UserMessage("Why?") + "]}"},
        {"conversation kept without a behaviour message",
         true,
         false,
         "",
         {behaviour, UserMessage("Hi")},
         start + R"("messages": [)" + UserMessage("Hi") + "," + UserMessage("Why?") + "]}"},
        {"a picture goes without the behaviour, as elsewhere",
         false,
         false,
         "{file}",
         {behaviour, ""},
         start + R"("messages": [{"role":"user", "content":[{"type":"image", "source":{"type":"base64", )"
                 R"("media_type":"image/png", "data":"iVBORw0KGgo="}}, {"type":"text", "text":"Why?"}]}]})"},
    };
    m_server.Reply(200, Fixture("messages.json")); // answered, so the send's state is kept
    // The message list carries no system turn. A behaviour send puts the text in the system field
    // and also sends it as the user turn to answer. In a kept conversation a stored system turn
    // becomes a user turn in place, while the look-alike text inside the assistant answer is left
    // alone, so turns are split as JSON values, not by matching text. When the kept conversation
    // has no system turn, no system field is sent even though SystemMessage is set, and a picture
    // send leaves it out as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The loopback host plus the messages path selects this dialect for every row.
        ChatRequestContext context = AnthropicContext("/v1/messages");
        context.maintainConversation = c.maintain;
        context.setBehavior = c.setBehavior;
        context.attachment = Attachment(c.attachment);
        const ChatResult result =
            Send({"sk-test", "claude-sonnet-4-5", "100", "", c.setBehavior ? "Be brief." : "Why?"}, context,
                 c.state);
        EXPECT_EQ(m_server.LastRequest().body, c.body);
        // The chat state is kept as for every other dialect.
        EXPECT_EQ(result.state.SystemMessage, behaviour);
    }
}

// A turn that goes alone (an attachment, a legacy completion) still enters a kept conversation with
// its words, before its answer: the turns alternate, as strict providers require.
TEST_F(ChatSend, ATurnSentAloneKeepsTheTurnsAlternating) {
    // The conversation already holds a user turn; the sends below leave it off the wire but must
    // still record the new turn after it.
    const ChatState before{"", UserMessage("one")};
    // Each row forces a lone send: a missing file, a real file, a web address, a picture on the
    // messages path, or the legacy dialect, which has no message list. The missing-file row shows
    // that naming an attachment is enough, even though the file is dropped from the body.
    const struct {
        const char* path;
        const char* model;
        const char* attachment;
    } cases[] = {
        {"/v1/chat/completions", "gpt-4o", "{missing}"},
        {"/v1/chat/completions", "gpt-4o", "{file}"},
        {"/v1/chat/completions", "gpt-4o", "https://example.com/cat.png"},
        {"/v1/messages", "claude-sonnet-4-5", "{file}"},
        {"/v1/completions", "gpt-3.5-turbo-instruct", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.attachment);
        ChatRequestContext context = Context(c.path);
        context.maintainConversation = true;
        context.attachment = Attachment(c.attachment);
        // The reply carries the answer both as choices and as content parts, so each dialect in
        // the table reads 'Fine.' from the same text.
        m_server.Reply(
            200,
            R"({"choices":[{"text":"Fine.","message":{"content":"Fine."}}],"content":[{"type":"text","text":"Fine."}]})");
        ChatResult result = Send({"sk-test", c.model, "100", "", "two"}, context, before);
        // The history is not sent: the list is this request's message alone.
        const std::string body = m_server.LastRequest().body;
        // The history turn counts as absent when its quoted word is absent from the body; the new
        // prompt must appear.
        EXPECT_EQ(body.find("\"one\""), std::string::npos) << body;
        EXPECT_NE(body.find("two"), std::string::npos) << body;
        // Added with the option forced on, as a kept chat would do after an answered send.
        ConversationAddAnswer(result.state, result, true);
        // The picture itself stays out: the conversation carries words only.
        EXPECT_EQ(result.state.Conversation, before.Conversation + "," + UserMessage("two") +
                                                 R"(,{"role": "assistant", "content": "Fine."})");
    }
}

TEST_F(ChatSend, AnswersAreReadByTheRequestsDialect) {
    // Rows pair each path with a fixture of that dialect's reply, the answer text expected from
    // it, and the total token count, which is kept as a string.
    struct Case {
        const char* path;
        const char* model;
        const char* fixture;
        std::string answer;
        std::string totalTokens;
    } cases[] = {
        {"/v1/chat/completions", "gpt-4o", "chat_completions.json",
         "The image shows a wooden boardwalk path running through a lush green field.", "1163"},
        {"/v1/completions", "gpt-3.5-turbo-instruct", "legacy_completions.json", "This is indeed a test",
         "12"},
        {"/v1/responses", "gpt-3.5-turbo-instruct", "responses.json",
         "In a peaceful grove beneath a silver moon, a unicorn named Lumina discovered a hidden pool.",
         "123"},
        {"/v1/messages", "claude-sonnet-4-5", "messages.json", "Hello! How can I help you today?", "53"},
        {"/api/chat", "gemma4:e2b", "native_chat.ndjson", "Hello\nthere <b>", "308"},
    };
    // The responses row names an -instruct model, yet its reply is still read as responses: the
    // path, not the model, picks the reader.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        m_server.Reply(200, Fixture(c.fixture));
        const ChatResult result = Send({"sk-test", c.model, "100", "", "Hello"}, Context(c.path));
        EXPECT_EQ(result.failure, "");
        EXPECT_EQ(result.response.FResponse, c.answer);
        EXPECT_EQ(result.response.FTotalTokens, c.totalTokens);
    }

    ChatRequestContext raw = Context("/v1/chat/completions");
    // With showRawJson the reply body itself comes back as the answer, trimmed of outer blanks,
    // and it need not be an object.
    raw.showRawJson = true;
    m_server.Reply(200, "  [\"not an object\"]\n");
    const ChatResult result = Send({"sk-test", "gpt-4o", "100", "", "Hello"}, raw);
    EXPECT_EQ(result.failure, "");
    EXPECT_EQ(result.response.FResponse, "[\"not an object\"]");
}

TEST_F(ChatSend, FailuresComeBackInTheResult) {
    ChatRequestContext context = Context("/v1/chat/completions");
    context.maintainConversation = true;
    const ChatRequestInput input{"sk-test", "gpt-4o", "100", "", "Hello"};

    SCOPED_TRACE("answer not an object");
    // A 200 reply that is JSON but not an object is a failure with no answer text, yet its status
    // is still reported.
    m_server.Reply(200, "[1]");
    ChatResult result = Send(input, context);
    EXPECT_EQ(result.status, 200);
    EXPECT_NE(result.failure, "");
    EXPECT_TRUE(result.Failed());
    EXPECT_EQ(result.response.FResponse, "");

    SCOPED_TRACE("error status: the provider's document is the answer, no failure");
    const std::string limit =
        R"({"error":{"message":"Rate limit reached for gpt-4o","type":"requests","code":"rate_limit_exceeded"}})";
    // An error status with a readable body is returned as the answer, and its token fields stay
    // empty.
    m_server.Reply(429, limit);
    result = Send(input, context);
    EXPECT_EQ(result.status, 429);
    EXPECT_FALSE(result.Failed());
    EXPECT_EQ(result.response.FResponse, limit);
    EXPECT_EQ(result.response.FPromptTokens, "");
}

// A failed exchange leaves the chat as it was: the next request carries neither the failed prompt
// (two user turns in a row are refused) nor the error or an empty answer as the assistant's turn.
TEST_F(ChatSend, AFailedExchangeLeavesTheChatAsItWas) {
    // The starting chat when the conversation is kept: one full exchange.
    const std::string answered = UserMessage("one") + "," + AssistantMessage("A1");
    const std::string prefix = R"({"model": "gpt-4o", "max_tokens": 100, "messages": [)";
    // A 200 reply whose text is empty counts as unanswered, like an error status or an unreadable
    // body.
    const std::string empty = R"({"choices":[{"message":{"content":""},"finish_reason":"length"}]})";
    const struct {
        const char* name;
        int status;
        std::string body;
        bool setBehavior;
    } cases[] = {
        {"error status", 429, R"({"error":{"message":"Rate limit reached"}})", false},
        {"overloaded", 529, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
         false},
        {"no text", 200, empty, false},
        {"not readable", 200, "[1]", false},
        {"a behaviour message", 500, "{}", true},
    };
    // Each failure runs once with the conversation kept and once without; the follow-up send must
    // look as if the failed one never happened.
    for (const bool maintained : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (maintained ? ", maintained" : ", not maintained"));
            ChatRequestContext context = Context("/v1/chat/completions");
            context.maintainConversation = maintained;
            context.setBehavior = c.setBehavior;
            // Starts without a SystemMessage, so a failed behaviour send that stored one would
            // show up.
            const ChatState before{"", maintained ? answered : ""};
            m_server.Reply(c.status, c.body);
            const ChatResult failed = Send({"sk-test", "gpt-4o", "100", "", "two"}, context, before);
            EXPECT_FALSE(failed.Answered());
            // Neither the failed prompt nor any answer joins, and a failed behaviour send stores
            // no SystemMessage.
            EXPECT_EQ(failed.state.Conversation, before.Conversation);
            EXPECT_EQ(failed.state.SystemMessage, "");

            // The follow-up is an ordinary question, sent from the failed result's state.
            context.setBehavior = false;
            m_server.Reply(200, R"({"choices":[{"message":{"content":"A3"}}]})");
            const ChatResult next = Send({"sk-test", "gpt-4o", "100", "", "three"}, context, failed.state);
            const std::string sent =
                maintained ? answered + "," + UserMessage("three") : UserMessage("three");
            EXPECT_EQ(m_server.LastRequest().body, prefix + sent + "]}");
            EXPECT_TRUE(next.Answered());
            // When kept, the recorded list ends with the user's 'three' and has no A3, since no
            // ConversationAddAnswer call follows.
            EXPECT_EQ(next.state.Conversation, maintained ? sent : "");
        }
    }
}

// How an exchange ends, whatever the network did: a cancel the user gave, which chat state survives,
// and what the answer adds to a kept conversation.
TEST(ChatExchangeEnd, OnlyAnAnsweredExchangeEntersTheChat) {
    // Builds a ChatAnswer as the transport would hand it over: status, answer text and transport
    // failure text.
    const auto answer = [](long status, std::string text, std::string failure) {
        ChatAnswer a;
        a.status = status;
        a.response.FResponse = std::move(text);
        a.failure = std::move(failure);
        return a;
    };
    const std::string limit = R"({"error":{"message":"Rate limit reached"}})";
    const ChatState before{"", UserMessage("one")};
    // The conversation right after this exchange's user turn goes out; an answer is appended to
    // this.
    const std::string sent = UserMessage("one") + "," + UserMessage("two");
    const struct {
        const char* name;
        bool maintain;
        ChatAnswer answer;
        bool cancelled;
        std::string failure;
        std::string conversation; // after the answer is added
    } cases[] = {
        {"answered", true, answer(200, "A2", ""), false, "", sent + "," + AssistantMessage("A2")},
        {"answered, conversation not kept", false, answer(200, "A2", ""), false, "", UserMessage("one")},
        {"answered, but the user cancelled: a failure that keeps the words", true, answer(200, "A2", ""),
         true, kRequestCancelledText, before.Conversation},
        {"cancelled before any answer", true, answer(0, "", "aborted"), true, kRequestCancelledText,
         before.Conversation},
        {"transport failure", true, answer(0, "", "refused"), false, "refused", before.Conversation},
        {"error status", true, answer(429, limit, ""), false, "", before.Conversation},
        {"no text", true, answer(200, "", ""), false, "", before.Conversation},
    };
    // A cancel outranks a delivered answer: the result fails with kRequestCancelledText yet keeps
    // the answer text. A cancel or a transport failure leaves the conversation as it was before
    // the send. An error status or empty text is no failure, but it still does not extend the
    // conversation. With the option off, the earlier conversation stays as passed in.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChatRequestContext context;
        // The answer comes from the row and is handed to Finish, not fetched by Send.
        context.apiUrl = "http://127.0.0.1:9/v1/chat/completions";
        context.maintainConversation = c.maintain;
        ChatExchange exchange({"sk-test", "gpt-4o", "100", "", "two"}, context, before);
        // Finish is called through std::move, so the exchange is not used afterwards; the flag
        // stands for a cancel the user gave.
        ChatResult result = std::move(exchange).Finish(c.answer, c.cancelled);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.response.FResponse, c.answer.response.FResponse);
        // Added with the row's option, as a caller would do after Finish.
        ConversationAddAnswer(result.state, result, c.maintain);
        EXPECT_EQ(result.state.Conversation, c.conversation);
    }
}

TEST(ChatSendTransport, NoConnectionTimeOutAndCancel) {
    ChatRequestContext context;
    context.maintainConversation = true;
    // One-second limits keep the time-out case short.
    context.connectionTimeoutSeconds = 1;
    context.responseTimeoutSeconds = 1;
    const ChatRequestInput input{"sk-test", "gpt-4o", "100", "0.7", "Hello"};

    {
        SCOPED_TRACE("refused");
        // A port from UnusedPort, for the refused case; status 0 marks that no HTTP reply arrived.
        context.apiUrl = "http://127.0.0.1:" + std::to_string(test::UnusedPort()) + "/v1/chat/completions";
        const ChatResult result = SendChatRequest(input, context, {"", UserMessage("one")});
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.failure, "");
        EXPECT_EQ(result.response.FResponse, "");
        // A transport failure leaves the kept conversation as passed in.
        EXPECT_EQ(result.state.Conversation, UserMessage("one"));
    }
    // The sends below get no reply from this listener, so the uncancelled one ends only at the
    // response time-out.
    test::SilentListener silent;
    context.apiUrl = "http://127.0.0.1:" + std::to_string(silent.Port()) + "/v1/chat/completions";
    std::string timeOut;
    {
        SCOPED_TRACE("no answer within the response time-out");
        const ChatResult result = SendChatRequest(input, context, {});
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.failure, "");
        // Kept so the cancelled send below can be shown to end for another reason.
        timeOut = result.failure;
    }
    {
        SCOPED_TRACE("cancelled: ends for the flag, not by the time-out, and says so");
        // The flag is set before the send starts, so the exchange must notice it without waiting
        // for the time-out.
        const std::atomic<bool> cancel{true};
        // Send alone reports a transport failure whose text differs from the time-out's;
        // SendChatRequest with the same flag returns kRequestCancelledText instead.
        const ChatAnswer sent = ChatExchange(input, context, {}).Send(&cancel);
        EXPECT_EQ(sent.status, 0);
        EXPECT_NE(sent.failure, "");
        EXPECT_NE(sent.failure, timeOut);
        const ChatResult result = SendChatRequest(input, context, {}, &cancel);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.failure, kRequestCancelledText);
    }
}

TEST_F(ChatSend, UnreadableAttachmentEscapesBeforeSending) {
    ChatRequestContext context = Context("/v1/chat/completions");
    context.attachment = "/proc/self/mem"; // a regular file that no one can read
    // Unlike a missing file, which is dropped, an unreadable one makes SendChatRequest throw Error
    // instead of returning a failure.
    EXPECT_THROW(SendChatRequest({"sk-test", "gpt-4o", "100", "", "Hello"}, context, {}), Error);
    // The throw comes before any request reaches the server.
    EXPECT_EQ(m_server.RequestCount(), 0u);
}

} // namespace
} // namespace askwell
