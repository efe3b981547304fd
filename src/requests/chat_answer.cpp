// Reading a chat answer in each dialect: the text shown, the token counts, or the failure's text.
#include "requests/chat_request.h"

#include "platform/text_util.h"
#include "requests/json_reader.h"
#include "translation/translation.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace askwell {

namespace {

// Thrown inside ReadChatAnswer only: an answer that lacks what its dialect needs.
class ReadFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr std::string_view kNotAnObject = "The answer is not a JSON object";
constexpr std::string_view kErrorWithoutMessage = "The service reported an error without a message";

// Appends a piece of text; the first piece is taken over without a copy.
void Join(std::string& text, std::string& piece, std::string_view separator = {}) {
    if (text.empty()) {
        text = std::move(piece);
    } else if (!piece.empty()) {
        text += separator;
        text += piece;
    }
    Forget(piece);
}

// Files the provider's word for how an answer ended: one of `normal`, the token limit, or another.
void ClassifyEnd(ChatAnswer& answer, const std::string& reason, std::string_view tokenLimit,
                 std::initializer_list<std::string_view> normal) {
    answer.tokenLimit = false;
    answer.stopReason.clear();
    for (std::string_view ordinary : normal) {
        if (reason == ordinary)
            return;
    }
    if (reason == tokenLimit)
        answer.tokenLimit = true;
    else
        answer.stopReason = reason;
}

// What a dialect shows of an answer, gathered in one walk over it: the facts that decide which
// failure text an answer gets, and the texts it shows. A repeated member name starts its facts
// afresh, as the last of them is the one that counts. Every text
// is a value as shown: a string's content, nothing for null, the JSON text of anything else.
class ChatAnswerReader : public AnswerReader {
public:
    explicit ChatAnswerReader(ChatDialect dialect) : AnswerReader(ReadMembers(dialect)), m_dialect(dialect) {}

    // The text of "choices"[0] ("message" "content", or its "refusal" when no content came, or
    // "text"); throws ReadFailure for a missing step. A choice that says why it ended may lack its text.
    std::string TakeChoiceText() {
        if (!m_choices.seen)
            throw ReadFailure("Member \"choices\" not found");
        if (m_choices.kind != JsonKind::Array)
            throw ReadFailure("Member \"choices\" is not an array");
        if (!m_firstChoice.seen)
            throw ReadFailure("Array \"choices\" is empty");
        const bool ended = !m_end.empty();
        if (m_dialect == ChatDialect::LegacyCompletions) {
            if (!m_firstChoice.Is(JsonKind::Object) || (!m_textSeen && !ended))
                throw ReadFailure("Member \"text\" not found");
            return std::move(m_text);
        }
        if (!m_firstChoice.Is(JsonKind::Object) || !m_message.seen)
            throw ReadFailure("Member \"message\" not found");
        if (!m_message.Is(JsonKind::Object) || (!m_textSeen && !m_refusalSeen && !ended))
            throw ReadFailure("Member \"content\" not found");
        if (TrimView(m_text).empty() && !TrimView(m_refusal).empty())
            return std::move(m_refusal);
        return std::move(m_text);
    }

    // The text and refusal parts of every "message" item of "output", joined; the whole body when
    // the walk cannot be made.
    std::string TakeResponsesText(std::string_view body, bool& rawJson) {
        rawJson = !m_output.Is(JsonKind::Array) || (m_text.empty() && m_unwalkable);
        return rawJson ? std::string(body) : std::move(m_text);
    }

    // The text blocks, joined; empty unless "content" is an array.
    std::string TakeContentBlocksText() {
        return m_blocks.Is(JsonKind::Array) ? std::move(m_text) : std::string();
    }

    void TakeEnd(ChatAnswer& answer) const {
        // An incomplete response's reason says more than its status.
        const bool incomplete = m_dialect == ChatDialect::Responses && m_end == "incomplete";
        ReadEndReason(answer, m_dialect,
                      incomplete && !m_incompleteReason.empty() ? m_incompleteReason : m_end);
    }

