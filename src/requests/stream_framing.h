#pragma once

// Internal to the requests library: the framing shared by the streamed answer readers.

#include "requests/stream_reader.h"

#include <string>
#include <string_view>

namespace askwell {

// Server-sent events: "event:" and "data:" fields, a blank line closing each event, ":" comments.
class SseReader : public StreamReader {
protected:
    // One event with data; `name` is empty when the event had no "event:" field.
    virtual void OnEvent(std::string_view name, std::string_view data, bool atEnd) = 0;

private:
    void OnLine(std::string& line, bool atEnd) override;
    void OnFinish() override;
    void Dispatch(bool atEnd);

    std::string m_name;
    std::string m_data;
    bool m_hasData = false;
};

} // namespace askwell
