#include "file_recovery.h"

#include "error.h"
#include "file_internal.h"
#include "file_util.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace askwell {

namespace fs = std::filesystem;

using detail::Fd;

namespace {

constexpr int kMostBackups = 9999;

bool Exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The number of the newest backup (0 for none) and of the first free name.
std::pair<int, int> Backups(const fs::path& file) {
    int number = 1;
    while (number <= kMostBackups && Exists(BackupName(file, number)))
        ++number;
    if (number > kMostBackups)
        detail::ThrowSystemError("Cannot keep a copy of", file, EEXIST);
    return {number - 1, number};
}

// rename() that fails with EEXIST instead of replacing the target; 0 or the errno.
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
    if (Exists(to))
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Removes a temporary file of ours that no save holds: a save locks its file from creation to rename.
void RemoveIfStale(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode))
        return;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return;
    // Still the file that was locked, not one a save has put under the name since.
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino && named.st_dev == held.st_dev)
        ::unlink(path.c_str());
}

} // namespace

fs::path BackupName(const fs::path& file, int number) {
    fs::path name = file;
    name += number <= 1 ? std::string(".bak") : "." + std::to_string(number) + ".bak";
    return name;
}

Backup KeepBackup(const fs::path& file, std::string_view bytes) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto [newest, free] = Backups(file);
        if (newest > 0) {
            try {
                if (ReadFileBytes(BackupName(file, newest)) == bytes)
                    return {BackupName(file, newest), false};
            } catch (const Error&) {
                // An unreadable backup is no reason not to make a new one.
            }
        }
        if (CreateNewFile(BackupName(file, free), bytes, /*ownerOnly=*/true))
            return {BackupName(file, free), true};
        // Another process took the name in between.
    }
    detail::ThrowSystemError("Cannot keep a copy of", file, EEXIST);
}

fs::path MoveToBackup(const fs::path& file) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path backup = BackupName(file, Backups(file).second);
        const int err = RenameNoReplace(file, backup);
        if (err == 0) {
            // A copy may hold keys: it is the owner's alone, and never more open than it was.
            struct stat st {};
            if (::stat(backup.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
                ::chmod(backup.c_str(), st.st_mode & 07700);
            detail::SyncFolder(detail::FolderOf(file));
            return backup;
        }
        if (err != EEXIST)
            detail::ThrowSystemError("Cannot move aside", file, err);
    }
    detail::ThrowSystemError("Cannot move aside", file, EEXIST);
}

std::optional<std::string> ReadOrSetAside(const fs::path& file, UnreadFile& unread) {
    try {
        return ReadFileBytes(file);
    } catch (const FileError& error) {
        unread.reason = error.Reason();
        if (error.Code() == ENOENT)
            return std::nullopt;
        try {
            unread.backup = MoveToBackup(file);
        } catch (const FileError& moveError) {
            unread.moveFailure = moveError.Reason();
        }
        return std::nullopt;
    }
}

void CleanUpInterruptedSaves(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().string());
    for (const std::string& name : names) {
        if (detail::IsTemporaryName(name))
            RemoveIfStale(folder / name);
        else if (const std::string journaled = detail::JournaledFileName(name); !journaled.empty())
            detail::FinishInterruptedAppend(folder / journaled);
    }
}

} // namespace askwell