    // A 200 answer that carries an "error" instead of anything to show, as gateways send them.
    bool ErrorInsteadOfAnswer() const {
        if (!m_errorSeen)
            return false;
        switch (m_dialect) {
        case ChatDialect::ChatCompletions:
        case ChatDialect::LegacyCompletions:
            return !m_choices.seen;
        case ChatDialect::Responses:
            return !m_output.Is(JsonKind::Array) || m_text.empty();
        case ChatDialect::Messages:
            return !m_blocks.Is(JsonKind::Array) || m_text.empty();
        case ChatDialect::NativeChat:
            break;
        }
        return false;
    }
    std::string TakeError() {
        return m_error.empty() ? std::string(kErrorWithoutMessage) : std::move(m_error);
    }

    // The first count that is missing ends the reading; the ones before it stay. The chat names
    // count in every dialect; the dialect's own names where they are absent.
    void TakeTokenCounts(TOpenAIResponse& response) {
        if (!m_usage.Is(JsonKind::Object))
            return;
        const bool own = !m_counts[0].seen && m_dialect != ChatDialect::ChatCompletions &&
                         m_dialect != ChatDialect::LegacyCompletions;
        std::array<Count, 3>& counts = own ? m_ownCounts : m_counts;
        // The messages dialect gives only the two parts.
        if (own && m_dialect == ChatDialect::Messages) {
            counts[2] = {counts[0].seen && counts[1].seen, SumOfCounts(counts[0].text, counts[1].text)};
            counts[2].seen = counts[2].seen && !counts[2].text.empty();
        }
        std::string* const fields[] = {&response.FPromptTokens, &response.FCompletionTokens,
                                       &response.FTotalTokens};
        for (size_t i = 0; i < counts.size(); ++i) {
            if (!counts[i].seen)
                return;
            *fields[i] = std::move(counts[i].text);
        }
    }

private:
    // The members the dialect's text and end come from.
    static std::vector<std::string_view> ReadMembers(ChatDialect dialect) {
        switch (dialect) {
        case ChatDialect::Responses:
            return {"usage", "output", "status", "incomplete_details", "error"};
        case ChatDialect::Messages:
            return {"usage", "content", "stop_reason", "error"};
        case ChatDialect::ChatCompletions:
        case ChatDialect::LegacyCompletions:
            return {"usage", "choices", "error"};
        case ChatDialect::NativeChat:
            break;
        }
        return {"usage"}; // read line by line instead
    }

    static constexpr std::array<const char*, 3> kCountNames = {"prompt_tokens", "completion_tokens",
                                                               "total_tokens"};
    static constexpr std::array<const char*, 3> kOwnCountNames = {"input_tokens", "output_tokens",
                                                                  "total_tokens"};

    struct Count {
        bool seen = false;
        std::string text;
    };

    void Reset() override {
        m_choices = m_firstChoice = m_message = m_output = m_blocks = m_usage = {};
        m_textSeen = m_refusalSeen = m_unwalkable = false;
        Forget(m_text);
        Forget(m_refusal);
        Forget(m_end);
        Forget(m_incompleteReason);
        m_item = {};
        m_part = {};
        Forget(m_itemText);
        Forget(m_partText);
        Forget(m_partRefusal);
        Forget(m_counts);
        Forget(m_ownCounts);
        m_errorSeen = false;
        Forget(m_error);
    }

    void OnValue(JsonKind kind) override {
        if (At({"usage"})) {
            m_usage = {true, kind};
            Forget(m_counts);
            Forget(m_ownCounts);
            return;
        }
        for (size_t i = 0; i < kCountNames.size(); ++i) {
            const bool chatName = At({"usage", kCountNames[i]});
            const bool ownName = At({"usage", kOwnCountNames[i]});
            if (!chatName && !ownName)
                continue;
            Count& count = chatName ? m_counts[i] : m_ownCounts[i];
            count.seen = true;
            Capture(count.text);
            if (chatName && ownName) // "total_tokens" in both sets
                m_ownCounts[i] = count;
            return;
        }
        if (At({"error"})) {
            // A null error is none; some servers send the message alone.
            m_errorSeen = kind != JsonKind::Null;
            Forget(m_error);
            if (kind == JsonKind::String)
                Capture(m_error);
            return;
        }
        if (At({"error", "message"})) {
            if (kind == JsonKind::String)
                Capture(m_error);
            return;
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
            break;
        }
    }

