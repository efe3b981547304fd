#include "support/file_faults.h"

#include "platform/file_util.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace askwell::test {

bool RunWithoutRootRights(const std::filesystem::path& folder, const std::function<bool()>& body) {
    constexpr uid_t kNobody = 65534;
    const bool root = ::geteuid() == 0;
    if (root && ::chown(folder.c_str(), kNobody, kNobody) != 0)
        return false;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            std::_Exit(3);
        std::_Exit(body() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return false;
    if (root && ::chown(folder.c_str(), 0, 0) != 0)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool CutAppendShort(const std::filesystem::path& file, std::string_view bytes, size_t reached) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec)
        return false;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlim_t limit = size + reached;
        const rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        try {
            AppendToFile(file, bytes);
        } catch (...) {
        }
        std::_Exit(0);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

} // namespace askwell::test
