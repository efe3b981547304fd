#pragma once

#include <string_view>

namespace askwell {

// The status code of a header line that is an HTTP status line ("HTTP/1.1 301 Moved Permanently",
// "HTTP/2 200"): up to three digits right after its first blank, 0 when there are none. Any other
// line gives -1.
inline long StatusLineCode(std::string_view line) {
    if (!line.starts_with("HTTP/"))
        return -1;
    long status = 0;
    const size_t space = line.find(' ');
    for (size_t i = space + 1; space != std::string_view::npos && i < line.size() && i <= space + 3; ++i) {
        if (line[i] < '0' || line[i] > '9')
            break;
        status = status * 10 + (line[i] - '0');
    }
    return status;
}

} // namespace askwell
