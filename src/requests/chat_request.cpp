/*
 * Builds one chat request from typed settings, sends it, and folds its answer back into a running
 * conversation. BuildChatRequest chooses a dialect from the URL's ending and checks the input
 * through CheckChatInput. It then turns the typed temperature and token limit into body texts,
 * resolves the attachment, and concatenates the JSON body, headers and time-outs, appending this
 * turn's message to the ChatState it carries. PostChatRequest sends that request with a fresh
 * HttpClient. ChatExchange separates building, sending and finishing, so the state passed in comes
 * back unless the answer counts as answered; ConversationAddAnswer appends the assistant's words,
 * and SendChatRequest runs these steps in order.
 */
#include "requests/chat_request.h"

#include "config/model_store.h"
#include "platform/base64.h"
#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/text_util.h"
#include "requests/request_cancel.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <initializer_list>
#include <optional>
#include <utility>

namespace askwell {

namespace {

constexpr std::string_view kAnthropicVersion = "2023-06-01";

// One allocation per piece of body, whatever the number of fragments.
void AppendAll(std::string& out, std::initializer_list<std::string_view> parts) {
    // Sums every part's size first, so the one reserve covers the final length and no append
    // reallocates.
    size_t size = out.size();
    for (std::string_view part : parts)
        size += part.size();
    out.reserve(size);
    for (std::string_view part : parts)
        out.append(part);
}

std::string Concat(std::initializer_list<std::string_view> parts) {
    std::string out;
    AppendAll(out, parts);
    return out;
}

// For these model prefixes the chat dialects send temperature "1" whatever was typed and name the
// limit "max_completion_tokens"; the responses dialect keeps its own field name.
bool IsReasoningFamily(std::string_view model) {
    return StartsWith(model, "o1") || StartsWith(model, "o3") || StartsWith(model, "o4") ||
           StartsWith(model, "gpt-5");
}

// In the chat dialects these models get no temperature member at all.
bool IsSearchModel(std::string_view model) {
    return StartsWith(model, "gpt-4o-mini-search") || StartsWith(model, "gpt-4o-search");
}

bool IsResponsesUrl(std::string_view url) {
    return EndsWith(url, "/v1/responses");
}
bool IsMessagesUrl(std::string_view url) {
    return EndsWith(url, "/v1/messages");
}
bool IsNativeChatUrl(std::string_view url) {
    return EndsWith(url, "/api/chat");
}
// "/chat/completions" also ends in "/completions", so it is excluded here; ChooseChatDialect tests
// this last of the four endings.
bool IsLegacyCompletionsUrl(std::string_view url) {
    return EndsWith(url, "/completions") && !EndsWith(url, "/chat/completions");
}

enum class AttachmentKind { None, WebAddress, File };

// A web address keeps its text unescaped until AttachmentMessage escapes it; a file holds Base64.
// mediaType views a string literal, either from PictureMediaType or "image/png", so it never
// dangles.
struct Attachment {
    AttachmentKind kind = AttachmentKind::None;
    std::string data;           // the address as typed, or the file's Base64
    std::string_view mediaType; // of a file
};

bool IsWebAddress(std::string_view attachment) {
    return StartsWith(AsciiLower(attachment), "http");
}

// Tried in order: web address, then an existing file. An empty text or a path that names no file
// gives kind None, and the turn goes as a plain user message. A read failure of an existing file
// propagates out of BuildChatRequest.
Attachment ResolveAttachment(const std::string& text) {
    if (IsWebAddress(text))
        return {AttachmentKind::WebAddress, text, {}};
    if (!text.empty()) {
        const auto path = Utf8ToPath(text);
        if (FileExists(path)) {
            const std::string bytes = ReadFileBytes(path);
            // Other files (audio, BMP) keep the type they always had: a provider that reads them
            // says so itself.
            std::string_view type = PictureMediaType(bytes);
            return {AttachmentKind::File, Base64Encode(bytes), type.empty() ? "image/png" : type};
        }
    }
    return {};
}

std::string AttachmentMessage(const Attachment& attachment, std::string_view prompt, ChatDialect dialect) {
    const bool isFile = attachment.kind == AttachmentKind::File;
    // Base64 needs no escaping; a typed web address does. Only a file gets a data URL prefix, such
    // as "data:image/jpeg;base64," in front of the Base64.
    const std::string data = isFile ? attachment.data : JsonEscape(attachment.data);
    const std::string dataUrlPrefix = isFile ? Concat({"data:", attachment.mediaType, ";base64,"}) : "";
    // The prompt goes in without escaping because ChatRequestInput carries it already escaped;
    // each case writes the one user message in its dialect's shape.
    switch (dialect) {
    case ChatDialect::Responses:
        return Concat({R"({"role":"user", "content":[{"type":"input_text", "text":")", prompt,
                       R"("}, {"type":"input_image", "image_url":")", dataUrlPrefix, data,
                       R"(", "detail":"auto"}]})"});
    case ChatDialect::Messages:
        if (isFile) {
            // The messages dialect puts the picture block before the text and names the media type
            // in its own member instead of a data URL.
            return Concat({R"({"role":"user", "content":[{"type":"image", "source":{"type":"base64", )"
                           R"("media_type":")",
                           attachment.mediaType, R"(", "data":")", data, R"("}}, {"type":"text", "text":")",
                           prompt, R"("}]})"});
        }
        return Concat({R"({"role":"user", "content":[{"type":"image", "source":{"type":"url", "url":")", data,
                       R"("}}, {"type":"text", "text":")", prompt, R"("}]})"});
    case ChatDialect::NativeChat:
        // Pictures travel inline only; CheckChatInput refuses a web address before this.
        return Concat({R"({"role":"user", "content":")", prompt, R"(", "images":[")", data, R"("]})"});
    // Only the chat completions dialect reaches this shape, since the legacy branch of
    // BuildChatRequest builds no message.
    default:
        return Concat({R"({"role":"user", "content":[{"type":"text", "text":")", prompt,
                       R"("}, {"type":"image_url", "image_url":{"url":")", dataUrlPrefix, data, R"("}}]})"});
    }
}

