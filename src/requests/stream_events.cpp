// The events of each streamed answer protocol: what text, token counts, errors and final marker
// they carry.
#include "requests/json_reader.h"
#include "requests/stream_framing.h"
#include "requests/stream_reader.h"

#include "platform/text_util.h"

#include <initializer_list>

namespace askwell {
namespace {

// OrDefault puts this in place of an empty message, so a reported failure never shows blank.
constexpr std::string_view kNoMessage = "The service reported an error without a message";

std::string OrDefault(std::string message) {
    return message.empty() ? std::string(kNoMessage) : message;
}

// Replaces the counts the event carries and leaves the others as earlier events gave them.
void Merge(StreamUsage& into, StreamUsage& from) {
    // Member pointers let the three counts share one loop; an empty count means the event did not
    // carry it, so a later chunk without prompt_tokens keeps the prompt count an earlier one gave.
    for (auto field :
         {&StreamUsage::promptTokens, &StreamUsage::completionTokens, &StreamUsage::totalTokens}) {
        if (!(from.*field).empty())
            into.*field = std::move(from.*field);
    }
}

// Reads one event into `found`, which starts empty for each event.
template <typename Found> class EventReader : public AnswerReader {
public:
    explicit EventReader(std::initializer_list<const char*> members) : AnswerReader(members) {
        KeepSplitSurrogates();
    }

    Found found;

protected:
    void Reset() override { Forget(found); }

    // A count unless it is null.
    void Count(JsonKind kind, std::string& target) {
        // Counts are captured as text; a null leaves the target empty, which Merge reads as
        // absent.
        if (kind != JsonKind::Null)
            Capture(target);
    }
    void Text(JsonKind kind, std::string& target) {
        // Numbers, objects, arrays and null are ignored; only a string is captured.
        if (kind == JsonKind::String)
            Capture(target);
    }
};

struct ChunkFound {
    std::string text;
    std::string refusal;
    std::string finishReason;
    StreamUsage usage;
    bool errorSeen = false;
    std::string error;
};

// A chat completion chunk or a legacy completion chunk.
class ChunkReader : public EventReader<ChunkFound> {
public:
    // The legacy form reads choices[0].text; the chat form reads choices[0].delta.content and also
    // the content-part array and the refusal.
    explicit ChunkReader(bool legacy) : EventReader({"choices", "usage", "error"}), m_legacy(legacy) {}

private:
    void Reset() override {
        EventReader::Reset();
        m_part = {};
    }

    void OnValue(JsonKind kind) override {
        // Only the first choice is read. An array here is not captured, its elements are handled
        // by the branches below.
        if (m_legacy ? At({"choices", 0, "text"}) : At({"choices", 0, "delta", "content"})) {
            // Compatible servers send the content as an array of typed parts.
            if (kind != JsonKind::Array)
                Text(kind, found.text);
        } else if (!m_legacy && At({"choices", 0, "delta", "content", kEachElement})) {
            // Each array element starts a fresh part; a bare string element is shown and appended
            // at once.
            m_part = {};
            if (kind == JsonKind::String) {
                m_part.shown = m_part.textSeen = true;
                Capture(m_part.text);
                found.text += m_part.text;
            }
        } else if (!m_legacy && At({"choices", 0, "delta", "content", kEachElement, "type"})) {
            // A non-string type marks the part as not shown; because an object part's text is only
            // appended in OnEnd, "type" may come after "text".
            m_part.shown = kind == JsonKind::String && IsTextPartType(StringValue());
        } else if (!m_legacy && At({"choices", 0, "delta", "content", kEachElement, "text"})) {
            m_part.textSeen = true;
            Text(kind, m_part.text);
        } else if (!m_legacy && At({"choices", 0, "delta", "refusal"}))
            Text(kind, found.refusal);
        else if (At({"choices", 0, "finish_reason"}))
            Text(kind, found.finishReason);
        else if (At({"usage", "prompt_tokens"}))
            Count(kind, found.usage.promptTokens);
        else if (At({"usage", "completion_tokens"}))
            Count(kind, found.usage.completionTokens);
        else if (At({"usage", "total_tokens"}))
            Count(kind, found.usage.totalTokens);
        else if (At({"error"})) {
            // Any non-null error marks the failure, whether an object or a bare string; a string
            // is captured here, an object's message in the branch below.
            found.errorSeen = kind != JsonKind::Null;
            Text(kind, found.error); // some compatible servers send the message alone
        } else if (At({"error", "message"}))
            Text(kind, found.error);
    }

