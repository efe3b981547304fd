// The file helpers' calls into a POSIX system (Linux for the unnamed temporary files and the
// no-replace rename, with fallbacks where a file system lacks them).
#include "file_internal.h"

#include "file_util.h"

#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace askwell {

namespace fs = std::filesystem;

using detail::ThrowSystemError;

namespace {

FileStamp StampOfStat(const struct stat& st) {
    FileStamp stamp;
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

int OpenFlags(detail::OpenFor purpose) {
    switch (purpose) {
    case detail::OpenFor::Reading:
        return O_RDONLY | O_CLOEXEC;
    case detail::OpenFor::Rewriting:
        return O_WRONLY | O_CLOEXEC;
    case detail::OpenFor::Appending:
        return O_WRONLY | O_APPEND | O_CLOEXEC;
    case detail::OpenFor::Journal:
        return O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    }
    return O_RDONLY | O_CLOEXEC;
}

// Writes every byte to a descriptor, going on after short and interrupted writes; 0 or the errno.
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

bool NameExists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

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
    return StampOfStat(st);
}

namespace detail {

File::File(const fs::path& path, OpenFor purpose) {
    const int fd = purpose == OpenFor::Journal ? ::open(path.c_str(), OpenFlags(purpose), 0600)
                                               : ::open(path.c_str(), OpenFlags(purpose));
    m_handle = fd;
    if (fd < 0)
        m_openError = errno;
}

File::~File() {
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
}

int File::Info(FileInfo& info) const {
    struct stat st {};
    if (::fstat(static_cast<int>(m_handle), &st) != 0)
        return errno;
    info.stamp = StampOfStat(st);
    info.regular = S_ISREG(st.st_mode);
    info.folder = S_ISDIR(st.st_mode);
    return 0;
}

int File::WriteAll(std::string_view bytes) {
    return askwell::WriteAll(static_cast<int>(m_handle), bytes);
}

int File::ReadToEnd(std::string& out) {
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(static_cast<int>(m_handle), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        out.append(buf, static_cast<size_t>(n));
    }
}

int File::DataSync() {
    return ::fdatasync(static_cast<int>(m_handle)) == 0 ? 0 : errno;
}

int File::TruncateTo(uint64_t length) {
    while (::ftruncate(static_cast<int>(m_handle), static_cast<off_t>(length)) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int File::SeekTo(uint64_t offset) {
    return ::lseek(static_cast<int>(m_handle), static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int File::Close() {
    const int fd = static_cast<int>(m_handle);
    m_handle = -1;
    return ::close(fd) == 0 ? 0 : errno;
}

void SyncFolder(const fs::path& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void RemoveName(const fs::path& path) {
    ::unlink(path.c_str());
}

int RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a second name, then the old one goes.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP)
        return errno;
    // Nor hard links (FAT): a look first, then a plain rename.
    if (NameExists(to))
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void KeepToOwner(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
        ::chmod(path.c_str(), st.st_mode & 07700);
}

void RemoveIfUnheld(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat held {};
    // Still the file that was locked, not one a save has put under the name since.
    struct stat named {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev)
        ::unlink(path.c_str());
    ::close(fd);
}

long CurrentProcessId() {
    return static_cast<long>(::getpid());
}

} // namespace detail

} // namespace askwell
