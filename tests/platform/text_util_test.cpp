/*
 * Checks the byte-level text helpers, SharedText and base64 against tables of input and expected
 * output. Text is handled as bytes: in these cases, trimming and case folding touch only ASCII
 * control characters, spaces and letters, and bytes above 127 pass through unchanged. Where a
 * helper has several entry points, each case runs through all of them so they must agree: Trim,
 * TrimView and TrimInPlace; AppendJsonString and JsonStringSize; WithLineBreaks and the piecewise
 * ForEachWithLineBreaks. Base64 is checked in both directions on the same vectors, and its decoder
 * also on malformed input.
 */
#include "platform/base64.h"
#include "platform/error.h"
#include "platform/shared_text.h"
#include "platform/text_util.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace askwell {
namespace {

TEST(TextUtil, TrimRemovesControlAndSpaceFromBothEnds) {
    // The first literal holds 11 bytes, so the explicit length 12 also takes its terminating NUL,
    // and that trailing zero byte must be trimmed as a control character too. An all-space string
    // trims to empty.
    const std::pair<std::string, std::string> cases[] = {
        {std::string("\x01\t  a b \r\n\x1f", 12), "a b"},
        {"   ", ""},
        {"\xC3\xA9 ", "\xC3\xA9"}, // bytes above 127 are text, never trimmed
        {"a", "a"},
    };
    // Each case goes through all three trim forms, so the view form, the copying form and the
    // in-place form may never disagree.
    for (const auto& [text, trimmed] : cases) {
        EXPECT_EQ(Trim(text), trimmed);
        EXPECT_EQ(TrimView(text), trimmed);
        std::string inPlace = text;
        TrimInPlace(inPlace);
        EXPECT_EQ(inPlace, trimmed);
    }
}

TEST(TextUtil, JsonStringEscapesWhatJsonRequires) {
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"plain \xC3\xA9 / \x7F", "\"plain \xC3\xA9 / \x7F\""},
        {"\"\\\b\f\n\r\t", R"("\"\\\b\f\n\r\t")"},
        {std::string("\0\x01\x1F", 3), R"("\u0000\u0001\u001f")"},
    };
    for (const auto& [text, json] : cases) {
        // Starting from "x" shows the helper appends after existing text rather than replacing it.
        std::string out = "x";
        AppendJsonString(out, text);
        EXPECT_EQ(out, "x" + json);
        // The predicted size must equal the escaped text with both quotes. For the empty input
        // that is 2.
        EXPECT_EQ(JsonStringSize(text), json.size());
    }
}

TEST(TextUtil, AsciiCaseLeavesOtherBytesAlone) {
    EXPECT_EQ(AsciiLower("HTTPS://X\xC3\x84"), "https://x\xC3\x84");
    EXPECT_EQ(AsciiUpper("abc\xC3\xA4"), "ABC\xC3\xA4");
    EXPECT_TRUE(StartsWithNoCase("Location: /x", "location:"));
    EXPECT_TRUE(StartsWithNoCase("<PRE class", "<pre"));
    // A text shorter than the prefix never matches, even when all its bytes match.
    EXPECT_FALSE(StartsWithNoCase("<pr", "<pre"));
    // The first bytes match, but the non-ASCII second bytes differ (0x89 against 0xA9), and those
    // are compared exactly.
    EXPECT_FALSE(StartsWithNoCase("\xC3\x89t\xC3\xA9", "\xC3\xA9t")); // only ASCII letters fold
}

TEST(TextUtil, Utf8Validation) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"plain", true},     {"\xC3\xA9", true},      {"\xE2\x82\xAC", true},  {"\xF0\x9F\x98\x80", true},
        {"\xC0\xAF", false}, {"\xE0\x80\xAF", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
        {"\xE9", false},     {"\xC3", false},         {"a\xFF", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
    }
}

TEST(TextUtil, AppendUtf8UsesTheShortestFormAtEachBoundary) {
    struct Case {
        char32_t codePoint;
        std::string bytes;
    } cases[] = {
        {U'\0', std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.codePoint));
        // The leading "a" must survive, so the code point is appended, not assigned.
        std::string out = "a";
        AppendUtf8(out, c.codePoint);
        EXPECT_EQ(out, "a" + c.bytes);
    }
}

TEST(TextUtil, ReplaceAll) {
    EXPECT_EQ(ReplaceAll("a\\nb\\n", "\\n", "\r\n"), "a\r\nb\r\n");
    // Matches do not overlap: the first "aa" is replaced and the scan resumes after it, so the
    // last "a" stays.
    EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
}

