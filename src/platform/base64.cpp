/*
 * Converts bytes to and from Base64 text. The encoder packs three bytes into a 24-bit value and
 * emits four 6-bit symbols, padding a short last group with '='. The decoder gathers 6 bits per
 * symbol and emits a byte whenever 8 bits are waiting. After the loop it checks the symbol count
 * and the padding.
 */
#include "base64.h"

#include "error.h"

#include <array>

namespace askwell {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time: each alphabet character maps to its index, and every other byte maps to
// -1.
constexpr std::array<signed char, 256> MakeDecodeTable() {
    std::array<signed char, 256> table{};
    for (auto& v : table)
        v = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return table;
}
constexpr auto kDecode = MakeDecodeTable();
} // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    // Each started group of three bytes yields four characters: 5 bytes give (7/3)*4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    // One leftover byte fills two symbols plus "=="; two leftover bytes fill three symbols plus
    // "=".
    if (rest == 1) {
        const unsigned v = p[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const unsigned v = (p[i] << 16) | (p[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned acc = 0;
    int bits = 0;
    size_t symbols = 0;
    size_t padding = 0;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t')
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int v = kDecode[static_cast<unsigned char>(c)];
        // Any symbol after an '=' is rejected, so padding can only end the text.
        if (v < 0 || padding > 0)
            throw Error("Invalid Base64 text.");
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        ++symbols;
        // Example: two symbols hold 12 bits, one byte goes out, and 4 bits wait. Older bits
        // shifted out of acc were already emitted.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // A lone extra symbol holds only 6 bits, too few for a byte: 5 symbols are rejected. Three
    // symbols with one '=' make 4 and pass; with two '=' they make 5 and fail. Unpadded text
    // passes.
    if (symbols % 4 == 1 || padding > 2 || (padding > 0 && (symbols + padding) % 4 != 0))
        throw Error("Invalid Base64 text.");
    return out;
}

} // namespace askwell
