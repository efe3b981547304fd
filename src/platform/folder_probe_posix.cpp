/*
 * Finds the program's folder and the per-user configuration base, and tests whether a file may be
 * created.
 */
#include "platform/folder_probe.h"

#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace askwell {

namespace fs = std::filesystem;

fs::path ExecutableFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fs::current_path() / "";
    // Appending "" adds the trailing separator; when /proc/self/exe cannot be read, the current
    // folder stands in.
    return exe.parent_path() / "";
}

fs::path PerUserFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return fs::path(xdg);
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to the password database, then to /tmp.
    if (!home || !*home) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
            home = pw->pw_dir;
    }
    return fs::path(home ? home : "/tmp") / ".config";
}

bool CanCreateFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::unlink(file.c_str());
    ::close(fd);
    return true;
}

} // namespace askwell
