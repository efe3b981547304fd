#pragma once

#include "platform/http_client.h"
#include "requests/service_hosts.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace askwell {

// The result of one chat request. Token counts are the providers' JSON number texts, or empty.
struct TOpenAIResponse {
    std::string FResponse;
    std::string FPromptTokens;
    std::string FCompletionTokens;
    std::string FTotalTokens;
};

// The running chat, owned by the caller and kept for the run only.
struct ChatState {
    std::string SystemMessage; // empty, or one system message object
    std::string Conversation;  // message objects joined by "," without brackets
};

// How the answer of a request is read; chosen from the API URL first, then the model name.
enum class ChatDialect { ChatCompletions, LegacyCompletions, Responses, Messages, NativeChat };

// The five texts a send passes in. The prompt is already JsonEscape'd; the model and the
// temperature go into the body as typed.
struct ChatRequestInput {
    std::string apiKey;
    std::string model;
    std::string maxTokens;
    std::string temperature;
    std::string prompt;
};

// What the configuration and the chat page contribute to a send.
struct ChatRequestContext {
    std::string apiUrl;
    std::string attachment; // the attachment field as typed: empty, a web address or a file path
    bool setBehavior = false;
    bool maintainConversation = false;
    bool showRawJson = false;
    int32_t connectionTimeoutSeconds = 10;
    int32_t responseTimeoutSeconds = 120;
    ServiceHosts hosts;
    std::filesystem::path caFile; // trust anchors instead of the system's (tests)
};

// One chat request, built and ready to send.
struct ChatRequest {
    std::string url;
    HttpHeaders headers;
    std::string body;
    // A web-address picture goes to the messages endpoint, which only takes Base64 pictures;
    // the user is told before the request goes out anyway.
    bool messagesUrlNoticeDue = false;
    int64_t connectTimeoutMs = 0;
    int64_t responseTimeoutMs = 0;
    ChatDialect dialect = ChatDialect::ChatCompletions;
    ChatState state; // the chat state including this request's system or user message
};

// The answer of a request as read from the HTTP status and body.
struct ChatAnswer {
    TOpenAIResponse response;
    std::string failure; // empty unless sending or reading failed; the four fields are then empty
};

struct ChatResult {
    TOpenAIResponse response;
    long status = 0;     // 0 when no answer arrived
    std::string failure; // text for the "ERROR" box; empty when none
    ChatState state;     // the caller takes this over, whatever happened

    bool Failed() const { return !failure.empty(); }
};

inline constexpr std::string_view kMessagesUrlNotice =
    "The /v1/messages endpoint only accepts Base64 images, not URLs.";

// Escapes a text for a JSON string built by concatenation: the short escapes for backspace, tab,
// line feed, form feed, carriage return, double quote and backslash, \u00XX for every other
// control character; every other byte is copied unchanged.
std::string JsonEscape(std::string_view text);

// Appends one message object to the conversation, joined by "," to what is there.
void ConversationEkle(std::string& conversation, std::string_view message);

// The whole file as one line of standard Base64. Throws askwell::Error when it cannot be read.
std::string FileToBase64(const std::filesystem::path& path);

// The text blocks of a messages answer, joined with nothing between them; empty unless the
// text is a JSON object nesting no deeper than 512 levels.
std::string ExtractContentBlocksText(std::string_view raw);

// The answer text of a native chat answer (one JSON object per line), found by scanning the
// lines for "content" pieces; "\n" escapes become CR LF and no other escape is decoded.
std::string ExtractStreamedContent(std::string_view raw);

ChatDialect ChooseChatDialect(std::string_view apiUrl, std::string_view model);

// URL, headers, body and time-outs of a request, and the chat state it leaves behind. Reads the
// attachment file when one is named; throws askwell::Error when that file exists but cannot be read.
ChatRequest BuildChatRequest(const ChatRequestInput& input, const ChatRequestContext& context,
                             ChatState state);

// POSTs the request with a new HTTP client. Never throws.
HttpResponse PostChatRequest(const ChatRequest& request, const std::filesystem::path& caFile = {},
                             const std::atomic<bool>* cancel = nullptr);

// Reads a chat answer: an error status or the raw-JSON option give the body as the answer,
// otherwise the dialect's members. FResponse is trimmed. A member shown that is no string shows as
// compact JSON, its object members in the answer's order. An answer nesting deeper than 512
// levels fails, whatever member nests.
ChatAnswer ReadChatAnswer(long status, std::string_view body, bool showRawJson, ChatDialect dialect);

// Builds, sends and reads one chat request. Only a failure to read the attachment file escapes
// (askwell::Error); everything else comes back in the result. showNotice, when given, is called
// with kMessagesUrlNotice before the request is sent, on the calling thread.
ChatResult SendChatRequest(const ChatRequestInput& input, const ChatRequestContext& context, ChatState state,
                           const std::function<void(std::string_view notice)>& showNotice = {},
                           const std::atomic<bool>* cancel = nullptr);

} // namespace askwell
