#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace askwell {

// The full-text query for text typed into the search box. Whatever was typed is words, never query
// syntax: each word becomes a quoted string (inner quotes doubled), all must match, and the last one,
// while it is being typed (no space after it yet) and once it has three characters, also matches as
// the beginning of a word. Empty when nothing but separators was typed.
std::string FtsQueryFromTyped(std::string_view typed);

// The marks snippet() puts around each match, and the text without them with the marked ranges.
inline constexpr std::string_view kMatchOpen = "\x02";
inline constexpr std::string_view kMatchClose = "\x03";
struct MarkedText {
    std::string text;
    std::vector<std::pair<size_t, size_t>> ranges; // [begin, end) in text
};
MarkedText SplitMatchMarks(std::string_view marked);

} // namespace askwell
