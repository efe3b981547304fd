/*
 * Small text helpers: trimming, JSON string escaping, ASCII case changes, UTF-8 checking and
 * encoding, splitting, replacing and line-break rewriting. JsonEscapeOf is the one escape table
 * behind both AppendJsonEscaped and JsonStringSize, so the size one predicts matches what the
 * other appends. The case changes and comparisons touch ASCII letters only, and bytes from 0x80 up
 * pass through unchanged.
 */
#include "text_util.h"

#include <algorithm>

namespace askwell {

namespace {
// Every byte up to space counts, including control bytes such as \r and \0. Bytes from 0x80 up are
// never trimmed.
bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// How a byte is written inside a JSON string: its escape, or nothing when it stands as it is.
// Control characters without a short escape get \u00XX.
std::string_view JsonEscapeOf(char c, char (&buffer)[6]) {
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        break;
    }
    const auto byte = static_cast<unsigned char>(c);
    // DEL and bytes from 0x80 up stand as they are, so UTF-8 text is not escaped.
    if (byte >= 0x20)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    buffer[0] = '\\';
    buffer[1] = 'u';
    buffer[2] = '0';
    buffer[3] = '0';
    buffer[4] = kHex[byte >> 4];
    buffer[5] = kHex[byte & 0xF];
    return {buffer, sizeof buffer};
}
} // namespace

std::string Trim(std::string_view text) {
    return std::string(TrimView(text));
}

std::string_view TrimView(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsTrimmed(text[begin]))
        ++begin;
    while (end > begin && IsTrimmed(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

void TrimInPlace(std::string& text) {
    const std::string_view trimmed = TrimView(text);
    // Offset of the kept part within text. The tail is cut first so that erase moves only the kept
    // bytes.
    const size_t begin = static_cast<size_t>(trimmed.data() - text.data());
    text.resize(begin + trimmed.size());
    text.erase(0, begin);
}

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    AppendJsonEscaped(out, text);
    out += '"';
}

void AppendJsonEscaped(std::string& out, std::string_view text) {
    char buffer[6];
    // Runs of bytes that need no escape are appended in one piece, not byte by byte.
    size_t plain = 0; // start of the bytes not yet appended
    for (size_t i = 0; i < text.size(); ++i) {
        const std::string_view escape = JsonEscapeOf(text[i], buffer);
        if (escape.empty())
            continue;
        out.append(text.substr(plain, i - plain));
        out.append(escape);
        plain = i + 1;
    }
    out.append(text.substr(plain));
}

size_t JsonStringSize(std::string_view text) {
    char buffer[6];
    // Two quotes plus one per byte. Each escaped byte adds its escape length minus the byte
    // already counted: a"b gives 2 + 3 + 1 = 6.
    size_t size = 2 + text.size();
    for (const char c : text)
        if (const std::string_view escape = JsonEscapeOf(c, buffer); !escape.empty())
            size += escape.size() - 1;
    return size;
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.starts_with(prefix);
}

// lowerPrefix must already be lower case, because only text is folded. An upper-case letter in the
// prefix never matches.
bool StartsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size())
        return false;
    for (size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerPrefix[i])
            return false;
    }
    return true;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.ends_with(suffix);
}

// Lead bytes 0x80 to 0xC1 are refused, covering stray continuation bytes and overlong two-byte
// forms, and so is anything above 0xF4.
bool IsValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0; // overlong
            if (c == 0xED)
                hi = 0x9F; // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90; // overlong
            if (c == 0xF4)
                hi = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails.
        if (i + len > n)
            return false;
        // The second byte's range also rules out overlong, surrogate and too-large forms; E0 9F 80
        // fails as overlong. Later bytes need only be continuation bytes.
        if (p[i + 1] < lo || p[i + 1] > hi)
            return false;
        for (size_t k = 2; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

// Always gives at least one piece. Empty text gives one empty string, and "a,,b," gives a, an
// empty piece, b and a final empty piece.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    while (true) {
        const size_t end = text.find(separator);
        pieces.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return pieces;
        text.remove_prefix(end + 1);
    }
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        // An empty from matches nothing, so the text comes back unchanged instead of the loop
        // never advancing.
        const size_t hit = from.empty() ? std::string_view::npos : text.find(from, pos);
        if (hit == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
}

std::string WithLineBreaks(std::string_view text, std::string_view lineBreak) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    size_t pos = 0;
    while (true) {
        // Each \r\n, lone \r and lone \n becomes one lineBreak. \r\n is consumed as a pair so it
        // is not doubled.
        const size_t hit = text.find_first_of("\r\n", pos);
        if (hit == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, hit - pos));
        out.append(lineBreak);
        pos = hit + (text[hit] == '\r' && hit + 1 < text.size() && text[hit + 1] == '\n' ? 2 : 1);
    }
}

bool ForEachWithLineBreaks(std::string_view text, std::string_view lineBreak, size_t step,
                           const std::function<bool(std::string_view)>& take) {
    // A step of 0 is raised to 1 so that every pass advances.
    step = std::max<size_t>(step, 1);
    std::string piece;
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.size(), at + step);
        // A piece that would end between \r and \n takes the \n too, so the pair is not turned
        // into two line breaks. With step 4, "abc\r\nd" yields "abc" plus lineBreak, then "d".
        if (end < text.size() && text[end - 1] == '\r' && text[end] == '\n')
            ++end;
        piece = WithLineBreaks(text.substr(at, end - at), lineBreak);
        // A false from take stops the walk and is returned.
        if (!take(piece))
            return false;
        at = end;
    }
    return true;
}

// Picks one to four bytes by the value's range, with the high bits in the lead byte. U+00E9 gives
// C3 A9.
void AppendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// -1 marks a byte that is not a hex digit, so callers test a single result.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace askwell
