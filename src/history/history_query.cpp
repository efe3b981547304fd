#include "history_query.h"

namespace askwell {

namespace {

// Spaces and control characters part words. NUL must: the query parser stops reading at it, which
// would leave a quote open.
bool Separates(char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
}

// A beginning of one or two letters is shared by a large part of all words, which the index would
// have to gather by reading them all (hundreds of milliseconds in years of history); three letters
// have an index of their own (history_schema.cpp), and until then the word matches whole.
constexpr size_t kShortestPrefix = 3;

} // namespace

std::string FtsQueryFromTyped(std::string_view typed) {
    std::string query;
    size_t i = 0;
    while (i < typed.size()) {
        if (Separates(typed[i])) {
            ++i;
            continue;
        }
        if (!query.empty())
            query += ' ';
        query += '"';
        size_t characters = 0;
        for (; i < typed.size() && !Separates(typed[i]); ++i) {
            if (typed[i] == '"')
                query += '"';
            query += typed[i];
            characters += (static_cast<unsigned char>(typed[i]) & 0xC0) != 0x80;
        }
        query += '"';
        if (i == typed.size() && characters >= kShortestPrefix)
            query += '*';
    }
    return query;
}

MarkedText SplitMatchMarks(std::string_view marked) {
    MarkedText result;
    result.text.reserve(marked.size());
    size_t open = std::string::npos;
    for (size_t i = 0; i < marked.size();) {
        if (marked.substr(i).starts_with(kMatchOpen)) {
            open = result.text.size();
            i += kMatchOpen.size();
        } else if (marked.substr(i).starts_with(kMatchClose)) {
            if (open != std::string::npos && open < result.text.size())
                result.ranges.emplace_back(open, result.text.size());
            open = std::string::npos;
            i += kMatchClose.size();
        } else {
            result.text += marked[i++];
        }
    }
    return result;
}

} // namespace askwell