    void OnEnd(JsonKind kind) override {
        if (kind != JsonKind::Object)
            return;
        if (m_dialect == ChatDialect::Responses) {
            if (At({"output", kEachElement, "content", kEachElement}))
                EndPart();
            else if (At({"output", kEachElement}))
                EndItem();
        } else if (At({"choices", 0, "message", "content", kEachElement}) ||
                   (m_dialect == ChatDialect::Messages && At({"content", kEachElement}))) {
            if (m_item.isText && m_item.textSeen)
                Join(m_text, m_itemText);
            Forget(m_itemText);
        }
    }

    // Only a string says why an answer ended.
    void CaptureEnd(std::string& target, JsonKind kind) {
        Forget(target);
        if (kind == JsonKind::String)
            Capture(target);
    }

    void ChoiceValue(JsonKind kind) {
        if (At({"choices"})) {
            m_choices = {true, kind};
            m_firstChoice = {};
            ForgetChoice();
        } else if (At({"choices", 0})) {
            m_firstChoice = {true, kind};
            ForgetChoice();
        } else if (At({"choices", 0, "finish_reason"})) {
            CaptureEnd(m_end, kind);
        } else if (m_dialect == ChatDialect::LegacyCompletions) {
            if (At({"choices", 0, "text"}))
                CaptureText();
        } else if (At({"choices", 0, "message"})) {
            m_message = {true, kind};
            ForgetMessage();
        } else if (At({"choices", 0, "message", "content"})) {
            // Compatible servers send the content as an array of typed parts: the text parts show.
            if (kind == JsonKind::Array) {
                m_textSeen = true;
                Forget(m_text);
            } else {
                CaptureText();
            }
        } else if (At({"choices", 0, "message", "content", kEachElement})) {
            m_item = {};
            Forget(m_itemText);
            if (kind == JsonKind::String) {
                Capture(m_itemText);
                Join(m_text, m_itemText);
            }
        } else if (At({"choices", 0, "message", "content", kEachElement, "type"})) {
            m_item.isText = kind == JsonKind::String && IsTextPartType(StringValue());
        } else if (At({"choices", 0, "message", "content", kEachElement, "text"})) {
            m_item.textSeen = true;
            Capture(m_itemText);
        } else if (At({"choices", 0, "message", "refusal"})) {
            m_refusalSeen = true;
            Capture(m_refusal);
        }
    }

    void ForgetChoice() {
        m_message = {};
        ForgetMessage();
        Forget(m_end);
    }

    void ForgetMessage() {
        m_textSeen = m_refusalSeen = false;
        Forget(m_text);
        Forget(m_refusal);
    }

    void CaptureText() {
        m_textSeen = true;
        Capture(m_text);
    }

    void OutputValue(JsonKind kind) {
        if (At({"output"})) {
            m_output = {true, kind};
            m_unwalkable = false;
            Forget(m_text);
        } else if (At({"output", kEachElement})) {
            m_item = {};
            Forget(m_itemText);
        } else if (At({"output", kEachElement, "type"})) {
            m_item.isMessage = kind == JsonKind::String && StringValue() == "message";
        } else if (At({"output", kEachElement, "content"})) {
            m_item.content = {true, kind};
            m_item.partsUnwalkable = false;
            Forget(m_itemText);
        } else if (At({"output", kEachElement, "content", kEachElement})) {
            m_part = {};
            Forget(m_partText);
            Forget(m_partRefusal);
            if (kind != JsonKind::Object)
                m_item.partsUnwalkable = true;
        } else if (At({"output", kEachElement, "content", kEachElement, "type"})) {
            m_part.isRefusal = kind == JsonKind::String && StringValue() == "refusal";
        } else if (At({"output", kEachElement, "content", kEachElement, "text"})) {
            m_part.textSeen = true;
            Capture(m_partText);
        } else if (At({"output", kEachElement, "content", kEachElement, "refusal"})) {
            m_part.refusalSeen = true;
            Capture(m_partRefusal);
        } else if (At({"status"})) {
            CaptureEnd(m_end, kind);
        } else if (At({"incomplete_details"})) {
            Forget(m_incompleteReason);
        } else if (At({"incomplete_details", "reason"})) {
            CaptureEnd(m_incompleteReason, kind);
        }
    }

