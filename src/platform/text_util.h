#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace askwell {

// Removes every character with a code of 32 or less from both ends.
std::string Trim(std::string_view text);

std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);

bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// The pieces between the separators, empty ones included: "a::b" gives "a", "", "b".
std::vector<std::string> Split(std::string_view text, char separator);

// Replaces every occurrence of `from` (non-empty) with `to`.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Every line break (CR LF, a lone CR, a lone LF) written as `lineBreak`; nothing else changes.
std::string WithLineBreaks(std::string_view text, std::string_view lineBreak);

} // namespace askwell
