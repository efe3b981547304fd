#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace askwell {

// Removes every character with a code of 32 or less from both ends.
std::string Trim(std::string_view text);
// The same without a copy, for texts that may be large.
std::string_view TrimView(std::string_view text);
void TrimInPlace(std::string& text);

std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);

bool StartsWith(std::string_view text, std::string_view prefix);
// Whether the text starts with `lowerPrefix` (given in lower case), ASCII letters in either case.
bool StartsWithNoCase(std::string_view text, std::string_view lowerPrefix);
bool EndsWith(std::string_view text, std::string_view suffix);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// Appends the code point in UTF-8: one to four bytes.
void AppendUtf8(std::string& out, char32_t codePoint);

// 0 to 15 for a hexadecimal digit of either case, -1 for anything else.
int HexDigitValue(char c);

// The pieces between the separators, empty ones included: "a::b" gives "a", "", "b".
std::vector<std::string> Split(std::string_view text, char separator);

// Appends the text as a JSON string: quotes, the short escapes, \u00XX for the other control
// characters, every other byte as it is (as nlohmann's dump() writes it).
void AppendJsonString(std::string& out, std::string_view text);
// The same without the quotes, for a string literal built by concatenation.
void AppendJsonEscaped(std::string& out, std::string_view text);
// The number of bytes AppendJsonString appends for the text.
size_t JsonStringSize(std::string_view text);

// Replaces every occurrence of `from` (non-empty) with `to`.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// Every line break (CR LF, a lone CR, a lone LF) written as `lineBreak`; nothing else changes.
std::string WithLineBreaks(std::string_view text, std::string_view lineBreak);
// The same in pieces, for a text too long to copy whole: `take` gets the converted text of about `step`
// source bytes at a time, in order, and returns false to stop there. A CR LF is never split. True when
// every piece was taken.
bool ForEachWithLineBreaks(std::string_view text, std::string_view lineBreak, size_t step,
                           const std::function<bool(std::string_view)>& take);

} // namespace askwell