    // A part shows its "refusal" when its type says so, else its "text"; one that lacks it makes the
    // message one that cannot be walked.
    void EndPart() {
        if (m_part.isRefusal ? !m_part.refusalSeen : !m_part.textSeen)
            m_item.partsUnwalkable = true;
        else
            Join(m_itemText, m_part.isRefusal ? m_partRefusal : m_partText);
        Forget(m_partText);
        Forget(m_partRefusal);
    }

    // Messages are paragraphs of their own.
    void EndItem() {
        if (m_item.isMessage) {
            if (!m_item.content.Is(JsonKind::Array) || m_item.partsUnwalkable)
                m_unwalkable = true;
            else
                Join(m_text, m_itemText, "\n\n");
        }
        Forget(m_itemText);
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
        } else if (At({"stop_reason"})) {
            CaptureEnd(m_end, kind);
        }
    }

    // An element of "output" or of "content" while it is read.
    struct Item {
        bool isMessage = false; // "type" is "message"
        bool isText = false;    // "type" is "text"
        SeenValue content;
        bool partsUnwalkable = false;
        bool textSeen = false;
    };
    // A part of a message item's "content".
    struct Part {
        bool isRefusal = false; // "type" is "refusal"
        bool textSeen = false;
        bool refusalSeen = false;
    };

    const ChatDialect m_dialect;
    SeenValue m_choices, m_firstChoice, m_message;
    SeenValue m_output;
    bool m_unwalkable = false; // a message item whose parts cannot be walked
    SeenValue m_blocks;
    Item m_item;
    Part m_part;
    std::string m_itemText;
    std::string m_partText, m_partRefusal;
    bool m_textSeen = false;
    bool m_refusalSeen = false;
    std::string m_text; // what the dialect shows
    std::string m_refusal;
    std::string m_end; // "finish_reason", "status" or "stop_reason"
    std::string m_incompleteReason;
    SeenValue m_usage;
    std::array<Count, 3> m_counts;
    std::array<Count, 3> m_ownCounts;
    bool m_errorSeen = false;
    std::string m_error;
};

// One line of a native chat answer.
class NativeLineReader : public AnswerReader {
public:
    NativeLineReader()
        : AnswerReader({"message", "error", "done_reason", "prompt_eval_count", "eval_count"}) {
        // The same lines arrive one by one when streamed, where a pair's halves may be split.
        KeepSplitSurrogates();
    }

    std::string content; // "message" "content"; the "thinking" beside it is not shown
    bool errorSeen = false;
    std::string error;
    std::string doneReason;
    std::string promptCount;
    std::string completionCount;

private:
    void Reset() override {
        Forget(content);
        errorSeen = false;
        Forget(error);
        Forget(doneReason);
        Forget(promptCount);
        Forget(completionCount);
    }

    void OnValue(JsonKind kind) override {
        if (At({"message"})) {
            Forget(content);
        } else if (At({"message", "content"})) {
            Capture(content);
        } else if (At({"error"})) {
            // A null error is none.
            errorSeen = kind != JsonKind::Null;
            Capture(error);
        } else if (At({"done_reason"})) {
            Forget(doneReason);
            if (kind == JsonKind::String)
                Capture(doneReason);
        } else if (At({"prompt_eval_count"})) {
            if (kind != JsonKind::Null)
                Capture(promptCount);
        } else if (At({"eval_count"})) {
            if (kind != JsonKind::Null)
                Capture(completionCount);
        }
    }
};

