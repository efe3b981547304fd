#include "file_util.h"

#include "error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace askwell {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void ThrowSystemError(const std::string& what, const fs::path& path, int err) {
    throw Error(what + " \"" + PathToUtf8(path) + "\": " + std::strerror(err));
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_fd; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

std::string RandomSuffix() {
    static thread_local std::mt19937_64 rng;
    // A forked process would otherwise draw its parent's names, and collide with the temporary
    // file a killed sibling left behind.
    static thread_local pid_t seededFor = 0;
    if (seededFor != ::getpid()) {
        rng.seed(std::random_device{}());
        seededFor = ::getpid();
    }
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s(8, '0');
    for (char& c : s)
        c = kDigits[rng() % 36];
    return s;
}

} // namespace

int WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

std::string ReadFileBytes(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        ThrowSystemError("Cannot open file", path, errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) == 0 && S_ISDIR(st.st_mode))
        ThrowSystemError("Cannot open file", path, EISDIR);
    std::string out;
    if (st.st_size > 0)
        out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystemError("Cannot read file", path, errno);
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

std::string ReadTextFile(const fs::path& path) {
    std::string bytes = ReadFileBytes(path);
    if (std::string_view(bytes).starts_with(kUtf8Bom))
        bytes.erase(0, kUtf8Bom.size());
    return bytes;
}

void WriteFileAtomic(const fs::path& path, std::string_view bytes, bool ownerOnly) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // Keep the mode of the file being replaced unless owner-only is asked for; a new file gets
    // what the umask leaves of 0666, as any other program's would.
    mode_t mode = ownerOnly ? 0600 : 0666;
    struct stat old {};
    const bool keepMode = !ownerOnly && ::stat(path.c_str(), &old) == 0;
    if (keepMode)
        mode = old.st_mode & 07777;
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + std::string.
    std::string tempName(1, '.');
    tempName += path.filename().string();
    tempName += '.';
    tempName += RandomSuffix();
    tempName += ".tmp";
    const fs::path temp = folder / tempName;
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.Get() < 0)
        ThrowSystemError("Cannot write file", path, errno);
    auto fail = [&](int err) {
        ::close(fd.Release());
        ::unlink(temp.c_str());
        ThrowSystemError("Cannot write file", path, err);
    };
    // The umask may have narrowed the kept mode; and an owner-only file must be exactly 0600.
    if ((keepMode || ownerOnly) && ::fchmod(fd.Get(), mode) != 0)
        fail(errno);
    if (const int err = WriteAll(fd.Get(), bytes))
        fail(err);
    if (::fsync(fd.Get()) != 0)
        fail(errno);
    if (::close(fd.Release()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        ThrowSystemError("Cannot write file", path, err);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        ThrowSystemError("Cannot write file", path, err);
    }
    // Make the rename itself durable.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        ::fsync(dir.Get());
}

namespace {

FileStamp StampOfStat(const struct stat& st) {
    FileStamp stamp;
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

} // namespace

std::optional<FileStamp> StampOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return StampOfStat(st);
}

FileStamp AppendToFile(const fs::path& path, std::string_view bytes) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (fd.Get() < 0)
        ThrowSystemError("Cannot write file", path, errno);
    struct stat before {};
    if (::fstat(fd.Get(), &before) != 0)
        ThrowSystemError("Cannot write file", path, errno);
    if (!S_ISREG(before.st_mode))
        ThrowSystemError("Cannot write file", path, EINVAL);
    // A half-written tail would leave the file holding text the caller never had: cut it off.
    auto fail = [&](int err) {
        while (::ftruncate(fd.Get(), before.st_size) != 0 && errno == EINTR) {
        }
        ThrowSystemError("Cannot write file", path, err);
    };
    if (const int err = WriteAll(fd.Get(), bytes))
        fail(err);
    if (::fdatasync(fd.Get()) != 0)
        fail(errno);
    struct stat after {};
    if (::fstat(fd.Get(), &after) != 0)
        fail(errno);
    if (::close(fd.Release()) != 0)
        ThrowSystemError("Cannot write file", path, errno);
    return StampOfStat(after);
}

bool FileExists(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

fs::path ExecutableFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fs::current_path() / "";
    return exe.parent_path() / "";
}

fs::path PerUserFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return fs::path(xdg);
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
            home = pw->pw_dir;
    }
    return fs::path(home ? home : "/tmp") / ".config";
}

std::string PathToUtf8(const fs::path& path) {
    const auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

fs::path Utf8ToPath(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

} // namespace askwell
