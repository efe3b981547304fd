#pragma once

#include <string>
#include <string_view>

namespace askwell {

// The locale name (language and region, "en-US") of a POSIX locale name such as "de_AT.UTF-8@euro".
// The codeset is dropped; the modifiers "latin", "cyrillic" and "valencia" become the script or
// variant ("sr-Latn-RS", "ca-ES-valencia"), others are dropped. "C", "POSIX" and an empty name
// give "en-US", the language such a locale shows; a name that does not have the form of a locale
// gives "xx".
std::string LocaleNameFromPosix(std::string_view posixName);

// LocaleNameFromPosix of the user's locale for formats (the first non-empty of LC_ALL, LC_TIME and
// LANG), taken at the first call and kept for the run.
std::string CurrentLocaleName();

// One line describing the operating system: the distribution's PRETTY_NAME from os-release text
// (default "Linux"), then the kernel's name, release and machine in parentheses, for example
// "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64, x86_64)". Control characters are dropped
// and text that is not valid UTF-8 is left out.
std::string FormatOsDescription(std::string_view osReleaseText, std::string_view kernelName,
                                std::string_view kernelRelease, std::string_view machine);

// FormatOsDescription of /etc/os-release (else /usr/lib/os-release) and uname.
std::string OsDescription();

// True when the program runs with the rights of the system's administrator (root).
bool RunsAsAdministrator();

} // namespace askwell
