#include "support/file_faults.h"

#include "platform/file_util.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace askwell::test {

namespace {

// Runs `child` in a forked process, which ends when it returns; the wait status, or nothing when
// the process could not be made or waited for.
std::optional<int> RunInChild(const std::function<void()>& child) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        try {
            child();
        } catch (...) {
            std::abort();
        }
        std::_Exit(0);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return std::nullopt;
    return status;
}

// The file-size limit: a write past it fails, and with `kills` the signal it raises ends the
// process (else the write only fails, with EFBIG).
void LimitFileSize(rlim_t limit, bool kills) {
    std::signal(SIGXFSZ, kills ? SIG_DFL : SIG_IGN);
    const rlimit rl{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
}

} // namespace

bool RunWithoutRootRights(const std::filesystem::path& folder, const std::function<bool()>& body) {
    constexpr uid_t kNobody = 65534;
    const bool root = ::geteuid() == 0;
    if (root && ::chown(folder.c_str(), kNobody, kNobody) != 0)
        return false;
    const std::optional<int> status = RunInChild([&] {
        if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            std::_Exit(3);
        std::_Exit(body() ? 0 : 1);
    });
    if (!status)
        return false;
    if (root && ::chown(folder.c_str(), 0, 0) != 0)
        return false;
    return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

bool CutAppendShort(const std::filesystem::path& file, std::string_view bytes, size_t reached) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec)
        return false;
    const std::optional<int> status = RunInChild([&] {
        LimitFileSize(size + reached, true);
        try {
            AppendToFile(file, bytes);
        } catch (...) {
        }
    });
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGXFSZ;
}

int RunWithFileSizeLimit(size_t limit, const std::function<int()>& body) {
    const std::optional<int> status = RunInChild([&] {
        LimitFileSize(limit, false);
        std::_Exit(body());
    });
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

} // namespace askwell::test
