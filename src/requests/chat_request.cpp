#include "requests/chat_request.h"

#include "platform/base64.h"
#include "platform/file_util.h"
#include "platform/text_util.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <utility>

namespace askwell {

namespace {

constexpr std::string_view kAnthropicVersion = "2023-06-01";

// One allocation per piece of body, whatever the number of fragments.
void AppendAll(std::string& out, std::initializer_list<std::string_view> parts) {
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

bool IsReasoningFamily(std::string_view model) {
    return StartsWith(model, "o1") || StartsWith(model, "o3") || StartsWith(model, "o4") ||
           StartsWith(model, "gpt-5");
}

bool IsSearchModel(std::string_view model) {
    return StartsWith(model, "gpt-4o-mini-search") || StartsWith(model, "gpt-4o-search");
}

bool IsLegacyCompletions(std::string_view model) {
    return EndsWith(model, "-instruct");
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

enum class AttachmentKind { None, WebAddress, File };

struct Attachment {
    AttachmentKind kind = AttachmentKind::None;
    std::string data; // the address as typed, or the file's Base64
};

Attachment ResolveAttachment(const std::string& text) {
    if (StartsWith(AsciiLower(text), "http"))
        return {AttachmentKind::WebAddress, text};
    if (!text.empty()) {
        const auto path = Utf8ToPath(text);
        if (FileExists(path))
            return {AttachmentKind::File, FileToBase64(path)};
    }
    return {};
}

std::string AttachmentMessage(const Attachment& attachment, std::string_view prompt, std::string_view url) {
    const bool isFile = attachment.kind == AttachmentKind::File;
    const std::string_view data = attachment.data;
    if (IsResponsesUrl(url)) {
        return Concat({R"({"role":"user", "content":[{"type":"input_text", "text":")", prompt,
                       R"("}, {"type":"input_image", "image_url":")", isFile ? "data:image/png;base64," : "",
                       data, R"("}]})"});
    }
    if (IsMessagesUrl(url)) {
        if (isFile) {
            return Concat({R"({"role":"user", "content":[{"type":"image", "source":{"type":"base64", )"
                           R"("media_type":"image/png", "data":")",
                           data, R"("}}, {"type":"text", "text":")", prompt, R"("}]})"});
        }
        return Concat({R"({"role":"user", "content":[{"type":"image", "source":{"image_url":")", data,
                       R"("}}, {"type":"text", "text":")", prompt, R"("}]})"});
    }
    return Concat({R"({"role":"user", "content":[{"type":"text", "text":")", prompt,
                   R"("}, {"type":"image_url", "image_url":{"url":")", isFile ? "data:image/png;base64," : "",
                   data, R"("}}]})"});
}

std::string UserMessage(std::string_view prompt) {
    return Concat({R"({"role": "user", "content": ")", prompt, R"("})"});
}

long ClampMs(int64_t ms) {
    return static_cast<long>(std::clamp<int64_t>(ms, 0, LONG_MAX));
}

} // namespace

