#pragma once

#include <string>
#include <string_view>

namespace askwell {

// Standard alphabet with padding (RFC 4648), one line without breaks.
std::string Base64Encode(std::string_view bytes);

// Accepts the standard alphabet with or without padding; ignores CR, LF, blanks and tabs.
// Throws askwell::Error on any other character or a malformed length.
std::string Base64Decode(std::string_view text);

} // namespace askwell
