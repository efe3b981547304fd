#include "requests/chat_request.h"

#include "platform/base64.h"
#include "platform/file_util.h"
#include "platform/text_util.h"
#include "requests/json_reader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <initializer_list>
#include <stdexcept>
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

// Thrown inside ReadChatAnswer only: an answer that lacks what its dialect needs.
class ReadFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a dialect shows of an answer, gathered in one walk over it: the facts each step of the old
// walk over a parsed document asked for, and the texts it would show. A repeated member name
// starts its facts afresh, as the last of them is the one a parsed document keeps. Every text
// is a value as shown: a string's content, nothing for null, the JSON text of anything else.
class ChatAnswerReader : public AnswerReader {
public:
    explicit ChatAnswerReader(ChatDialect dialect)
        : AnswerReader({"usage", ShownMember(dialect)}), m_dialect(dialect) {}

    // The text of "choices"[0] ("message" "content", or "text"); throws ReadFailure for a missing step.
    std::string TakeChoiceText() {
        if (!m_choices.seen)
            throw ReadFailure("Member \"choices\" not found");
        if (m_choices.kind != JsonKind::Array)
            throw ReadFailure("Member \"choices\" is not an array");
        if (!m_firstChoice.seen)
            throw ReadFailure("Array \"choices\" is empty");
        if (m_dialect == ChatDialect::LegacyCompletions) {
            if (!m_firstChoice.Is(JsonKind::Object) || !m_textSeen)
                throw ReadFailure("Member \"text\" not found");
        } else {
            if (!m_firstChoice.Is(JsonKind::Object) || !m_message.seen)
                throw ReadFailure("Member \"message\" not found");
            if (!m_message.Is(JsonKind::Object) || !m_textSeen)
                throw ReadFailure("Member \"content\" not found");
        }
        return std::move(m_text);
    }

    // The first "message" item of "output"; the whole body when the walk cannot be made.
    std::string TakeResponsesText(std::string_view body) {
        if (!m_output.Is(JsonKind::Array))
            return std::string(body);
        if (!m_messageFound)
            return {};
        return m_messageHasText ? std::move(m_text) : std::string(body);
    }

    // The text blocks, joined; empty unless "content" is an array.
    std::string TakeContentBlocksText() {
        return m_blocks.Is(JsonKind::Array) ? std::move(m_text) : std::string();
    }

    // The first count that is missing ends the reading; the ones before it stay.
    void TakeTokenCounts(TOpenAIResponse& response) {
        if (!m_usage.Is(JsonKind::Object))
            return;
        std::string* const fields[] = {&response.FPromptTokens, &response.FCompletionTokens,
                                       &response.FTotalTokens};
        for (size_t i = 0; i < kCountNames.size(); ++i) {
            if (!m_counts[i].seen)
                return;
            *fields[i] = std::move(m_counts[i].text);
        }
    }

private:
    // The member the dialect's text comes from.
    static const char* ShownMember(ChatDialect dialect) {
        switch (dialect) {
        case ChatDialect::Responses:
            return "output";
        case ChatDialect::Messages:
            return "content";
        case ChatDialect::ChatCompletions:
        case ChatDialect::LegacyCompletions:
            return "choices";
        case ChatDialect::NativeChat:
            break;
        }
        return "usage"; // the lines are scanned for the text
    }

    static constexpr std::array<const char*, 3> kCountNames = {"prompt_tokens", "completion_tokens",
                                                               "total_tokens"};

    struct Count {
        bool seen = false;
        std::string text;
    };

    void Reset() override {
        m_choices = m_firstChoice = m_message = m_output = m_blocks = m_usage = {};
        m_textSeen = m_messageFound = m_messageHasText = false;
        Forget(m_text);
        m_item = {};
        Forget(m_itemText);
        Forget(m_counts);
    }

