/*
 * Builds the operating system description from whichever os-release file can be read plus uname.
 * It checks administrator rights through the effective user id.
 */
#include "platform/system_info.h"

#include "platform/error.h"
#include "platform/file_util.h"

#include <sys/utsname.h>
#include <unistd.h>

namespace askwell {

std::string OsDescription() {
    std::string osRelease;
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        try {
            osRelease = ReadFileBytes(file);
            break;
        } catch (const Error&) {
            // Distributions may ship only one of the two.
        }
    }
    utsname uts{};
    // With neither file readable, osRelease stays empty and the name becomes Linux. A failed uname
    // leaves out the parenthesised details.
    if (::uname(&uts) != 0)
        return FormatOsDescription(osRelease, "", "", "");
    return FormatOsDescription(osRelease, uts.sysname, uts.release, uts.machine);
}

bool RunsAsAdministrator() {
    // The effective id, so a process granted root through setuid counts too.
    return ::geteuid() == 0;
}

} // namespace askwell
