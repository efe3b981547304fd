/*
 * Checks the three text helpers the translation code relies on. Windows1252ToUtf8 maps single
 * bytes to UTF-8, and DecodeText picks an encoding: a byte-order mark first, then valid UTF-8,
 * then Windows-1252. SplitLines breaks decoded text into lines. Each test runs a table of cases
 * under SCOPED_TRACE, so a failure names its case.
 */
#include "translation/text_decode.h"

#include "platform/file_util.h"
#include "platform/text_util.h"

#include <gtest/gtest.h>

namespace askwell {
namespace {

// The five undefined Windows-1252 bytes are expected to come out as the control characters of the
// same value, not as replacement characters.
TEST(TextDecode, Windows1252) {
    const struct {
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"plain", "plain"},
        {"\x80", "\u20ac"},
        {"\x85\x92\x9C\x9F", "\u2026\u2019\u0153\u0178"},
        {"\x8A\x8E\x9A\x9E", "\u0160\u017d\u0161\u017e"},
        {"\x81\x8D\x8F\x90\x9D", "\u0081\u008d\u008f\u0090\u009d"}, // undefined: same-valued controls
        {"\xA0\xE9\xFF", "\u00a0\u00e9\u00ff"},                     // Latin-1 half
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Windows1252ToUtf8(c.bytes), c.utf8);
    }
    // Every byte value from 0 to 255 is fed through once, so no byte may yield invalid UTF-8.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_TRUE(IsValidUtf8(Windows1252ToUtf8(all)));
}

TEST(TextDecode, DecodeTextByMarkThenValidity) {
    using namespace std::string_literals;
    const std::string le = "\xFF\xFE";
    const std::string be = "\xFE\xFF";
    const struct {
        const char* what;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"UTF-8 mark", std::string(kUtf8Bom) + "a\u00e9", "a\u00e9"},
        {"UTF-16 LE mark", le + "a\0\xE9\0\xAC\x20"s, "a\u00e9\u20ac"},
        {"UTF-16 BE mark", be + "\0a\0\xE9\x20\xAC"s, "a\u00e9\u20ac"},
        {"UTF-16 surrogate pair", le + "\x3D\xD8\x00\xDE"s, "\U0001F600"},
        {"UTF-16 lone surrogates", le + "\x3D\xD8\x61\x00\x00\xDE"s, "\uFFFDa\uFFFD"},
        {"UTF-16 odd last byte", le + "a\0b"s, "a\uFFFD"},
        {"valid UTF-8 without mark", "Fran\u00e7ais", "Fran\u00e7ais"},
        {"otherwise Windows-1252", "Fran\xE7\x61is", "Fran\u00e7ais"},
        {"mark, then not UTF-8", "\xEF\xBB\xBF\x80", "\u20ac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeText(c.bytes), c.utf8);
    }
}

TEST(TextDecode, SplitLinesOnEveryLineBreakKind) {
    const struct {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\n", {"a"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"\n\n", {"", ""}},
        {"", {}},
        {"a\u0085b", {"a\u0085b"}}, // NEL is text, not a line break
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitLines(c.text), c.lines);
    }
}

} // namespace
} // namespace askwell