// These spellings, spaces included, are the only ones SystemText and WithoutSystemRole recognise,
// so they must match how messages are built below.
constexpr std::string_view kSystemMessageStart = R"({"role": "system", )";
constexpr std::string_view kSystemMessagePrefix = R"({"role": "system", "content": ")";
constexpr std::string_view kMessageEnd = R"("})";

std::string UserMessage(std::string_view prompt) {
    return Concat({R"({"role": "user", "content": ")", prompt, kMessageEnd});
}

// The escaped behaviour text of a stored system message.
std::string_view SystemText(std::string_view systemMessage) {
    // The size test refuses a text where prefix and suffix overlap: {"role": "system", "content":
    // "} both starts with the prefix and ends with "}. Any mismatch gives an empty text, so
    // "system" then goes out empty. The result views the argument's storage.
    if (!systemMessage.starts_with(kSystemMessagePrefix) || !systemMessage.ends_with(kMessageEnd) ||
        systemMessage.size() < kSystemMessagePrefix.size() + kMessageEnd.size())
        return {};
    systemMessage.remove_prefix(kSystemMessagePrefix.size());
    systemMessage.remove_suffix(kMessageEnd.size());
    return systemMessage;
}

// The message list for the messages endpoint, which has no system role: a behaviour message kept in
// the conversation becomes the user turn it was sent as (the text travels as "system" besides), so
// the turns stay as the model answered them. Splits at the commas between the objects, outside
// strings.
std::string WithoutSystemRole(std::string_view list) {
    std::string out;
    out.reserve(list.size());
    const auto appendMessage = [&out](std::string_view message) {
        if (message.starts_with(kSystemMessageStart)) {
            out += R"({"role": "user", )";
            message.remove_prefix(kSystemMessageStart.size());
        }
        out += message;
    };
    // Depth counts braces and brackets, so commas inside an attachment's content array or inside
    // an object never split.
    int depth = 0;
    bool inString = false;
    size_t start = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 0) {
            appendMessage(list.substr(start, i - start));
            out += ',';
            start = i + 1;
        }
    }
    // The piece after the last top-level comma; an empty list yields an empty result.
    appendMessage(list.substr(start));
    return out;
}