    void OnEnd(JsonKind kind) override {
        // At the end of an object part, its text is added only when its type was a text type and
        // it had a text member.
        if (kind == JsonKind::Object && At({"choices", 0, "delta", "content", kEachElement})) {
            if (m_part.shown && m_part.textSeen)
                found.text += m_part.text;
            m_part = {};
        }
    }

    struct Part {
        bool shown = false; // a text part, not thinking or reasoning
        bool textSeen = false;
        std::string text;
    };

    const bool m_legacy;
    Part m_part;
};

class ChunkStream : public SseReader {
public:
    explicit ChunkStream(bool legacy) : m_chunk(legacy) {}

private:
    void OnEvent(std::string_view, std::string_view data, bool atEnd) override {
        // The "[DONE]" marker ends the stream without being parsed as JSON.
        if (TrimView(data) == "[DONE]") {
            End();
            return;
        }
        // A failed parse has already failed the stream unless this is the last event, which is
        // then skipped quietly.
        if (!ReadJson(m_chunk, data, atEnd))
            return;
        ChunkFound& found = m_chunk.found;
        Emit(std::move(found.text));
        AddRefusal(found.refusal);
        Merge(UsageToFill(), found.usage);
        if (found.errorSeen)
            Fail(OrDefault(std::move(found.error)));
        else if (!found.finishReason.empty())
            EndBecause(std::move(found.finishReason)); // a usage chunk and [DONE] may follow
    }

    ChunkReader m_chunk;
};

struct ResponseFound {
    std::string type;
    std::string delta;
    std::string outputIndex;
    std::string message; // of an error event, or of the failed response
    std::string status;
    std::string incompleteReason;
    StreamUsage usage;
};

// An event of the responses protocol.
class ResponseEventReader : public EventReader<ResponseFound> {
public:
    ResponseEventReader() : EventReader({"type", "delta", "output_index", "message", "error", "response"}) {}

private:
    void OnValue(JsonKind kind) override {
        if (At({"type"}))
            Text(kind, found.type);
        else if (At({"delta"}))
            Text(kind, found.delta);
        else if (At({"output_index"}))
            Count(kind, found.outputIndex);
        else if (At({"response", "status"}))
            Text(kind, found.status);
        else if (At({"response", "incomplete_details", "reason"}))
            Text(kind, found.incompleteReason);
        else if (At({"message"}) || At({"error", "message"}) || At({"response", "error", "message"}))
            Text(kind, found.message);
        else if (At({"response", "usage", "input_tokens"}))
            Count(kind, found.usage.promptTokens);
        else if (At({"response", "usage", "output_tokens"}))
            Count(kind, found.usage.completionTokens);
        else if (At({"response", "usage", "total_tokens"}))
            Count(kind, found.usage.totalTokens);
    }
};

class ResponseStream : public SseReader {
    void OnEvent(std::string_view, std::string_view data, bool atEnd) override {
        if (!ReadJson(m_event, data, atEnd))
            return;
        ResponseFound& found = m_event.found;
        const std::string& type = found.type;
        Merge(UsageToFill(), found.usage);
        // Refusal deltas here become answer text, unlike chat chunks, whose refusals go to
        // AddRefusal.
        if (type == "response.output_text.delta" || type == "response.refusal.delta") {
            // Each message of the output is a paragraph of its own, as in the whole answer.
            if (!found.delta.empty()) {
                // A change of output_index after some text puts a blank line between messages:
                // text from output 0, then from output 1, gets "\n\n" before the second. Empty
                // deltas leave the index unchanged.
                if (m_textSent && found.outputIndex != m_outputIndex)
                    Emit(std::string_view("\n\n"));
                m_textSent = true;
                m_outputIndex = std::move(found.outputIndex);
            }
            Emit(std::move(found.delta));
        } else if (type == "response.completed" || type == "response.incomplete") {
            // The reason of an incomplete answer says more than its status.
            std::string reason =
                found.incompleteReason.empty() ? std::move(found.status) : std::move(found.incompleteReason);
            // With neither reason nor status, the type's suffix is used: "completed" or
            // "incomplete".
            if (reason.empty())
                reason = type.substr(type.find('.') + 1);
            EndBecause(std::move(reason));
            // This event is the last of the answer, so the stream ends here rather than at a
            // marker.
            End();
        } else if (type == "response.failed" || type == "error") {
            Fail(OrDefault(std::move(found.message)));
        }
    }