    void OnValue(JsonKind kind) override {
        if (At({"usage"})) {
            m_usage = {true, kind};
            Forget(m_counts);
            return;
        }
        for (size_t i = 0; i < kCountNames.size(); ++i) {
            if (At({"usage", kCountNames[i]})) {
                m_counts[i].seen = true;
                Capture(m_counts[i].text);
                return;
            }
        }
        switch (m_dialect) {
        case ChatDialect::ChatCompletions:
        case ChatDialect::LegacyCompletions:
            ChoiceValue(kind);
            break;
        case ChatDialect::Responses:
            OutputValue(kind);
            break;
        case ChatDialect::Messages:
            BlockValue(kind);
            break;
        case ChatDialect::NativeChat:
            break; // its text is scanned from the lines
        }
    }

    void OnEnd(JsonKind kind) override {
        if (m_dialect == ChatDialect::Responses && kind == JsonKind::Object && At({"output", kEachElement})) {
            if (!m_messageFound && m_item.isMessage) {
                m_messageFound = true;
                m_messageHasText = m_item.content.Is(JsonKind::Array) &&
                                   m_item.firstPart.Is(JsonKind::Object) && m_item.textSeen;
                m_text = std::move(m_itemText);
            }
            Forget(m_itemText);
        } else if (m_dialect == ChatDialect::Messages && kind == JsonKind::Object &&
                   At({"content", kEachElement})) {
            if (m_item.isText && m_item.textSeen)
                JoinBlock();
            Forget(m_itemText);
        }
    }

    void ChoiceValue(JsonKind kind) {
        if (At({"choices"})) {
            m_choices = {true, kind};
            m_firstChoice = {};
            m_message = {};
            m_textSeen = false;
            Forget(m_text);
        } else if (At({"choices", 0})) {
            m_firstChoice = {true, kind};
            m_message = {};
            m_textSeen = false;
            Forget(m_text);
        } else if (m_dialect == ChatDialect::LegacyCompletions) {
            if (At({"choices", 0, "text"}))
                CaptureText();
        } else if (At({"choices", 0, "message"})) {
            m_message = {true, kind};
            m_textSeen = false;
            Forget(m_text);
        } else if (At({"choices", 0, "message", "content"})) {
            CaptureText();
        }
    }

    void CaptureText() {
        m_textSeen = true;
        Capture(m_text);
    }

    void OutputValue(JsonKind kind) {
        if (At({"output"})) {
            m_output = {true, kind};
            m_messageFound = m_messageHasText = false;
            Forget(m_text);
            return;
        }
        if (m_messageFound)
            return;
        if (At({"output", kEachElement})) {
            m_item = {};
            Forget(m_itemText);
        } else if (At({"output", kEachElement, "type"})) {
            m_item.isMessage = kind == JsonKind::String && StringValue() == "message";
        } else if (At({"output", kEachElement, "content"})) {
            m_item.content = {true, kind};
            m_item.firstPart = {};
            m_item.textSeen = false;
            Forget(m_itemText);
        } else if (At({"output", kEachElement, "content", 0})) {
            m_item.firstPart = {true, kind};
            m_item.textSeen = false;
            Forget(m_itemText);
        } else if (At({"output", kEachElement, "content", 0, "text"})) {
            m_item.textSeen = true;
            Capture(m_itemText);
        }
    }

    void BlockValue(JsonKind kind) {
        if (At({"content"})) {
            m_blocks = {true, kind};
            Forget(m_text);
        } else if (At({"content", kEachElement})) {
            m_item = {};
            Forget(m_itemText);
        } else if (At({"content", kEachElement, "type"})) {
            // Only the string "text" shows as "text"; any other value shows otherwise.
            m_item.isText = kind == JsonKind::String && StringValue() == "text";
        } else if (At({"content", kEachElement, "text"})) {
            m_item.textSeen = true;
            Capture(m_itemText);
        }
    }

    void JoinBlock() {
        if (m_text.empty())
            m_text = std::move(m_itemText);
        else
            m_text += m_itemText;
    }

    // An element of "output" or of "content" while it is read.
    struct Item {
        bool isMessage = false; // "type" is "message"
        bool isText = false;    // "type" is "text"
        SeenValue content;
        SeenValue firstPart;
        bool textSeen = false;
    };