// Reads the lines one by one: what a line shows is kept before the next is read, and the first line
// that fails ends the reading. Only the last line's "done_reason" says how the answer ended.
ChatAnswer ReadNativeChat(std::string_view body) {
    ChatAnswer answer;
    answer.status = 200;
    TOpenAIResponse& response = answer.response;
    std::string& text = response.FResponse;
    NativeLineReader reader;
    std::string doneReason;
    std::string heldHalf;
    for (size_t pos = 0; pos < body.size();) {
        const size_t end = std::min(body.find_first_of("\r\n", pos), body.size());
        const std::string_view line = body.substr(pos, end - pos);
        pos = end + 1; // the empty line between CR and LF is skipped like any blank one
        if (TrimView(line).empty())
            continue;
        switch (reader.Read(line)) {
        case AnswerStatus::NotJson:
            answer.failure = reader.SyntaxError();
            break;
        case AnswerStatus::TooDeep:
            answer.failure = kAnswerTooDeep;
            break;
        case AnswerStatus::Read:
            if (reader.RootKind() != JsonKind::Object)
                answer.failure = kNotAnObject;
            break;
        }
        if (answer.Failed())
            break;
        if (text.empty() && heldHalf.empty() && !reader.Repaired())
            text = std::move(reader.content); // a long first piece is taken over, not copied
        else
            AppendStreamPiece(text, heldHalf, reader.content, reader.Repaired());
        Forget(reader.content);
        if (reader.errorSeen) {
            answer.failure =
                reader.error.empty() ? "The model server reported an error" : std::move(reader.error);
            break;
        }
        doneReason = std::move(reader.doneReason);
        // The counts come on the last line; a line without them keeps the earlier ones.
        if (!reader.promptCount.empty())
            response.FPromptTokens = std::move(reader.promptCount);
        if (!reader.completionCount.empty())
            response.FCompletionTokens = std::move(reader.completionCount);
    }
    FlushHeldHalf(text, heldHalf);
    if (answer.Failed()) {
        Forget(response.FPromptTokens);
        Forget(response.FCompletionTokens);
        return answer;
    }
    response.FTotalTokens = SumOfCounts(response.FPromptTokens, response.FCompletionTokens);
    ReadEndReason(answer, ChatDialect::NativeChat, doneReason);
    return answer;
}

} // namespace

void ReadEndReason(ChatAnswer& answer, ChatDialect dialect, const std::string& reason) {
    switch (dialect) {
    case ChatDialect::ChatCompletions:
    case ChatDialect::LegacyCompletions:
    case ChatDialect::NativeChat:
        ClassifyEnd(answer, reason, "length", {"", "stop"});
        break;
    case ChatDialect::Responses:
        ClassifyEnd(answer, reason, "max_output_tokens", {"", "completed"});
        break;
    case ChatDialect::Messages:
        ClassifyEnd(answer, reason, "max_tokens", {"", "end_turn", "stop_sequence"});
        break;
    }
}

std::string ExtractContentBlocksText(std::string_view raw) {
    ChatAnswerReader reader(ChatDialect::Messages);
    if (reader.Read(raw) != AnswerStatus::Read || reader.RootKind() != JsonKind::Object)
        return {};
    return reader.TakeContentBlocksText();
}

std::string ExtractStreamedContent(std::string_view raw) {
    return std::move(ReadNativeChat(raw).response.FResponse);
}

