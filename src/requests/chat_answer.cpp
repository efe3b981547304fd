// Reading a chat answer in each dialect: the text shown, the token counts, or the failure's text.
#include "requests/chat_request.h"

#include "platform/text_util.h"
#include "requests/json_reader.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace askwell {

namespace {

// Thrown inside ReadChatAnswer only: an answer that lacks what its dialect needs.
class ReadFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a dialect shows of an answer, gathered in one walk over it: the facts that decide which
// failure text an answer gets, and the texts it shows. A repeated member name starts its facts
// afresh, as the last of them is the one that counts. Every text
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

} // namespace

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

} // namespace askwell
