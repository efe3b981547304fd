#pragma once

// Incremental readers of streamed answers: bytes go in as they arrive, in slices cut anywhere, and
// the answer's text comes out event by event, so that it can be shown while the model writes.

#include <memory>
#include <string>
#include <string_view>

namespace askwell {

class AnswerReader;

enum class StreamProtocol {
    ChatCompletions,   // server-sent events of chat completion chunks, ended by [DONE]
    LegacyCompletions, // the same framing, with the text in "choices" "text"
    Responses,         // server-sent events typed "response.*", ended by response.completed
    Messages,          // server-sent content block events, ended by message_stop
    NativeChat,        // JSON objects one per line, ended by one with "done": true
};

// Token counts as the provider wrote them; empty when it sent none.
struct StreamUsage {
    std::string promptTokens;
    std::string completionTokens;
    std::string totalTokens;
};

// What one Feed or Finish found.
struct StreamUpdate {
    std::string text;  // the new text, whole UTF-8 sequences only
    std::string error; // the provider's error message, or why an event could not be read
};

class StreamReader {
public:
    virtual ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Takes the next bytes of the transfer. Nothing is read after the final marker or an error.
    StreamUpdate Feed(std::string_view bytes);
    // The transfer is over: an event that lacks only its closing line end is still read, and one
    // cut short is dropped (it is what a cut connection leaves, not an error of the provider).
    StreamUpdate Finish();

    // The final marker arrived.
    bool Ended() const { return m_ended; }
    // An error ended the reading.
    bool Failed() const { return m_failed; }
    // Finish came with neither the final marker nor an error: the connection was cut.
    bool Cut() const { return m_finished && !m_ended && !m_failed; }
    const StreamUsage& Usage() const { return m_usage; }

protected:
    StreamReader() = default;

    // One line without its line end; `atEnd` for the unterminated rest given to Finish.
    virtual void OnLine(std::string_view line, bool atEnd) = 0;
    // After the last line, within Finish.
    virtual void OnFinish() {}

    // Reads one event's JSON object into `reader`; false, after reporting why, when it is not one,
    // and false in silence at the end of the transfer, where it is an event cut short.
    bool ReadJson(AnswerReader& reader, std::string_view json, bool atEnd);
    void Emit(std::string_view text) { m_update.text += text; }
    void Fail(std::string message);
    void End() { m_ended = true; }
    bool Stopped() const { return m_ended || m_failed; }
    StreamUsage& UsageToFill() { return m_usage; }

private:
    StreamUpdate TakeUpdate();

    std::string m_line;     // the line being received
    bool m_afterCr = false; // an LF next ends no line: CR LF is one line end
    bool m_ended = false;
    bool m_failed = false;
    bool m_finished = false;
    StreamUsage m_usage;
    StreamUpdate m_update;
};

std::unique_ptr<StreamReader> MakeStreamReader(StreamProtocol protocol);

} // namespace askwell
