/*
 * Takes the instance lock with flock on a file in the given folder; the destructor releases it by
 * closing the descriptor.
 */
#include "platform/named_lock.h"

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace askwell {

NamedLock::NamedLock(const std::filesystem::path& folder, std::string_view name) {
    const std::filesystem::path file = folder / (std::string(name) + ".lock");
    // Close-on-exec: the instance started by "Reset to Defaults" must not inherit the lock.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A failed open stores -1, which the destructor skips.
    m_handle = fd;
    if (fd >= 0) {
        // LOCK_NB makes a lock that another process holds fail at once instead of blocking the
        // start. The descriptor stays open either way.
        m_held = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    }
}

NamedLock::~NamedLock() {
    if (m_handle >= 0) {
        ::close(static_cast<int>(m_handle));
    }
}

std::filesystem::path NamedLock::RuntimeFolder(const std::filesystem::path& fallback) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0') {
        return std::filesystem::path(runtime);
    }
    return fallback;
}

} // namespace askwell
