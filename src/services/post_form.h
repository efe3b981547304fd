#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace askwell {

// "https://" and the maker's host, the origin of the update and feedback services. The host is a
// build option (ASKWELL_MAKER_HOST) whose default is a reserved ".example" name, so nothing reaches
// a third party until a packager sets the real one.
std::string DefaultMakerOrigin();

// The maker's home page, opened when the update service names no usable download address. HTTPS
// only, unlike the plain-HTTP page of old: the address is opened in the user's browser.
std::string MakerHomePage();

// An answer body as UTF-8 text, decoded by the charset its Content-Type declares: UTF-16, Latin-1
// and Windows-1252 are converted; other bytes are read as UTF-8, or as Windows-1252 where they are
// not valid UTF-8. A leading byte-order mark is dropped.
std::string DecodeAnswerText(std::string_view body, std::string_view contentType);

struct PostFormOptions {
    std::filesystem::path caFile;              // trust anchors instead of the system's (tests)
    const std::atomic<bool>* cancel = nullptr; // set by another thread to abort the request at once
};

// Posts fields ("name=value"; each split at its first "=", a field without one is a name with an
// empty value) as a URL-encoded UTF-8 form with the header "Connection: close", both time-outs set
// to timeoutMs. Returns the answer body of any status as UTF-8 text (DecodeAnswerText).
//
// Only https addresses are accepted: the answer picks the download address the user is sent to,
// so an unauthenticated answer must never count. There is no second attempt over plain HTTP.
// Throws askwell::Error with the client's message on a transport failure, and for an address that
// is not https (nothing is sent then).
std::string PostForm(const std::string& address, const std::vector<std::string>& fields, long timeoutMs,
                     const PostFormOptions& options = {});

} // namespace askwell