// The temperature the body carries: empty when it carries none, nullopt when the typed text is no
// number. A text that stands in the body as a valid JSON number goes as typed.
std::optional<std::string> BodyTemperature(const ChatRequestInput& input, ChatDialect dialect) {
    const bool chat = dialect != ChatDialect::LegacyCompletions;
    if (dialect == ChatDialect::Responses || (chat && IsSearchModel(input.model)))
        return std::string();
    if (chat && IsReasoningFamily(input.model))
        return std::string("1");
    const std::string_view typed = input.temperature;
    if (TrimView(typed).empty())
        return std::string();
    std::string literal = JsonNumberLiteral(typed);
    if (literal.empty())
        return std::nullopt;
    // Typed text is kept, surrounding spaces included, when its trimmed form already is the
    // literal: " 0.7 " goes as " 0.7 ". The spaces are plain JSON whitespace.
    if (literal == TrimView(typed))
        return std::string(typed);
    return literal;
}

// The token limit as the body carries it: an integer as typed; any other text as the API Settings
// page would store it.
std::string BodyMaxTokens(std::string_view typed) {
    // " 256 " parses to 256, and "256" equals the trimmed text, so the typed text goes as is. Text
    // that does not parse goes as kDefaultMaxTokens, and text that parses but is written otherwise
    // goes in its canonical form.
    const std::string_view trimmed = TrimView(typed);
    const std::optional<int32_t> value = ParseDecimalInt32(trimmed);
    if (!value)
        return std::to_string(kDefaultMaxTokens);
    std::string canonical = std::to_string(*value);
    return canonical == trimmed ? std::string(typed) : canonical;
}

// The responses endpoint refuses a smaller "max_output_tokens".
constexpr int32_t kResponsesMinTokens = 16;

// long can be narrower than int64_t, so negative times become 0 and large ones LONG_MAX before
// reaching HttpClient.
long ClampMs(int64_t ms) {
    return static_cast<long>(std::clamp<int64_t>(ms, 0, LONG_MAX));
}

} // namespace

std::string JsonEscape(std::string_view text) {
    std::string out;
    // The extra eighth plus 16 leaves room for escapes, so short texts with a few quotes or line
    // feeds need no second allocation.
    out.reserve(text.size() + text.size() / 8 + 16);
    AppendJsonEscaped(out, text);
    return out;
}

void ConversationEkle(std::string& conversation, std::string_view message) {
    // The first message goes in alone, so the list never starts with a comma.
    if (conversation.empty()) {
        conversation.assign(message);
        return;
    }
    // Doubling growth keeps a long chat's appends linear overall.
    const size_t needed = conversation.size() + 1 + message.size();
    if (needed > conversation.capacity())
        conversation.reserve(std::max(needed, conversation.capacity() * 2));
    conversation += ',';
    conversation.append(message);
}

std::string FileToBase64(const std::filesystem::path& path) {
    return Base64Encode(ReadFileBytes(path));
}

// Any URL matching none of the four endings, "/chat/completions" included, gets the chat
// completions dialect.
ChatDialect ChooseChatDialect(std::string_view apiUrl) {
    if (IsNativeChatUrl(apiUrl))
        return ChatDialect::NativeChat;
    if (IsMessagesUrl(apiUrl))
        return ChatDialect::Messages;
    if (IsResponsesUrl(apiUrl))
        return ChatDialect::Responses;
    if (IsLegacyCompletionsUrl(apiUrl))
        return ChatDialect::LegacyCompletions;
    return ChatDialect::ChatCompletions;
}

