#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace askwell {

// Windows-1252 bytes as UTF-8. The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) become the control characters of the same value, as Windows itself converts them.
std::string Windows1252ToUtf8(std::string_view bytes);

// UTF-16 code units (little- or big-endian) as UTF-8; unpaired surrogates and an odd last byte
// become U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);

// Text of a file as UTF-8 without a byte-order mark: a UTF-8 or UTF-16 (LE/BE) mark decides the
// encoding; without one the bytes are UTF-8 when valid, else Windows-1252.
std::string DecodeText(std::string_view bytes);

// Lines split at CR LF, LF or CR. A line break at the very end starts no further line.
std::vector<std::string> SplitLines(std::string_view text);

} // namespace askwell
