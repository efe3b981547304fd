#include "file_util.h"

#include "error.h"
#include "file_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace askwell {

namespace fs = std::filesystem;

using detail::Fd;
using detail::ThrowSystemError;

namespace {

// Where O_TMPFILE is missing (an old kernel, some file systems) the temporary file has a name from
// the start.
bool NoUnnamedFiles(int err) {
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOSYS;
}

// A file being written, with no name yet where the system allows it, so that a save killed half-way
// leaves nothing behind. It is locked while it lives: the clean-up at the next start removes only
// temporary files that no running save holds.
class PendingFile {
public:
    PendingFile(const fs::path& target, mode_t mode, bool exactMode) : m_target(target) {
        m_folder = detail::FolderOf(target);
        m_fd = ::open(m_folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (m_fd < 0 && NoUnnamedFiles(errno)) {
            m_name = m_folder / detail::TemporaryNameFor(target.filename().string());
            m_fd = ::open(m_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        }
        if (m_fd < 0)
            ThrowSystemError("Cannot write file", target, errno);
        ::flock(m_fd, LOCK_EX);
        // The umask may have narrowed the mode asked for.
        if (exactMode && ::fchmod(m_fd, mode) != 0)
            Fail(errno);
    }
    ~PendingFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_name.empty())
            ::unlink(m_name.c_str());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void Write(std::string_view bytes) {
        if (const int err = WriteAll(m_fd, bytes))
            Fail(err);
        if (::fsync(m_fd) != 0)
            Fail(errno);
    }

    // Puts the file in place of the target.
    void Replace() {
        GiveName();
        if (::rename(m_name.c_str(), m_target.c_str()) != 0)
            Fail(errno);
        m_name.clear();
        Finish();
    }

    // Puts the file at the target's name, which must be free: EEXIST otherwise, and nothing changes.
    // Returns 0 or the errno.
    int Create() {
        GiveName();
        if (::link(m_name.c_str(), m_target.c_str()) != 0)
            return errno;
        Finish();
        return 0;
    }

    [[noreturn]] void Fail(int err) { ThrowSystemError("Cannot write file", m_target, err); }

private:
    // An unnamed file gets a temporary name for the rename: a name is what rename needs, and linking
    // an unnamed file under the target's own name could not replace an existing one.
    void GiveName() {
        if (!m_name.empty())
            return;
        const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path name = m_folder / detail::TemporaryNameFor(m_target.filename().string());
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                m_name = name;
                return;
            }
            if (errno != EEXIST)
                Fail(errno);
        }
        Fail(EEXIST);
    }

    void Finish() {
        detail::SyncFolder(m_folder);
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            Fail(errno);
    }

    fs::path m_target;
    fs::path m_folder;
    fs::path m_name; // the temporary name, while it has one
    int m_fd = -1;
};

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
        ThrowSystemError("Cannot read file", path, errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) == 0 && S_ISDIR(st.st_mode))
        ThrowSystemError("Cannot read file", path, EISDIR);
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
    // Keep the mode of the file being replaced unless owner-only is asked for; a new file gets
    // what the umask leaves of 0666, as any other program's would.
    mode_t mode = ownerOnly ? 0600 : 0666;
    struct stat old {};
    const bool keepMode = !ownerOnly && ::stat(path.c_str(), &old) == 0;
    if (keepMode)
        mode = old.st_mode & 07777;
    PendingFile file(path, mode, keepMode || ownerOnly);
    file.Write(bytes);
    file.Replace();
}

bool CreateNewFile(const fs::path& path, std::string_view bytes, bool ownerOnly) {
    PendingFile file(path, ownerOnly ? 0600 : 0666, ownerOnly);
    file.Write(bytes);
    const int err = file.Create();
    if (err == EEXIST)
        return false;
    if (err != 0)
        file.Fail(err);
    return true;
}

std::optional<FileStamp> StampOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return detail::StampOfStat(st);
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

namespace detail {

Fd::~Fd() {
    if (m_fd >= 0)
        ::close(m_fd);
}

void ThrowSystemError(const std::string& what, const fs::path& path, int err) {
    throw FileError(what + " \"" + PathToUtf8(path) + "\": " + std::strerror(err), err);
}

FileStamp StampOfStat(const struct stat& st) {
    FileStamp stamp;
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

fs::path FolderOf(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

void SyncFolder(const fs::path& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        ::fsync(dir.Get());
}

namespace {

constexpr std::string_view kNameLetters = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr size_t kSuffixLength = 8;
constexpr std::string_view kTemporaryExtension = ".tmp";
constexpr std::string_view kJournalExtension = ".append";

std::string RandomSuffix() {
    static thread_local std::mt19937_64 rng;
    // A forked process would otherwise draw its parent's names, and collide with the temporary
    // file a killed sibling left behind.
    static thread_local pid_t seededFor = 0;
    if (seededFor != ::getpid()) {
        rng.seed(std::random_device{}());
        seededFor = ::getpid();
    }
    std::string s(kSuffixLength, '0');
    for (char& c : s)
        c = kNameLetters[rng() % kNameLetters.size()];
    return s;
}

} // namespace

std::string TemporaryNameFor(std::string_view fileName) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + std::string.
    std::string name(1, '.');
    name += fileName;
    name += '.';
    name += RandomSuffix();
    name += kTemporaryExtension;
    return name;
}

bool IsTemporaryName(std::string_view name) {
    // "." + at least one character + "." + suffix + ".tmp"
    if (name.size() < 3 + kSuffixLength + kTemporaryExtension.size() || name[0] != '.' ||
        !name.ends_with(kTemporaryExtension))
        return false;
    name.remove_suffix(kTemporaryExtension.size());
    const std::string_view suffix = name.substr(name.size() - kSuffixLength);
    return name[name.size() - kSuffixLength - 1] == '.' &&
           suffix.find_first_not_of(kNameLetters) == std::string_view::npos;
}

fs::path AppendJournalOf(const fs::path& file) {
    std::string name(1, '.');
    name += file.filename().string();
    name += kJournalExtension;
    return FolderOf(file) / name;
}

std::string JournaledFileName(std::string_view journalName) {
    if (journalName.size() <= 1 + kJournalExtension.size() || journalName[0] != '.' ||
        !journalName.ends_with(kJournalExtension))
        return {};
    journalName.remove_prefix(1);
    journalName.remove_suffix(kJournalExtension.size());
    return std::string(journalName);
}

} // namespace detail

} // namespace askwell
