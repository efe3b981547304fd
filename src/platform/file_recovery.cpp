#include "file_recovery.h"

#include "error.h"
#include "file_internal.h"
#include "file_util.h"

#include <cerrno>
#include <system_error>
#include <vector>

namespace askwell {

namespace fs = std::filesystem;

namespace {

constexpr int kMostBackups = 9999;

// A link counts as it is: a backup name is taken whatever it points to.
bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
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
        const int err = detail::RenameNoReplace(file, backup);
        if (err == 0) {
            // A copy may hold keys: it is the owner's alone, and never more open than it was.
            detail::KeepToOwner(backup);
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
            detail::RemoveIfUnheld(folder / name);
        else if (const std::string journaled = detail::JournaledFileName(name); !journaled.empty())
            detail::FinishInterruptedAppend(folder / journaled);
    }
}

} // namespace askwell
