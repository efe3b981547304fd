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

    // Takes the next bytes of the transfer. Nothing is read after the final marker or an error. A
    // byte-order mark before the first event is passed over.
    StreamUpdate Feed(std::string_view bytes);
    // The transfer is over: an event that lacks only its closing line end is still read, and one
    // cut short is dropped (it is what a cut connection leaves, not an error of the provider). After a
    // failed transfer the unfinished last line is not read at all: it may be anything up to the
    // transfer's size limit.
    StreamUpdate Finish(bool transferFailed = false);

    // The final marker arrived.
    bool Ended() const { return m_ended; }
    // An error ended the reading.
    bool Failed() const { return m_failed; }
    // Finish came before the answer was complete (no final marker, nor a reason for the end where
    // the protocol gives one) and without an error: the server cut the stream short.
    bool Cut() const { return m_finished && !m_complete && !m_failed; }
    // At least one event of the protocol was read: the body is a stream, not a document of another
    // kind.
    bool SawEvent() const { return m_sawEvent; }
    const StreamUsage& Usage() const { return m_usage; }
    // The provider's word for how the answer ended ("stop", "length", "max_tokens", the responses
    // status or its reason for being incomplete); empty when none came.
    const std::string& EndReason() const { return m_endReason; }
    // A refusal sent beside the text (chat completions' "refusal" deltas), joined.
    const std::string& Refusal() const { return m_refusal; }

protected:
    StreamReader() = default;

    // One line without its line end; `atEnd` for the unterminated rest given to Finish. The reader may
    // take the line's bytes over: a line may be as long as the whole answer.
    virtual void OnLine(std::string& line, bool atEnd) = 0;
    // After the last line, within Finish.
    virtual void OnFinish() {}

    // Reads one event's JSON object into `reader`; false, after reporting why, when it is not one,
    // and false in silence at the end of the transfer, where it is an event cut short.
    bool ReadJson(AnswerReader& reader, std::string_view json, bool atEnd);
    // New text of the answer, from the event ReadJson read last.
    void Emit(std::string_view text);
    // The same, taking a long piece over when nothing is before it.
    void Emit(std::string&& text);
    void Fail(std::string message);
    // The final marker: nothing after it is read.
    void End() { m_ended = m_complete = true; }
    // The provider said why the answer ended; the final marker may still follow.
    void EndBecause(std::string reason);
    void AddRefusal(std::string_view text);
    // The framing of the protocol was recognised: an event with data, or a line of the stream.
    void MarkEvent() { m_sawEvent = true; }
    bool Stopped() const { return m_ended || m_failed; }
    StreamUsage& UsageToFill() { return m_usage; }

private:
    StreamUpdate TakeUpdate();
    void FeedLines(std::string_view bytes);

    std::string m_line;     // the line being received
    bool m_afterCr = false; // an LF next ends no line: CR LF is one line end
    std::string m_start;    // the first bytes, until they show whether a byte-order mark leads
    bool m_started = false;
    bool m_ended = false;
    bool m_complete = false;
    bool m_failed = false;
    bool m_finished = false;
    bool m_sawEvent = false;
    bool m_eventRepaired = false; // the last event held lone surrogate halves
    std::string m_heldHalf;       // a marked high half that ended the last text, for the next one
    std::string m_endReason;
    std::string m_refusal;
    StreamUsage m_usage;
    StreamUpdate m_update;
};

std::unique_ptr<StreamReader> MakeStreamReader(StreamProtocol protocol);

} // namespace askwell
