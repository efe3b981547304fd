#pragma once

#include "platform/http_client.h"
#include "platform/shared_text.h"
#include "platform/tr_later.h"
#include "requests/service_hosts.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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
    SharedText Conversation;   // message objects joined by "," without brackets
};

// The request body's form and how the answer is read; chosen from the API URL alone.
enum class ChatDialect { ChatCompletions, LegacyCompletions, Responses, Messages, NativeChat };

// The five texts a send passes in. The prompt is already JsonEscape'd; the model is escaped here.
// The temperature goes into the body as typed when it stands there as a JSON number, else as the
// same number written as JSON; a token limit that is no integer goes as the default limit.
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
    // Ask for the answer as a stream and read it as it arrives; off, the body is the Parts' own.
    bool stream = false;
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
    int64_t connectTimeoutMs = 0;
    int64_t responseTimeoutMs = 0;
    ChatDialect dialect = ChatDialect::ChatCompletions;
    bool stream = false; // the body asks for a stream (the native chat endpoint streams unasked)
    ChatState state;     // the chat state including this request's system or user message
};

// The answer of a request as read from the HTTP status and body.
struct ChatAnswer {
    // FResponse holds the assistant's own words, or the body as it came when rawJson is set.
    TOpenAIResponse response;
    // Empty unless sending or reading failed. The token counts are then empty, and FResponse holds
    // at most the text of a native answer's lines that arrived before the failure.
    std::string failure;
    long status = 0; // 0 when no answer arrived
    // FResponse is the body as it came: an error document, the raw-JSON option, or a responses
    // answer of a shape that cannot be walked.
    bool rawJson = false;
    // The last of these: a 200 answer shown as it came because it could not be read, which is no word
    // of the assistant.
    bool unread = false;
    bool tokenLimit = false; // the provider says the answer stopped at the token limit
    // The provider's word for any other unusual end ("content_filter", "refusal"); empty for a normal
    // end or none given.
    std::string stopReason;
    // The user stopped a streamed answer: FResponse holds the text that arrived before, which counts
    // as the answer.
    bool stopped = false;

    bool Failed() const { return !failure.empty(); }
    // The provider answered with words of the assistant, which the conversation may keep.
    bool Answered() const { return !Failed() && status == 200 && !unread && !response.FResponse.empty(); }
};

struct ChatResult : ChatAnswer {
    // The chat state with this request's message when it was answered; the state passed in otherwise,
    // so that a failed exchange leaves no unanswered turn behind.
    ChatState state;
};

// Why a send cannot go out as given, for the window's "WARNING" box, and the field to correct.
enum class ChatInputField { None, Temperature, MaxTokens, Attachment };
struct ChatInputProblem {
    ChatInputField field = ChatInputField::None;
    std::string message; // empty when the send can go out

    bool Ok() const { return message.empty(); }
};

inline constexpr std::string_view kTemperatureNotANumber =
    TrLater("The temperature must be a number, such as 0.7, or empty.");
// Temperatures the providers refuse: OpenAI's and the compatible servers' range, and Anthropic's.
inline constexpr std::string_view kTemperatureFrom0To2 =
    TrLater("The temperature must be a number from 0 to 2 for this endpoint.");
inline constexpr std::string_view kTemperatureFrom0To1 =
    TrLater("The temperature must be a number from 0 to 1 for this endpoint.");
inline constexpr std::string_view kResponsesMaxTokens =
    TrLater("Max Tokens must be at least 16 for the /v1/responses endpoint.");
// Shown and logged after the text of a streamed answer the user stopped.
inline constexpr std::string_view kAnswerStoppedText = TrLater("[Answer stopped]");
// The failure of a stream that closed before the provider said the answer was complete.
inline constexpr std::string_view kAnswerCutText =
    TrLater("The stream ended before the answer was complete; the text that arrived is shown.");

inline constexpr std::string_view kNativeChatPictureUrl =
    TrLater("The /api/chat endpoint only accepts image files, not URLs.");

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

// The answer text of a native chat answer (one JSON object per line): the "message" "content"
// pieces joined, up to the first line that is no JSON object or reports an error. Each line is read
// on its own, bounded like a whole answer.
std::string ExtractStreamedContent(std::string_view raw);

// Legacy completions for a URL ending in "/completions" but not "/chat/completions"; the model
// name plays no part.
ChatDialect ChooseChatDialect(std::string_view apiUrl);

// The media type of a picture from its first bytes: PNG, JPEG, GIF or WebP; empty for any other.
std::string_view PictureMediaType(std::string_view bytes);

// Refuses what the body could not carry or the provider would refuse: a temperature that is no number
// where the body sends one, or one outside the dialect's range (0 to 2 for chat and legacy completions,
// 0 to 1 for messages), a token limit below 16 for responses, and a web-address picture for the native
// chat endpoint, which takes pictures only inline.
ChatInputProblem CheckChatInput(const ChatRequestInput& input, const ChatRequestContext& context);

