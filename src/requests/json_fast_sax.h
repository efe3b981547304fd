#pragma once

#include "platform/text_util.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace askwell {

// A JSON reader for the common case, about four times as fast as nlohmann's: it hands `handler` the
// calls nlohmann::json::sax_parse would (null, boolean, number_integer, number_unsigned,
// number_float, string, start_object, key, end_object, start_array, end_array, in the same order and
// with the same values) and returns true, but only for a text it is sure of. For anything else (a
// syntax error, a byte-order mark, a number out of range) it returns false, perhaps after some
// calls, and the caller starts over with nlohmann, whose word and error message then count. No
// recursion: nesting costs a bit per level. The handler's calls must return true.
template <typename Handler> bool FastJsonSax(std::string_view text, Handler& handler);

namespace fast_json {

// 1 for the bytes a string's plain run stops at: controls, '"', '\\' and those above 0x7F.
inline constexpr std::array<unsigned char, 256> kStringStop = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[static_cast<size_t>(c)] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return table;
}();

inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

class Reader {
public:
    explicit Reader(std::string_view text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    void SkipSpace() {
        while (m_at != m_end && IsSpace(*m_at))
            ++m_at;
    }
    bool AtEnd() const { return m_at == m_end; }
    char Peek() const { return *m_at; }
    void Skip() { ++m_at; }

    // After the opening quote: the string's content, unescaped, into `out`, and past the closing quote.
    bool String(std::string& out) {
        out.clear();
        for (;;) {
            const char* run = m_at;
            while (m_at != m_end && !kStringStop[static_cast<unsigned char>(*m_at)])
                ++m_at;
            out.append(run, static_cast<size_t>(m_at - run));
            if (m_at == m_end)
                return false;
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c == '\\') {
                if (!Escape(out))
                    return false;
            } else if (c >= 0x80) {
                if (!Utf8Sequence(out))
                    return false;
            } else {
                return false; // a control character
            }
        }
    }

