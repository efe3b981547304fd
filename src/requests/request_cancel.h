#pragma once

namespace askwell {

// The text a request the user stopped ends with, shown like a failure's message whatever the
// transfer itself reported.
inline constexpr const char* kRequestCancelledText = "Request cancelled.";

} // namespace askwell