    const ChatDialect m_dialect;
    SeenValue m_choices, m_firstChoice, m_message;
    SeenValue m_output;
    bool m_messageFound = false;
    bool m_messageHasText = false;
    SeenValue m_blocks;
    Item m_item;
    std::string m_itemText;
    bool m_textSeen = false;
    std::string m_text; // what the dialect shows
    SeenValue m_usage;
    std::array<Count, 3> m_counts;
};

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

std::string ExtractContentBlocksText(std::string_view raw) {
    ChatAnswerReader reader(ChatDialect::Messages);
    if (reader.Read(raw) != AnswerStatus::Read || reader.RootKind() != JsonKind::Object)
        return {};
    return reader.TakeContentBlocksText();
}

std::string ExtractStreamedContent(std::string_view raw) {
    static constexpr std::string_view kKey = "\"content\":\"";
    std::string joined;
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t end = raw.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = raw.size();
        const std::string_view line = raw.substr(pos, end - pos);
        if (const size_t key = line.find(kKey); key != std::string_view::npos) {
            const size_t start = key + kKey.size();
            const size_t quote = line.find('"', start);
            if (quote != std::string_view::npos && quote > start)
                joined.append(line.substr(start, quote - start));
        }
        if (end == raw.size())
            break;
        pos = end + ((raw[end] == '\r' && end + 1 < raw.size() && raw[end + 1] == '\n') ? 2 : 1);
    }
    return ReplaceAll(joined, "\\n", "\r\n");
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

ChatAnswer ReadChatAnswer(long status, std::string_view body, bool showRawJson, ChatDialect dialect) {
    ChatAnswer answer;
    TOpenAIResponse& response = answer.response;
    if (status != 200 || showRawJson) {
        response.FResponse = Trim(body);
        return answer;
    }

    try {
        ChatAnswerReader reader(dialect);
        const AnswerStatus read = reader.Read(body);
        if (read == AnswerStatus::TooDeep)
            throw ReadFailure(std::string(kAnswerTooDeep));
        const bool parsed = read == AnswerStatus::Read;
        if (parsed && reader.RootKind() != JsonKind::Object)
            throw ReadFailure("The answer is not a JSON object");
        switch (dialect) {
        case ChatDialect::NativeChat:
            response.FResponse = ExtractStreamedContent(body);
            break;
        case ChatDialect::Messages:
            if (parsed)
                response.FResponse = reader.TakeContentBlocksText();
            break;
        case ChatDialect::Responses:
            response.FResponse = parsed ? reader.TakeResponsesText(body) : std::string(body);
            break;
        case ChatDialect::LegacyCompletions:
        case ChatDialect::ChatCompletions:
            if (!parsed) // a syntax error, or a number too large for a double
                throw ReadFailure(reader.SyntaxError());
            response.FResponse = reader.TakeChoiceText();
            break;
        }
        if (parsed)
            reader.TakeTokenCounts(response);
    } catch (const std::exception& e) {
        Forget(answer.response);
        answer.failure = e.what();
        return answer;
    }
    TrimInPlace(response.FResponse);
    return answer;
}

ChatResult SendChatRequest(const ChatRequestInput& input, const ChatRequestContext& context, ChatState state,
                           const std::function<void(std::string_view notice)>& showNotice,
                           const std::atomic<bool>* cancel) {
    ChatRequest request = BuildChatRequest(input, context, std::move(state));
    if (request.messagesUrlNoticeDue && showNotice)
        showNotice(kMessagesUrlNotice);

    ChatResult result;
    const HttpResponse http = PostChatRequest(request, context.caFile, cancel);
    result.state = std::move(request.state);
    result.status = http.status;
    if (http.Failed()) {
        result.failure = http.error;
        return result;
    }
    ChatAnswer answer = ReadChatAnswer(http.status, http.body, context.showRawJson, request.dialect);
    result.response = std::move(answer.response);
    result.failure = std::move(answer.failure);
    return result;
}

} // namespace askwell
