#include "requests/stream_reader.h"

#include "requests/json_reader.h"
#include "requests/stream_framing.h"

#include <utility>

namespace askwell {

StreamReader::~StreamReader() = default;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

} // namespace

StreamUpdate StreamReader::Feed(std::string_view bytes) {
    if (m_started) {
        FeedLines(bytes);
        return TakeUpdate();
    }
    // The first bytes wait until they show whether a byte-order mark leads; a first slice long enough
    // to tell is not copied.
    std::string start;
    std::string_view first = bytes;
    if (!m_start.empty() || bytes.size() < kByteOrderMark.size()) {
        m_start.append(bytes);
        if (m_start.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(m_start))
            return TakeUpdate();
        start = std::move(m_start);
        Forget(m_start);
        first = start;
    }
    m_started = true;
    if (first.starts_with(kByteOrderMark))
        first.remove_prefix(kByteOrderMark.size());
    FeedLines(first);
    return TakeUpdate();
}

void StreamReader::FeedLines(std::string_view bytes) {
    // Each byte is looked at once: a line is only appended to until its end arrives.
    size_t pos = 0;
    while (pos < bytes.size() && !Stopped()) {
        if (m_afterCr) {
            m_afterCr = false;
            if (bytes[pos] == '\n') {
                ++pos;
                continue;
            }
        }
        // A plain loop: find_first_of calls memchr once per byte looked at, which halves the speed.
        size_t end = pos;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        if (end == bytes.size()) {
            m_line.append(bytes.substr(pos));
            break;
        }
        m_line.append(bytes.substr(pos, end - pos));
        m_afterCr = bytes[end] == '\r';
        pos = end + 1;
        OnLine(m_line, false);
        m_line.clear();
    }
}

StreamUpdate StreamReader::Finish(bool transferFailed) {
    if (!m_started) {
        // Fewer bytes than a byte-order mark came, all of them the start of one: nothing to read.
        m_started = true;
        Forget(m_start);
    }
    if (!m_finished && !Stopped()) {
        if (!m_line.empty() && !transferFailed)
            OnLine(m_line, true);
        if (!Stopped())
            OnFinish();
    }
    m_finished = true;
    Forget(m_line);
    FlushHeldHalf(m_update.text, m_heldHalf);
    return TakeUpdate();
}

bool StreamReader::ReadJson(AnswerReader& reader, std::string_view json, bool atEnd) {
    std::string failure;
    const AnswerStatus status = reader.Read(json);
    m_eventRepaired = reader.Repaired();
    switch (status) {
    case AnswerStatus::NotJson:
        failure = reader.SyntaxError();
        break;
    case AnswerStatus::TooDeep:
        failure = kAnswerTooDeep;
        break;
    case AnswerStatus::Read:
        if (reader.RootKind() == JsonKind::Object)
            return true;
        failure = "An event of the answer is not a JSON object";
        break;
    }
    if (!atEnd)
        Fail(std::move(failure));
    return false;
}

void StreamReader::Emit(std::string_view text) {
    AppendStreamPiece(m_update.text, m_heldHalf, text, m_eventRepaired);
}

void StreamReader::Emit(std::string&& text) {
    if (m_update.text.empty() && m_heldHalf.empty() && !m_eventRepaired) {
        m_update.text = std::move(text);
        return;
    }
    Emit(std::string_view(text));
}

void StreamReader::Fail(std::string message) {
    m_failed = true;
    if (m_eventRepaired)
        SettleSurrogates(message);
    m_update.error = std::move(message);
}

void StreamReader::AddRefusal(std::string_view text) {
    const size_t from = m_refusal.size();
    m_refusal += text;
    if (m_eventRepaired) {
        std::string added = m_refusal.substr(from);
        SettleSurrogates(added);
        m_refusal.replace(from, std::string::npos, added);
    }
}

void StreamReader::EndBecause(std::string reason) {
    m_complete = true;
    m_endReason = std::move(reason);
}

StreamUpdate StreamReader::TakeUpdate() {
    StreamUpdate update = std::move(m_update);
    Forget(m_update);
    return update;
}

void SseReader::OnLine(std::string& line, bool atEnd) {
    if (line.empty()) {
        Dispatch(atEnd);
        return;
    }
    if (line.front() == ':') // a comment, sent to keep the connection open
        return;
    const std::string_view text = line; // views into the line, no copies
    const size_t colon = text.find(':');
    const std::string_view field = text.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    if (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    if (field == "event") {
        m_name.assign(value);
    } else if (field == "data") {
        if (m_hasData) {
            m_data += '\n';
            m_data.append(value);
        } else if (value.empty()) {
            m_data.clear();
        } else {
            // The event's first data line is taken over, not copied: one event may hold the answer.
            const size_t start = static_cast<size_t>(value.data() - line.data());
            m_data.swap(line);
            m_data.erase(0, start);
        }
        m_hasData = true;
    }
}

void SseReader::OnFinish() {
    Dispatch(true);
}

void SseReader::Dispatch(bool atEnd) {
    if (m_hasData) {
        MarkEvent();
        OnEvent(m_name, m_data, atEnd);
    }
    m_name.clear();
    m_data.clear();
    m_hasData = false;
}

} // namespace askwell