ChatAnswer ReadChatAnswer(long status, std::string_view body, bool showRawJson, ChatDialect dialect) {
    ChatAnswer answer;
    answer.status = status;
    TOpenAIResponse& response = answer.response;
    if (status != 200 || showRawJson) {
        response.FResponse = Trim(body);
        answer.rawJson = true;
        return answer;
    }
    if (dialect == ChatDialect::NativeChat) {
        answer = ReadNativeChat(body);
        TrimInPlace(response.FResponse);
        return answer;
    }

    try {
        ChatAnswerReader reader(dialect);
        const AnswerStatus read = reader.Read(body);
        if (read == AnswerStatus::TooDeep)
            throw ReadFailure(std::string(kAnswerTooDeep));
        const bool parsed = read == AnswerStatus::Read;
        if (parsed && reader.RootKind() != JsonKind::Object)
            throw ReadFailure(std::string(kNotAnObject));
        if (parsed && reader.ErrorInsteadOfAnswer())
            throw ReadFailure(reader.TakeError());
        switch (dialect) {
        case ChatDialect::Messages:
            if (!parsed) // a page of a proxy, or a body cut short
                throw ReadFailure(reader.SyntaxError());
            response.FResponse = reader.TakeContentBlocksText();
            break;
        case ChatDialect::Responses:
            if (parsed) {
                response.FResponse = reader.TakeResponsesText(body, answer.rawJson);
            } else {
                response.FResponse = body;
                answer.rawJson = true;
            }
            answer.unread = answer.rawJson;
            break;
        case ChatDialect::LegacyCompletions:
        case ChatDialect::ChatCompletions:
            if (!parsed) // a syntax error, or a number too large for a double
                throw ReadFailure(reader.SyntaxError());
            response.FResponse = reader.TakeChoiceText();
            break;
        case ChatDialect::NativeChat:
            break;
        }
        if (parsed) {
            reader.TakeTokenCounts(response);
            reader.TakeEnd(answer);
        }
    } catch (const std::exception& e) {
        Forget(answer.response);
        answer.rawJson = answer.unread = false;
        answer.failure = e.what();
        return answer;
    }
    TrimInPlace(response.FResponse);
    return answer;
}

ChatAnswer ReadChatExchange(const HttpResponse& http, bool showRawJson, ChatDialect dialect) {
    if (!http.Failed())
        return ReadChatAnswer(http.status, http.body, showRawJson, dialect);
    ChatAnswer answer;
    if (dialect == ChatDialect::NativeChat && http.status == 200 && !showRawJson) {
        // A line cut short is the transfer's fault, not the provider's.
        const size_t lastBreak = http.body.find_last_of("\r\n");
        if (lastBreak != std::string::npos)
            answer = ReadNativeChat(std::string_view(http.body).substr(0, lastBreak));
        TrimInPlace(answer.response.FResponse);
    }
    answer.status = http.status;
    answer.failure = http.error;
    answer.tokenLimit = false;
    Forget(answer.stopReason);
    return answer;
}

std::string ShownAnswerText(const ChatAnswer& answer) {
    const std::string& text = answer.response.FResponse;
    if (answer.Failed() || answer.rawJson || answer.status != 200)
        return text;
    if (!text.empty())
        return text;
    if (answer.tokenLimit) {
        return TranslateText("The answer stopped at the token limit (Max Tokens) before any text came; a "
                             "reasoning model may have spent it all on reasoning. Raise Max Tokens in API "
                             "Settings and send again.");
    }
    if (!answer.stopReason.empty()) {
        return ReplaceAll(
            TranslateText("The answer came without any text; the provider gave the reason \"%1\"."), "%1",
            answer.stopReason);
    }
    return TranslateText("The answer came without any text.");
}

std::string AnswerStatusText(const ChatAnswer& answer) {
    if (answer.Failed() || answer.status == 200 || answer.status == 0)
        return {};
    // The reason phrases of the statuses providers answer with; HTTP/2 sends none of its own.
    static constexpr std::pair<long, std::string_view> kReasons[] = {
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {413, "Content Too Large"},
        {422, "Unprocessable Content"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {529, "Overloaded"},
    };
    std::string text = "HTTP " + std::to_string(answer.status);
    for (const auto& [status, reason] : kReasons) {
        if (status == answer.status) {
            text += ' ';
            text += reason;
        }
    }
    return text;
}

} // namespace askwell