std::string JsonEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 16);
    for (const char c : text) {
        switch (c) {
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void ConversationEkle(std::string& conversation, std::string_view message) {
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

ChatDialect ChooseChatDialect(std::string_view apiUrl, std::string_view model) {
    if (IsNativeChatUrl(apiUrl))
        return ChatDialect::NativeChat;
    if (IsMessagesUrl(apiUrl))
        return ChatDialect::Messages;
    if (IsResponsesUrl(apiUrl))
        return ChatDialect::Responses;
    if (IsLegacyCompletions(model))
        return ChatDialect::LegacyCompletions;
    return ChatDialect::ChatCompletions;
}

ChatRequest BuildChatRequest(const ChatRequestInput& input, const ChatRequestContext& context,
                             ChatState state) {
    ChatRequest request;
    const std::string& url = context.apiUrl;
    const std::string& model = input.model;
    const std::string& prompt = input.prompt;
    std::string temperature = input.temperature;

    const Attachment attachment = ResolveAttachment(context.attachment);

    if (IsLegacyCompletions(model)) {
        if (Trim(temperature).empty()) {
            request.body = Concat({R"({"model": ")", model, R"(",)", R"("prompt": ")", prompt, R"(",)",
                                   R"("max_tokens": )", input.maxTokens, "}"});
        } else {
            request.body =
                Concat({R"({"model": ")", model, R"(",)", R"("prompt": ")", prompt, R"(",)",
                        R"("max_tokens": )", input.maxTokens, ", ", R"("temperature": )", temperature, "}"});
        }
    } else {
        std::string message;
        if (context.setBehavior) {
            state.SystemMessage = Concat({R"({"role": "system", "content": ")", prompt, R"("})"});
            message = state.SystemMessage;
        } else if (attachment.kind == AttachmentKind::None) {
            if (state.SystemMessage.empty() || context.maintainConversation)
                message = UserMessage(prompt);
            else
                message = Concat({state.SystemMessage, ",", UserMessage(prompt)});
        } else {
            request.messagesUrlNoticeDue =
                attachment.kind == AttachmentKind::WebAddress && IsMessagesUrl(url);
            message = AttachmentMessage(attachment, prompt, url);
        }

        std::string_view tokenField = "max_tokens";
        if (IsResponsesUrl(url)) {
            tokenField = "max_output_tokens";
        } else if (IsReasoningFamily(model)) {
            tokenField = "max_completion_tokens";
            temperature = "1";
        }

        std::string_view list = message;
        if (context.maintainConversation && context.attachment.empty()) {
            ConversationEkle(state.Conversation, message);
            list = state.Conversation;
        }

        if (IsResponsesUrl(url)) {
            request.body = Concat({R"({"model": ")", model, R"(", ")", tokenField, R"(": )", input.maxTokens,
                                   R"(, "input": [)", list, "]}"});
        } else if (IsSearchModel(model) || Trim(temperature).empty()) {
            request.body = Concat({R"({"model": ")", model, R"(", ")", tokenField, R"(": )", input.maxTokens,
                                   R"(, "messages": [)", list, "]}"});
        } else {
            request.body = Concat({R"({"model": ")", model, R"(", ")", tokenField, R"(": )", input.maxTokens,
                                   R"(, "temperature": )", temperature, R"(, "messages": [)", list, "]}"});
        }
    }

    request.url = url;
    if (IsAnthropicHost(url, context.hosts)) {
        request.headers.push_back({"x-api-key", input.apiKey});
        request.headers.push_back({"anthropic-version", std::string(kAnthropicVersion)});
    } else {
        request.headers.push_back({"Authorization", "Bearer " + input.apiKey});
    }
    request.headers.push_back({"Content-Type", "application/json"});
    request.connectTimeoutMs = int64_t{context.connectionTimeoutSeconds} * 1000;
    request.responseTimeoutMs = int64_t{context.responseTimeoutSeconds} * 1000;
    request.dialect = ChooseChatDialect(url, model);
    request.state = std::move(state);
    return request;
}

HttpResponse PostChatRequest(const ChatRequest& request, const std::filesystem::path& caFile,
                             const std::atomic<bool>* cancel) {
    HttpClient client(ClampMs(request.connectTimeoutMs), ClampMs(request.responseTimeoutMs));
    client.SetCancelFlag(cancel);
    if (!caFile.empty())
        client.SetCaFile(caFile);
    return client.PostText(request.url, request.headers, request.body);
}

ChatResult SendChatRequest(const ChatRequestInput& input, const ChatRequestContext& context, ChatState state,
                           const std::function<void(std::string_view notice)>& showNotice,
                           const std::atomic<bool>* cancel) {
    ChatRequest request = BuildChatRequest(input, context, state);
    if (request.messagesUrlNoticeDue && showNotice)
        showNotice(kMessagesUrlNotice);

    ChatResult result;
    const HttpResponse http = PostChatRequest(request, context.caFile, cancel);
    static_cast<ChatAnswer&>(result) = ReadChatExchange(http, context.showRawJson, request.dialect);
    result.state = result.Answered() ? std::move(request.state) : std::move(state);
    return result;
}

} // namespace askwell
