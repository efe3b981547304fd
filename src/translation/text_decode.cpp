/*
 * Converts text in Windows-1252, UTF-16 or UTF-8 into UTF-8 and splits it into lines. DecodeText
 * chooses the decoder from a leading byte-order mark and otherwise falls back on a UTF-8 validity
 * check, and SplitLines accepts all three kinds of line break.
 */
#include "translation/text_decode.h"

#include "platform/file_util.h"
#include "platform/text_util.h"

#include <cstdint>

namespace askwell {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Code points of the bytes 0x80 to 0x9F; the rest of Windows-1252 equals Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

} // namespace

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    // Only an estimate: non-ASCII bytes take two or three UTF-8 bytes, so the string may still
    // grow past it.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Only 0x80 to 0x9F differ from Latin-1 and are looked up; every other byte is its own
        // code point.
        if (b >= 0x80 && b <= 0x9F)
            AppendUtf8(out, kCp1252High[b - 0x80]);
        else
            AppendUtf8(out, b);
    }
    return out;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    const size_t units = bytes.size() / 2;
    auto unitAt = [&](size_t i) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        // For example, the bytes 0x41 0x00 give U+0041 little-endian and U+4100 big-endian.
        return static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < units; ++i) {
        const char16_t u = unitAt(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char16_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // A surrogate pair joins into one code point: D83D DE00 gives 0x10000 + (0x3D <<
                // 10) + 0x200 = 0x1F600.
                AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : char32_t(u));
    }
    if (bytes.size() % 2 != 0)
        AppendUtf8(out, kReplacement);
    return out;
}

std::string DecodeText(std::string_view bytes) {
    if (bytes.starts_with(kUtf8Bom))
        bytes.remove_prefix(kUtf8Bom.size());
    else if (bytes.starts_with(kUtf16LeBom))
        return Utf16ToUtf8(bytes.substr(kUtf16LeBom.size()), false);
    else if (bytes.starts_with(kUtf16BeBom))
        return Utf16ToUtf8(bytes.substr(kUtf16BeBom.size()), true);
    // Text after a UTF-8 mark is still checked, and falls back to Windows-1252 when invalid.
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return Windows1252ToUtf8(bytes);
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        // A CR directly followed by LF counts as one break; the loop stops at the end of the text,
        // so "a\n" gives one line and "" gives none.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

} // namespace askwell
