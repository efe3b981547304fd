/*
 * Turns environment and system text into names for display: a POSIX locale name into a
 * language-region tag, and os-release text plus uname fields into one line. OsReleaseValue finds a
 * key in os-release lines and undoes its quoting. OneLine strips control bytes and refuses invalid
 * UTF-8 before any piece is joined into the description.
 */
#include "platform/system_info.h"

#include "platform/text_util.h"

#include <cstdlib>
#include <optional>

namespace askwell {

namespace {

bool IsAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// True for empty text, so callers check the length first.
bool AllOf(std::string_view text, bool (*test)(char)) {
    for (const char c : text)
        if (!test(c))
            return false;
    return true;
}

// The value of KEY in os-release text, with the shell quoting the format allows undone.
std::optional<std::string> OsReleaseValue(std::string_view text, std::string_view key) {
    size_t start = 0;
    // Walks the text one line at a time, and the last line needs no newline. The first line whose
    // key matches wins, so a later duplicate is ignored.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        // Trimming drops every byte up to space at both ends, so indented lines match and a
        // trailing \r from CRLF files is removed.
        const std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        const size_t eq = line.find('=');
        // The key must match exactly up to the '='. "KEY =x" keeps the space and does not match
        // KEY.
        if (eq == std::string::npos || std::string_view(line).substr(0, eq) != key)
            continue;
        const std::string_view raw = std::string_view(line).substr(eq + 1);
        std::string value;
        // Single quotes take everything literally up to the closing quote, or to the end of the
        // line when it is missing: 'a\b' gives a\b.
        if (!raw.empty() && raw[0] == '\'') {
            const size_t close = raw.find('\'', 1);
            value = raw.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        } else if (!raw.empty() && raw[0] == '"') {
            // Inside double quotes a backslash escapes only ", \, $ and `, and other backslashes
            // stay. "a\$b" gives a$b. Text after the closing quote is ignored.
            for (size_t i = 1; i < raw.size() && raw[i] != '"'; ++i) {
                if (raw[i] == '\\' && i + 1 < raw.size() &&
                    std::string_view("\"\\$`").find(raw[i + 1]) != std::string_view::npos)
                    ++i;
                value += raw[i];
            }
        } else {
            for (size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\\' && i + 1 < raw.size())
                    ++i;
                value += raw[i];
            }
        }
        return value;
    }
    return std::nullopt;
}

// Keeps the description on one line: whatever the files hold goes into a form field as is.
std::string OneLine(std::string_view text) {
    // Drops bytes below 0x20 and DEL but keeps bytes from 0x80 up, so UTF-8 survives. The whole
    // result is then refused rather than repaired when it is not valid UTF-8.
    std::string out;
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            out += c;
    return IsValidUtf8(out) ? Trim(out) : std::string();
}

} // namespace

std::string LocaleNameFromPosix(std::string_view posixName) {
    std::string_view modifier;
    // The modifier is split off first because it follows the codeset: "de_AT.UTF-8@euro" gives
    // modifier euro and name de_AT.
    if (const size_t at = posixName.find('@'); at != std::string_view::npos) {
        modifier = posixName.substr(at + 1);
        posixName = posixName.substr(0, at);
    }
    if (const size_t dot = posixName.find('.'); dot != std::string_view::npos)
        posixName = posixName.substr(0, dot);
    if (posixName.empty() || posixName == "C" || posixName == "POSIX")
        return "en-US";

    std::string_view language = posixName;
    std::string_view region;
    const size_t underscore = posixName.find('_');
    if (underscore != std::string_view::npos) {
        language = posixName.substr(0, underscore);
        region = posixName.substr(underscore + 1);
    }
    // Language is two or three letters. The region is two letters or three digits (such as 419),
    // or it is absent.
    const bool languageOk = (language.size() == 2 || language.size() == 3) && AllOf(language, IsAsciiAlpha);
    const bool regionOk = underscore == std::string_view::npos ||
                          (region.size() == 2 && AllOf(region, IsAsciiAlpha)) ||
                          (region.size() == 3 && AllOf(region, IsAsciiDigit));
    if (!languageOk || !regionOk)
        return "xx";

    // "sr_RS@latin" gives sr-Latn-RS, "ca_ES@valencia" gives ca-ES-valencia, and
    // "de_AT.UTF-8@euro" gives de-AT because euro is dropped.
    std::string name = AsciiLower(language);
    if (modifier == "latin")
        name += "-Latn";
    else if (modifier == "cyrillic")
        name += "-Cyrl";
    if (!region.empty())
        name += "-" + AsciiUpper(region);
    if (modifier == "valencia")
        name += "-valencia";
    return name;
}

std::string CurrentLocaleName() {
    // A variable that is set but empty is skipped like an unset one. With none set, the empty name
    // gives en-US.
    static const std::string name = [] {
        for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"})
            if (const char* value = std::getenv(variable); value && *value)
                return LocaleNameFromPosix(value);
        return LocaleNameFromPosix("");
    }();
    return name;
}

std::string FormatOsDescription(std::string_view osReleaseText, std::string_view kernelName,
                                std::string_view kernelRelease, std::string_view machine) {
    // A missing PRETTY_NAME, or one that is emptied by OneLine, falls back to Linux.
    std::string name = OneLine(OsReleaseValue(osReleaseText, "PRETTY_NAME").value_or(""));
    if (name.empty())
        name = "Linux";
    std::string kernel = OneLine(kernelName);
    const std::string release = OneLine(kernelRelease);
    // Parts are joined only when present. Kernel "Linux", no release and machine "x86_64" give
    // "Linux, x86_64". With all three empty, the parentheses are left out and only the name
    // remains.
    if (!release.empty())
        kernel += (kernel.empty() ? "" : " ") + release;
    std::string details = kernel;
    if (const std::string arch = OneLine(machine); !arch.empty())
        details += (details.empty() ? "" : ", ") + arch;
    return details.empty() ? name : name + " (" + details + ")";
}

} // namespace askwell
