// Where a growing Markdown answer can be cut, so that a preview renders the settled blocks once and
// only the rest again as more arrives.
#include "requests/markdown.h"

namespace askwell {

namespace {

bool IsBlank(std::string_view line) {
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

// A fence line: up to three spaces, then three or more backticks or tildes. Sets its character and
// length.
bool IsFence(std::string_view line, char& mark, size_t& length) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos || start > 3)
        return false;
    const char c = line[start];
    if (c != '`' && c != '~')
        return false;
    const size_t end = line.find_first_not_of(c, start);
    const size_t run = (end == std::string_view::npos ? line.size() : end) - start;
    if (run < 3)
        return false;
    mark = c;
    length = run;
    return true;
}

} // namespace

size_t SettledMarkdownLength(std::string_view markdown, size_t from) {
    size_t settled = from;
    bool previousBlank = false;
    char fenceMark = 0; // 0: outside a fenced block
    size_t fenceLength = 0;
    for (size_t at = from; at < markdown.size();) {
        const size_t end = markdown.find('\n', at);
        if (end == std::string_view::npos)
            break; // a line still arriving
        const std::string_view line = markdown.substr(at, end - at);
        const bool blank = IsBlank(line);
        char mark = 0;
        size_t length = 0;
        if (fenceMark != 0) {
            // Only a fence of the same mark, at least as long and with nothing after it, closes.
            if (IsFence(line, mark, length) && mark == fenceMark && length >= fenceLength &&
                IsBlank(line.substr(line.find_first_not_of(' ') + length)))
                fenceMark = 0;
        } else {
            if (previousBlank && !blank && line[0] != ' ' && line[0] != '\t')
                settled = at;
            if (IsFence(line, mark, length)) {
                fenceMark = mark;
                fenceLength = length;
            }
        }
        previousBlank = blank && fenceMark == 0;
        at = end + 1;
    }
    return settled;
}

} // namespace askwell
