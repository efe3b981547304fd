#include "requests/stream_reader.h"

#include "requests/json_reader.h"
#include "requests/stream_framing.h"

#include <utility>

namespace askwell {

StreamReader::~StreamReader() = default;

StreamUpdate StreamReader::Feed(std::string_view bytes) {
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
    return TakeUpdate();
}

StreamUpdate StreamReader::Finish() {
    if (!m_finished && !Stopped()) {
        if (!m_line.empty())
            OnLine(m_line, true);
        if (!Stopped())
            OnFinish();
    }
    m_finished = true;
    Forget(m_line);
    return TakeUpdate();
}

bool StreamReader::ReadJson(AnswerReader& reader, std::string_view json, bool atEnd) {
    std::string failure;
    switch (reader.Read(json)) {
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

void StreamReader::Fail(std::string message) {
    m_failed = true;
    m_update.error = std::move(message);
}

StreamUpdate StreamReader::TakeUpdate() {
    StreamUpdate update = std::move(m_update);
    Forget(m_update);
    return update;
}

void SseReader::OnLine(std::string_view line, bool atEnd) {
    if (line.empty()) {
        Dispatch(atEnd);
        return;
    }
    if (line.front() == ':') // a comment, sent to keep the connection open
        return;
    const size_t colon = line.find(':');
    const std::string_view field = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    if (field == "event") {
        m_name.assign(value);
    } else if (field == "data") {
        if (m_hasData)
            m_data += '\n';
        m_data.append(value);
        m_hasData = true;
    }
}

void SseReader::OnFinish() {
    Dispatch(true);
}

void SseReader::Dispatch(bool atEnd) {
    if (m_hasData)
        OnEvent(m_name, m_data, atEnd);
    m_name.clear();
    m_data.clear();
    m_hasData = false;
}

} // namespace askwell