    // A literal whose first letter is next.
    bool Literal(std::string_view word) {
        if (static_cast<size_t>(m_end - m_at) < word.size() || std::string_view(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    // A number whose first character ('-' or a digit) is next.
    template <typename Handler> bool Number(Handler& handler) {
        const char* start = m_at;
        if (*m_at == '-')
            ++m_at;
        if (m_at == m_end)
            return false;
        if (*m_at == '0') {
            ++m_at;
        } else if (*m_at >= '1' && *m_at <= '9') {
            SkipDigits();
        } else {
            return false;
        }
        bool integral = true;
        if (m_at != m_end && *m_at == '.') {
            integral = false;
            ++m_at;
            if (!SkipDigits())
                return false;
        }
        if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
            integral = false;
            ++m_at;
            if (m_at != m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            if (!SkipDigits())
                return false;
        }
        // Out of range, nlohmann reads an integer as a floating-point number, and refuses an infinite
        // one: left to it.
        if (integral && *start == '-') {
            int64_t value = 0;
            const auto [end, error] = std::from_chars(start, m_at, value);
            return error == std::errc() && end == m_at && handler.number_integer(value);
        }
        if (integral) {
            uint64_t value = 0;
            const auto [end, error] = std::from_chars(start, m_at, value);
            return error == std::errc() && end == m_at && handler.number_unsigned(value);
        }
        double value = 0;
        const auto [end, error] = std::from_chars(start, m_at, value);
        if (error != std::errc() || end != m_at || !std::isfinite(value))
            return false;
        m_number.assign(start, m_at);
        return handler.number_float(value, m_number);
    }

private:
    bool SkipDigits() {
        const char* start = m_at;
        while (m_at != m_end && *m_at >= '0' && *m_at <= '9')
            ++m_at;
        return m_at != start;
    }

    bool Hex4(uint32_t& value) {
        if (m_end - m_at < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexDigitValue(m_at[i]);
            if (digit < 0)
                return false;
            value = value << 4 | static_cast<uint32_t>(digit);
        }
        m_at += 4;
        return true;
    }

    bool Escape(std::string& out) {
        ++m_at; // the backslash
        if (m_at == m_end)
            return false;
        const char c = *m_at++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        uint32_t code = 0;
        if (!Hex4(code))
            return false;
        if (code >= 0xDC00 && code <= 0xDFFF)
            return false; // a second half alone
        if (code >= 0xD800 && code <= 0xDBFF) {
            uint32_t low = 0;
            if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u')
                return false;
            m_at += 2;
            if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(out, static_cast<char32_t>(code));
        return true;
    }

    // A well-formed UTF-8 sequence of two to four bytes, as RFC 3629 allows them.
    bool Utf8Sequence(std::string& out) {
        const auto byte = [this](ptrdiff_t i) { return static_cast<unsigned char>(m_at[i]); };
        const auto trail = [&](ptrdiff_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
            return m_end - m_at > i && byte(i) >= low && byte(i) <= high;
        };
        const unsigned char lead = byte(0);
        size_t length = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = trail(1) ? 2 : 0;
        else if (lead == 0xE0)
            length = trail(1, 0xA0) && trail(2) ? 3 : 0;
        else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
            length = trail(1) && trail(2) ? 3 : 0;
        else if (lead == 0xED)
            length = trail(1, 0x80, 0x9F) && trail(2) ? 3 : 0;
        else if (lead == 0xF0)
            length = trail(1, 0x90) && trail(2) && trail(3) ? 4 : 0;
        else if (lead >= 0xF1 && lead <= 0xF3)
            length = trail(1) && trail(2) && trail(3) ? 4 : 0;
        else if (lead == 0xF4)
            length = trail(1, 0x80, 0x8F) && trail(2) && trail(3) ? 4 : 0;
        if (length == 0)
            return false;
        out.append(m_at, length);
        m_at += length;
        return true;
    }

    const char* m_at;
    const char* const m_end;
    std::string m_number;
};

} // namespace fast_json

template <typename Handler> bool FastJsonSax(std::string_view text, Handler& handler) {
    constexpr size_t kUnknownSize = static_cast<size_t>(-1); // as nlohmann gives it
    fast_json::Reader in(text);
    std::string buffer;
    std::vector<bool> objects; // the open containers, innermost last: true for an object
    // A member's name, its colon and the space before its value.
    const auto member = [&] {
        if (in.Peek() != '"')
            return false;
        in.Skip();
        if (!in.String(buffer) || !handler.key(buffer))
            return false;
        in.SkipSpace();
        if (in.AtEnd() || in.Peek() != ':')
            return false;
        in.Skip();
        in.SkipSpace();
        return !in.AtEnd();
    };
    in.SkipSpace();
    if (in.AtEnd())
        return false;
    for (;;) {
        // A value.
        switch (in.Peek()) {
        case '{':
            in.Skip();
            if (!handler.start_object(kUnknownSize))
                return false;
            in.SkipSpace();
            if (in.AtEnd())
                return false;
            if (in.Peek() == '}') {
                in.Skip();
                if (!handler.end_object())
                    return false;
                break;
            }
            objects.push_back(true);
            if (!member())
                return false;
            continue;
        case '[':
            in.Skip();
            if (!handler.start_array(kUnknownSize))
                return false;
            in.SkipSpace();
            if (in.AtEnd())
                return false;
            if (in.Peek() == ']') {
                in.Skip();
                if (!handler.end_array())
                    return false;
                break;
            }
            objects.push_back(false);
            continue;
        case '"':
            in.Skip();
            if (!in.String(buffer) || !handler.string(buffer))
                return false;
            break;
        case 't':
            if (!in.Literal("true") || !handler.boolean(true))
                return false;
            break;
        case 'f':
            if (!in.Literal("false") || !handler.boolean(false))
                return false;
            break;
        case 'n':
            if (!in.Literal("null") || !handler.null())
                return false;
            break;
        default:
            if (in.Peek() != '-' && (in.Peek() < '0' || in.Peek() > '9'))
                return false;
            if (!in.Number(handler))
                return false;
            break;
        }
        // After a value: the next member or element, or the end of containers.
        for (;;) {
            in.SkipSpace();
            if (objects.empty())
                return in.AtEnd();
            if (in.AtEnd())
                return false;
            const char c = in.Peek();
            in.Skip();
            if (c == ',') {
                in.SkipSpace();
                if (in.AtEnd())
                    return false;
                if (objects.back() && !member())
                    return false;
                break;
            }
            if (c == (objects.back() ? '}' : ']')) {
                const bool object = objects.back();
                objects.pop_back();
                if (!(object ? handler.end_object() : handler.end_array()))
                    return false;
                continue;
            }
            return false;
        }
    }
}

} // namespace askwell