TEST(TextUtil, SplitKeepsEmptyPieces) {
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(Split("/usr/local/share:/usr/share", ':'), (Pieces{"/usr/local/share", "/usr/share"}));
    // n separators always give n + 1 pieces. Leading, doubled and trailing separators yield empty
    // strings.
    EXPECT_EQ(Split("a::b:", ':'), (Pieces{"a", "", "b", ""}));
    // Even the empty input gives one empty piece, never an empty vector.
    EXPECT_EQ(Split("", ':'), (Pieces{""}));
}

TEST(TextUtil, WithLineBreaksTurnsEveryKindOfBreakIntoOne) {
    struct Case {
        const char* text;
        const char* lineBreak;
        const char* expected;
    };
    const Case cases[] = {
        {"a\r\nb\rc\nd", "\n", "a\nb\nc\nd"},
        {"a\r\nb\rc\nd", "\r\n", "a\r\nb\r\nc\r\nd"},
        {"a\n\r\n\r", "\r", "a\r\r\r"}, // LF then CR LF then a lone CR at the end
        {"\n\r", "\r\n", "\r\n\r\n"},   // LF CR is two breaks, not one
        {"\r\r\n", "\n", "\n\n"},
        {"no break \xC3\xA9", "\r\n", "no break \xC3\xA9"},
        {"", "\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WithLineBreaks(c.text, c.lineBreak), c.expected);
        // In pieces of any size the same text comes out: a CR LF across a cut is still one break.
        for (const size_t step : {1, 2, 3}) {
            std::string joined;
            // With step 2, "a\r\nb" is cut into "a\r" and "\nb". A CR ending one piece must be
            // held back until the next piece shows whether LF follows.
            EXPECT_TRUE(ForEachWithLineBreaks(c.text, c.lineBreak, step, [&](std::string_view piece) {
                joined += piece;
                return true;
            }));
            EXPECT_EQ(joined, c.expected) << "step " << step;
        }
    }
    int pieces = 0;
    // The callback's false stops the walk, and the function then returns false. Here the first
    // call gives 1 < 2 (go on) and the second 2 < 2 (stop), so only two of the three pieces are
    // seen.
    EXPECT_FALSE(ForEachWithLineBreaks("abcdef", "\n", 2, [&](std::string_view) { return ++pieces < 2; }));
    EXPECT_EQ(pieces, 2);
}

TEST(SharedText, CopiesShareTheTextUntilOneOfThemChangesIt) {
    SharedText first = std::string(1000, 'a');
    const SharedText second = first;
    // Equal addresses prove the copy holds the same string, not a duplicate.
    EXPECT_EQ(&first.str(), &second.str());
    // Edit on a shared text detaches this copy first, so the other copy keeps its 1000 'a's.
    first.Edit() += 'b';
    EXPECT_EQ(second, std::string(1000, 'a'));
    EXPECT_EQ(first, std::string(1000, 'a') + "b");
    // Alone again, it changes in place.
    const std::string* held = &first.str();
    first.Edit() += 'c';
    EXPECT_EQ(&first.str(), held);
    // A default SharedText is empty, and Edit works on it as on any other.
    SharedText empty;
    EXPECT_TRUE(empty.empty());
    empty.Edit() = "x";
    EXPECT_EQ(empty, "x");
}

TEST(Base64, Rfc4648Vectors) {
    // Each leftover byte pair or single byte is padded to four characters. For the last vector, FF
    // FE 00 splits into the 6-bit values 63, 63, 56 and 0, which are "/", "/", "4" and "A".
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFF\xFE\x00", 3), "//4A"},
    };
    for (const auto& [plain, encoded] : vectors) {
        SCOPED_TRACE(encoded);
        EXPECT_EQ(Base64Encode(plain), encoded);
        EXPECT_EQ(Base64Decode(encoded), plain);
    }
}

TEST(Base64, DecodeRejectsMalformedText) {
    // Rejected: data after padding, a single character that cannot form a byte, a character
    // outside the alphabet, and a third padding character.
    for (const char* bad : {"Zg=a", "Z", "Zm9v!", "Zg==="}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Base64Decode(bad), Error);
    }
    // A CR LF between groups is skipped, not rejected.
    EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy"), "foobar");
}

} // namespace
} // namespace askwell
