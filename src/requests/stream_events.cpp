// The events of each streamed answer protocol: what text, token counts, errors and final marker
// they carry.
#include "requests/json_reader.h"
#include "requests/stream_framing.h"
#include "requests/stream_reader.h"

#include "platform/text_util.h"

#include <charconv>
#include <cstdint>

namespace askwell {
namespace {

constexpr std::string_view kNoMessage = "The service reported an error without a message";

std::string OrDefault(std::string message) {
    return message.empty() ? std::string(kNoMessage) : message;
}

// Replaces the counts the event carries and leaves the others as earlier events gave them.
void Merge(StreamUsage& into, StreamUsage& from) {
    for (auto field :
         {&StreamUsage::promptTokens, &StreamUsage::completionTokens, &StreamUsage::totalTokens}) {
        if (!(from.*field).empty())
            into.*field = std::move(from.*field);
    }
}

// The total of providers that send only the two parts; empty unless both are whole numbers.
std::string Sum(std::string_view a, std::string_view b) {
    uint64_t x = 0, y = 0;
    const auto whole = [](std::string_view text, uint64_t& value) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return !text.empty() && error == std::errc() && end == text.data() + text.size();
    };
    if (!whole(a, x) || !whole(b, y) || x > UINT64_MAX - y)
        return {};
    return std::to_string(x + y);
}

// Reads one event into `found`, which starts empty for each event.
template <typename Found> class EventReader : public AnswerReader {
public:
    using AnswerReader::AnswerReader;

    Found found;

protected:
    void Reset() override { Forget(found); }

    // A count unless it is null.
    void Count(JsonKind kind, std::string& target) {
        if (kind != JsonKind::Null)
            Capture(target);
    }
    void Text(JsonKind kind, std::string& target) {
        if (kind == JsonKind::String)
            Capture(target);
    }
};

struct ChunkFound {
    std::string text;
    StreamUsage usage;
    bool errorSeen = false;
    std::string error;
};

// A chat completion chunk or a legacy completion chunk.
class ChunkReader : public EventReader<ChunkFound> {
public:
    explicit ChunkReader(bool legacy) : EventReader({"choices", "usage", "error"}), m_legacy(legacy) {}

private:
    void OnValue(JsonKind kind) override {
        if (m_legacy ? At({"choices", 0, "text"}) : At({"choices", 0, "delta", "content"}))
            Text(kind, found.text);
        else if (At({"usage", "prompt_tokens"}))
            Count(kind, found.usage.promptTokens);
        else if (At({"usage", "completion_tokens"}))
            Count(kind, found.usage.completionTokens);
        else if (At({"usage", "total_tokens"}))
            Count(kind, found.usage.totalTokens);
        else if (At({"error"})) {
            found.errorSeen = kind != JsonKind::Null;
            Text(kind, found.error); // some compatible servers send the message alone
        } else if (At({"error", "message"}))
            Text(kind, found.error);
    }

    const bool m_legacy;
};

class ChunkStream : public SseReader {
public:
    explicit ChunkStream(bool legacy) : m_chunk(legacy) {}

private:
    void OnEvent(std::string_view, std::string_view data, bool atEnd) override {
        if (TrimView(data) == "[DONE]") {
            End();
            return;
        }
        if (!ReadJson(m_chunk, data, atEnd))
            return;
        Emit(m_chunk.found.text);
        Merge(UsageToFill(), m_chunk.found.usage);
        if (m_chunk.found.errorSeen)
            Fail(OrDefault(std::move(m_chunk.found.error)));
    }

    ChunkReader m_chunk;
};

struct ResponseFound {
    std::string type;
    std::string delta;
    std::string message; // of an error event, or of the failed response
    StreamUsage usage;
};

// An event of the responses protocol.
class ResponseEventReader : public EventReader<ResponseFound> {
public:
    ResponseEventReader() : EventReader({"type", "delta", "message", "error", "response"}) {}

private:
    void OnValue(JsonKind kind) override {
        if (At({"type"}))
            Text(kind, found.type);
        else if (At({"delta"}))
            Text(kind, found.delta);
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
        const std::string& type = m_event.found.type;
        Merge(UsageToFill(), m_event.found.usage);
        if (type == "response.output_text.delta")
            Emit(m_event.found.delta);
        else if (type == "response.completed" || type == "response.incomplete") // cut by a limit
            End();
        else if (type == "response.failed" || type == "error")
            Fail(OrDefault(std::move(m_event.found.message)));
    }

    ResponseEventReader m_event;
};

struct MessageFound {
    std::string type;
    std::string deltaType;
    std::string text;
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
        usage.totalTokens = Sum(usage.promptTokens, usage.completionTokens);
        if (type == "content_block_delta" && m_event.found.deltaType == "text_delta")
            Emit(m_event.found.text);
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
    StreamUsage usage;
};

// One line of the native chat stream.
class NativeLineReader : public EventReader<NativeFound> {
public:
    NativeLineReader() : EventReader({"message", "error", "done", "prompt_eval_count", "eval_count"}) {}

private:
    void OnValue(JsonKind kind) override {
        if (At({"message", "content"}))
            Text(kind, found.content);
        else if (At({"error"})) {
            found.errorSeen = kind != JsonKind::Null;
            Text(kind, found.error);
        } else if (At({"done"}))
            Count(kind, found.done);
        else if (At({"prompt_eval_count"}))
            Count(kind, found.usage.promptTokens);
        else if (At({"eval_count"}))
            Count(kind, found.usage.completionTokens);
    }
};

class NativeStream : public StreamReader {
    void OnLine(std::string_view line, bool atEnd) override {
        if (TrimView(line).empty() || !ReadJson(m_line, line, atEnd))
            return;
        Emit(m_line.found.content);
        StreamUsage& usage = UsageToFill();
        Merge(usage, m_line.found.usage);
        usage.totalTokens = Sum(usage.promptTokens, usage.completionTokens);
        if (m_line.found.errorSeen)
            Fail(OrDefault(std::move(m_line.found.error)));
        else if (m_line.found.done == "true")
            End();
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
        break;
    }
    return std::make_unique<NativeStream>();
}

} // namespace askwell