std::string_view PictureMediaType(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (bytes.starts_with("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return "image/gif";
    // The size test guarantees substr(8, 4) reads four bytes within the text.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "image/webp";
    return {};
}

// Checks run in order and the first failure wins. The temperature comes from the same
// BodyTemperature the body uses, so a reasoning model's "1" or a search model's omitted value
// never fails.
ChatInputProblem CheckChatInput(const ChatRequestInput& input, const ChatRequestContext& context) {
    const ChatDialect dialect = ChooseChatDialect(context.apiUrl);
    const std::optional<std::string> temperature = BodyTemperature(input, dialect);
    if (!temperature)
        return {ChatInputField::Temperature, std::string(kTemperatureNotANumber)};
    // The range holds for the number the body carries ("07" goes as 7); the native chat endpoint
    // takes any.
    if (!temperature->empty() && dialect != ChatDialect::NativeChat) {
        double value = 0; // from_chars: the user's locale has no say in a JSON number
        std::from_chars(temperature->data(), temperature->data() + temperature->size(), value);
        const bool messages = dialect == ChatDialect::Messages;
        // Written as a negated range so that any value outside 0 to the bound is refused; for
        // messages the bound is 1, for the others 2, so 1.5 passes chat completions but not
        // messages.
        if (!(value >= 0 && value <= (messages ? 1.0 : 2.0)))
            return {ChatInputField::Temperature,
                    std::string(messages ? kTemperatureFrom0To1 : kTemperatureFrom0To2)};
    }
    if (dialect == ChatDialect::Responses) {
        // The limit is judged as BodyMaxTokens writes it: "8" gives 8 and is refused, while "abc"
        // becomes the default limit and is judged as that.
        const std::optional<int32_t> limit = ParseDecimalInt32(TrimView(BodyMaxTokens(input.maxTokens)));
        if (limit && *limit < kResponsesMinTokens)
            return {ChatInputField::MaxTokens, std::string(kResponsesMaxTokens)};
    }
    // A behaviour send ignores the attachment, so only other sends are refused for a web address
    // here.
    if (dialect == ChatDialect::NativeChat && !context.setBehavior && IsWebAddress(context.attachment))
        return {ChatInputField::Attachment, std::string(kNativeChatPictureUrl)};
    return {};
}

ChatRequest BuildChatRequest(const ChatRequestInput& input, const ChatRequestContext& context,
                             ChatState state) {
    // Checked again so a direct caller cannot build a refused body; the dereference of
    // BodyTemperature below depends on this check having passed.
    if (const ChatInputProblem problem = CheckChatInput(input, context); !problem.Ok())
        throw Error(problem.message);
    ChatRequest request;
    const std::string& url = context.apiUrl;
    const ChatDialect dialect = ChooseChatDialect(url);
    const std::string model = JsonEscape(input.model);
    const std::string& prompt = input.prompt;
    const std::string temperature = *BodyTemperature(input, dialect);
    const std::string maxTokens = BodyMaxTokens(input.maxTokens);

    const Attachment attachment = ResolveAttachment(context.attachment);

    // The legacy body carries only this prompt, with no message list, attachment or behaviour. The
    // user message still enters a kept conversation, so ConversationAddAnswer's assistant turn
    // follows its question.
    if (dialect == ChatDialect::LegacyCompletions) {
        // The prompt travels alone; in a kept conversation it still precedes its answer.
        if (context.maintainConversation)
            ConversationEkle(state.Conversation.Edit(), UserMessage(prompt));
        if (temperature.empty()) {
            request.body = Concat({R"({"model": ")", model, R"(",)", R"("prompt": ")", prompt, R"(",)",
                                   R"("max_tokens": )", maxTokens, "}"});
        } else {
            request.body =
                Concat({R"({"model": ")", model, R"(",)", R"("prompt": ")", prompt, R"(",)",
                        R"("max_tokens": )", maxTokens, ", ", R"("temperature": )", temperature, "}"});
        }
    } else {
        const bool messages = dialect == ChatDialect::Messages;
        std::string message;
        bool behaviourInFront = false;
        // The behaviour text is stored in the state and sent as this turn's message; any
        // attachment is ignored.
        if (context.setBehavior) {
            state.SystemMessage = Concat({kSystemMessagePrefix, prompt, kMessageEnd});
            message = state.SystemMessage;
        } else if (attachment.kind == AttachmentKind::None) {
            // In a kept conversation the behaviour message entered the conversation when it was
            // set, so it is not repeated; otherwise it goes in front of every prompt.
            if (state.SystemMessage.empty() || context.maintainConversation) {
                message = UserMessage(prompt);
            } else if (messages) {
                // The messages endpoint carries the behaviour text on its own member instead.
                message = UserMessage(prompt);
                behaviourInFront = true;
            } else {
                message = Concat({state.SystemMessage, ",", UserMessage(prompt)});
            }
        } else {
            message = AttachmentMessage(attachment, prompt, dialect);
        }

        std::string_view tokenField = "max_tokens";
        if (dialect == ChatDialect::Responses)
            tokenField = "max_output_tokens";
        else if (IsReasoningFamily(input.model))
            tokenField = "max_completion_tokens";

        std::string_view list = message;
        // With a kept conversation and no attachment the whole conversation, this turn included,
        // becomes the message list.
        if (context.maintainConversation && context.attachment.empty()) {
            ConversationEkle(state.Conversation.Edit(), message);
            list = state.Conversation.str();
        } else if (context.maintainConversation) {
            // A turn with an attachment goes alone, but its words enter the conversation (without the
            // picture), so that its answer follows its question and the turns keep alternating.
            const bool picture = attachment.kind != AttachmentKind::None && !context.setBehavior;
            // A behaviour send keeps its system message here even when an attachment was typed,
            // since no picture was sent.
            ConversationEkle(state.Conversation.Edit(), picture ? UserMessage(prompt) : message);
        }
        std::string system;
        std::string anthropicList;
        // Where the other dialects send a behaviour message, the messages endpoint gets its text as
        // "system"; a body they would send without one stays as it was.
        if (messages && (behaviourInFront || list.find(kSystemMessageStart) != std::string_view::npos)) {
            system = Concat({R"("system": ")", SystemText(state.SystemMessage), R"(", )"});
            anthropicList = WithoutSystemRole(list);
            list = anthropicList;
        }

        if (dialect == ChatDialect::Responses) {
            // The responses body never has a temperature or a "system" member; its list goes under
            // "input".
            request.body = Concat({R"({"model": ")", model, R"(", ")", tokenField, R"(": )", maxTokens,
                                   R"(, "input": [)", list, "]}"});
        } else if (dialect == ChatDialect::NativeChat) {
            // The native endpoint reads the sampling settings from "options" only; at the top level
            // it ignores them.
            request.body = Concat({R"({"model": ")", model, R"(", "messages": [)", list,
                                   R"(], "options": {"num_predict": )", maxTokens,
                                   temperature.empty() ? "" : R"(, "temperature": )", temperature, "}}"});
        } else if (temperature.empty()) {
            // The system text, when present, ends with ", " so it sits between the limit and
            // "messages".
            request.body = Concat({R"({"model": ")", model, R"(", ")", tokenField, R"(": )", maxTokens, ", ",
                                   system, R"("messages": [)", list, "]}"});
        } else {
            request.body =
                Concat({R"({"model": ")", model, R"(", ")", tokenField, R"(": )", maxTokens,
                        R"(, "temperature": )", temperature, ", ", system, R"("messages": [)", list, "]}"});
        }
    }

    // pop_back relies on every body above ending in its closing brace. Only chat and legacy
    // completions get "include_usage", so their streamed answers still bring token counts.
    if (context.stream) {
        request.stream = true;
        // The native chat endpoint streams unless told otherwise; its body stays as it is.
        if (dialect != ChatDialect::NativeChat) {
            const bool usageOption =
                dialect == ChatDialect::ChatCompletions || dialect == ChatDialect::LegacyCompletions;
            request.body.pop_back(); // the closing brace
            request.body += usageOption ? R"(, "stream": true, "stream_options": {"include_usage": true}})"
                                        : R"(, "stream": true})";
        }
    }

    request.url = url;
    // Headers follow the host, not the dialect: a messages URL on any host that IsAnthropicHost
    // does not recognise gets a Bearer token.
    if (IsAnthropicHost(url, context.hosts)) {
        request.headers.push_back({"x-api-key", input.apiKey});
        request.headers.push_back({"anthropic-version", std::string(kAnthropicVersion)});
    } else {
        request.headers.push_back({"Authorization", "Bearer " + input.apiKey});
    }
    request.headers.push_back({"Content-Type", "application/json"});
    // Multiplying in int64_t keeps a large int32_t seconds value from overflowing.
    request.connectTimeoutMs = int64_t{context.connectionTimeoutSeconds} * 1000;
    request.responseTimeoutMs = int64_t{context.responseTimeoutSeconds} * 1000;
    request.dialect = dialect;
    // The state now holds this turn's message; ChatExchange keeps the state as it was before
    // separately.
    request.state = std::move(state);
    return request;
}

HttpResponse PostChatRequest(const ChatRequest& request, const std::filesystem::path& caFile,
                             const std::atomic<bool>* cancel, HttpClient::BodyObserver observer) {
    HttpClient client(ClampMs(request.connectTimeoutMs), ClampMs(request.responseTimeoutMs));
    client.SetCancelFlag(cancel);
    // An empty path leaves the client's default trust anchors in place.
    if (!caFile.empty())
        client.SetCaFile(caFile);
    if (observer)
        client.SetBodyObserver(std::move(observer));
    return client.PostText(request.url, request.headers, request.body);
}

void ConversationAddAnswer(ChatState& state, const ChatAnswer& answer, bool maintainConversation) {
    // Only an answered exchange enters, so error documents, unread 200 bodies and empty answers
    // never go back to the provider.
    if (!answer.Answered() || !maintainConversation)
        return;
    // Escaped straight into the conversation: an answer of megabytes is not held twice more on the way.
    constexpr std::string_view kStart = R"({"role": "assistant", "content": ")";
    const std::string& text = answer.response.FResponse;
    std::string& conversation = state.Conversation.Edit();
    // JsonStringSize gives the escaped length ahead of time, so one reserve covers the comma, the
    // prefix, the escaped text and the closing quote and brace.
    const size_t needed = conversation.size() + 1 + kStart.size() + JsonStringSize(text) + 2;
    if (needed > conversation.capacity())
        conversation.reserve(std::max(needed, conversation.capacity() * 2));
    if (!conversation.empty())
        conversation += ',';
    conversation += kStart;
    AppendJsonEscaped(conversation, text);
    conversation += R"("})";
}