// URL, headers, body and time-outs of a request, and the chat state it leaves behind. Reads the
// attachment file when one is named; throws askwell::Error when that file exists but cannot be read,
// and with the message of CheckChatInput when that refuses the input.
ChatRequest BuildChatRequest(const ChatRequestInput& input, const ChatRequestContext& context,
                             ChatState state);

// POSTs the request with a new HTTP client; `observer`, when given, sees the body as it arrives.
// Never throws.
HttpResponse PostChatRequest(const ChatRequest& request, const std::filesystem::path& caFile = {},
                             const std::atomic<bool>* cancel = nullptr,
                             HttpClient::BodyObserver observer = {});

// Reads a chat answer: an error status or the raw-JSON option give the body as the answer,
// otherwise the dialect's members: the text parts joined, a refusal when no text came, and why the
// answer ended. FResponse is trimmed. A member shown that is no string shows as compact JSON, its
// object members in the answer's order. An answer nesting deeper than 512 levels fails, whatever
// member nests. A native answer's error line fails, keeping the text that came before it.
ChatAnswer ReadChatAnswer(long status, std::string_view body, bool showRawJson, ChatDialect dialect);

// Reads what a POST brought back: ReadChatAnswer, or for a transport failure its text, with the text
// of the complete lines of a native answer that arrived before it.
ChatAnswer ReadChatExchange(const HttpResponse& http, bool showRawJson, ChatDialect dialect);

// A streamed answer's new text as it arrives, on the sending thread: whole UTF-8 sequences of the
// answer's words, or with the raw-JSON option of the stream's bytes as they came.
using ChatStreamSink = std::function<void(std::string_view piece)>;

// Reads a streamed answer through the reader of its dialect, to the same answer as the whole one:
// text, refusal, how it ended, token counts. An answer of another status, or a 200 answer in which no
// event of the stream came (a server that does not stream, a proxy's page), is read as
// ReadChatExchange reads it. `text` and `error` are what the reader found while the body arrived
// (with the raw-JSON option the body is the answer as it came); the reader is finished here. A
// transfer that failed after part of the text arrived keeps that text, and so does a stream that
// closed before its end, which fails with kAnswerCutText.
class StreamReader;
ChatAnswer ReadChatStream(const HttpResponse& http, StreamReader& reader, std::string text, std::string error,
                          bool showRawJson, ChatDialect dialect);

// The incremental reader of a dialect's streamed answer.
std::unique_ptr<StreamReader> MakeChatStreamReader(ChatDialect dialect);

// Files the provider's word for how an answer ended ("finish_reason", "stop_reason", the responses
// status or its reason for being incomplete, "done_reason") as the token limit or another reason.
void ReadEndReason(ChatAnswer& answer, ChatDialect dialect, const std::string& reason);

// What the answer view shows: the answer, or for a 200 answer without text why none came, in the
// user's language.
std::string ShownAnswerText(const ChatAnswer& answer);

// The status panel's text for an answer with an error status, "HTTP 429 Too Many Requests"; empty
// for any other.
std::string AnswerStatusText(const ChatAnswer& answer);

// Appends an answered exchange's words to a maintained conversation as the assistant's message. A
// failed exchange adds nothing, so no error document or empty turn goes back to the provider.
void ConversationAddAnswer(ChatState& state, const ChatAnswer& answer, bool maintainConversation);

// One chat request in the steps of its exchange, so that a window can build it on its own thread,
// where reading the attachment may fail, and send it on a worker. SendChatRequest takes the same
// steps.
class ChatExchange {
public:
    // Builds the request as BuildChatRequest does, and throws as it does.
    ChatExchange(const ChatRequestInput& input, const ChatRequestContext& context, ChatState state);

    // POSTs the request with a new HTTP client and reads what comes back (ReadChatExchange, or for a
    // streamed request ReadChatStream, with each new piece given to `sink` as it arrives). Never
    // throws. Safe on another thread while nothing else touches the exchange.
    ChatAnswer Send(const std::atomic<bool>* cancel = nullptr, const ChatStreamSink& sink = {}) const;

    // The exchange's outcome: a request the user cancelled fails with kRequestCancelledText, except a
    // streamed answer of which text had arrived, which is kept as stopped. The chat state is the
    // request's only when the answer came (or was stopped), the state the exchange was built from
    // otherwise.
    ChatResult Finish(ChatAnswer answer, bool cancelled) &&;

    const ChatRequest& Request() const { return m_request; }

private:
    ChatAnswer SendStreamed(const std::atomic<bool>* cancel, const ChatStreamSink& sink) const;

    ChatRequest m_request;
    ChatState m_before; // a failed exchange must not enter the conversation
    std::filesystem::path m_caFile;
    bool m_showRawJson = false;
};

// Builds, sends and reads one chat request through a ChatExchange; a set cancel flag counts as the
// user's cancel. Only a failure to read the attachment file escapes (askwell::Error); everything else
// comes back in the result, an input that CheckChatInput refuses as a failure before anything is sent.
ChatResult SendChatRequest(const ChatRequestInput& input, const ChatRequestContext& context, ChatState state,
                           const std::atomic<bool>* cancel = nullptr);

} // namespace askwell