    ResponseEventReader m_event;
    bool m_textSent = false;
    std::string m_outputIndex; // of the message the last text came from
};

struct MessageFound {
    std::string type;
    std::string deltaType;
    std::string text;
    std::string stopReason;
    std::string error;
    StreamUsage usage;
};

// An event of the messages protocol.
class MessageEventReader : public EventReader<MessageFound> {
public:
    MessageEventReader() : EventReader({"type", "delta", "message", "usage", "error"}) {}

private:
    void OnValue(JsonKind kind) override {
        if (At({"type"}))
            Text(kind, found.type);
        else if (At({"delta", "type"}))
            Text(kind, found.deltaType);
        else if (At({"delta", "text"}))
            Text(kind, found.text);
        else if (At({"delta", "stop_reason"}))
            Text(kind, found.stopReason);
        else if (At({"error", "message"}))
            Text(kind, found.error);
        else if (At({"message", "usage", "input_tokens"}) || At({"usage", "input_tokens"}))
            Count(kind, found.usage.promptTokens);
        else if (At({"message", "usage", "output_tokens"}) || At({"usage", "output_tokens"}))
            Count(kind, found.usage.completionTokens);
    }
};

class MessageStream : public SseReader {
    void OnEvent(std::string_view, std::string_view data, bool atEnd) override {
        if (!ReadJson(m_event, data, atEnd))
            return;
        const std::string& type = m_event.found.type;
        StreamUsage& usage = UsageToFill();
        Merge(usage, m_event.found.usage);
        // This protocol carries no total, so it is recomputed after each event from the merged
        // input and output counts, which may come from message.usage or from the top-level usage.
        usage.totalTokens = SumOfCounts(usage.promptTokens, usage.completionTokens);
        // Only text deltas are shown; other delta types of a content block are ignored.
        if (type == "content_block_delta" && m_event.found.deltaType == "text_delta")
            Emit(std::move(m_event.found.text));
        else if (type == "message_delta" && !m_event.found.stopReason.empty())
            EndBecause(std::move(m_event.found.stopReason));
        else if (type == "message_stop")
            End();
        else if (type == "error")
            Fail(OrDefault(std::move(m_event.found.error)));
    }

    MessageEventReader m_event;
};

struct NativeFound {
    std::string content;
    bool errorSeen = false;
    std::string error;
    std::string done;
    std::string doneReason;
    StreamUsage usage;
};

// One line of the native chat stream.
class NativeLineReader : public EventReader<NativeFound> {
public:
    NativeLineReader()
        : EventReader({"message", "error", "done", "done_reason", "prompt_eval_count", "eval_count"}) {}

private:
    void OnValue(JsonKind kind) override {
        if (At({"message", "content"}))
            Text(kind, found.content);
        else if (At({"error"})) {
            found.errorSeen = kind != JsonKind::Null;
            Text(kind, found.error);
        } else if (At({"done"}))
            Count(kind, found.done);
        else if (At({"done_reason"}))
            Text(kind, found.doneReason);
        else if (At({"prompt_eval_count"}))
            Count(kind, found.usage.promptTokens);
        else if (At({"eval_count"}))
            Count(kind, found.usage.completionTokens);
    }
};

// Newline-delimited JSON: each non-blank line is one object, with no SSE framing.
class NativeStream : public StreamReader {
    void OnLine(std::string& line, bool atEnd) override {
        if (TrimView(line).empty())
            return;
        MarkEvent();
        if (!ReadJson(m_line, line, atEnd))
            return;
        Emit(std::move(m_line.found.content));
        StreamUsage& usage = UsageToFill();
        Merge(usage, m_line.found.usage);
        usage.totalTokens = SumOfCounts(usage.promptTokens, usage.completionTokens);
        if (m_line.found.errorSeen)
            Fail(OrDefault(std::move(m_line.found.error)));
        else if (m_line.found.done == "true") {
            EndBecause(std::move(m_line.found.doneReason));
            End();
        }
    }

    NativeLineReader m_line;
};

} // namespace

std::unique_ptr<StreamReader> MakeStreamReader(StreamProtocol protocol) {
    switch (protocol) {
    case StreamProtocol::ChatCompletions:
        return std::make_unique<ChunkStream>(false);
    case StreamProtocol::LegacyCompletions:
        return std::make_unique<ChunkStream>(true);
    case StreamProtocol::Responses:
        return std::make_unique<ResponseStream>();
    case StreamProtocol::Messages:
        return std::make_unique<MessageStream>();
    case StreamProtocol::NativeChat:
        // NativeChat leaves the switch for the final return, which also serves any value outside
        // the enum.
        break;
    }
    return std::make_unique<NativeStream>();
}

} // namespace askwell