// BuildChatRequest receives state as a copy, since m_request is declared and built before
// m_before. The later move into m_before therefore still sees the untouched state.
ChatExchange::ChatExchange(const ChatRequestInput& input, const ChatRequestContext& context, ChatState state)
    : m_request(BuildChatRequest(input, context, state)), m_before(std::move(state)),
      m_caFile(context.caFile), m_showRawJson(context.showRawJson) {}

ChatAnswer ChatExchange::Send(const std::atomic<bool>* cancel, const ChatStreamSink& sink) const {
    if (m_request.stream)
        return SendStreamed(cancel, sink);
    // A request that does not stream goes through ReadChatExchange; the sink is not used.
    return ReadChatExchange(PostChatRequest(m_request, m_caFile, cancel), m_showRawJson, m_request.dialect);
}

// Finish does not add the answer to the conversation; callers do that with ConversationAddAnswer
// on the result.
ChatResult ChatExchange::Finish(ChatAnswer answer, bool cancelled) && {
    ChatResult result;
    static_cast<ChatAnswer&>(result) = std::move(answer);
    if (cancelled) {
        // What a stream brought before Stop is the user's to keep; anything else is a cancel.
        if (m_request.stream && result.status == 200 && !result.response.FResponse.empty()) {
            result.stopped = true;
            result.failure.clear();
        } else {
            result.failure = kRequestCancelledText;
        }
    }
    // An unanswered result returns the state from before the build, so its user message never
    // stays in the conversation.
    result.state = result.Answered() ? std::move(m_request.state) : std::move(m_before);
    return result;
}

ChatResult SendChatRequest(const ChatRequestInput& input, const ChatRequestContext& context, ChatState state,
                           const std::atomic<bool>* cancel) {
    // Checked first so a refused input comes back as a failure with the state unchanged, instead
    // of the throw BuildChatRequest would raise.
    if (ChatInputProblem problem = CheckChatInput(input, context); !problem.Ok()) {
        ChatResult result;
        result.failure = std::move(problem.message);
        result.state = std::move(state);
        return result;
    }
    ChatExchange exchange(input, context, std::move(state));
    ChatAnswer answer = exchange.Send(cancel);
    // The cancel flag is read after Send returns, so a cancel raised at any point during the
    // exchange counts.
    return std::move(exchange).Finish(std::move(answer), cancel != nullptr && cancel->load());
}

} // namespace askwell
