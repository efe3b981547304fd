#pragma once

// Internal to the platform library: the pieces its file helpers share.

#include "file_util.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace askwell::detail {

// Closes the descriptor it holds when it goes.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd();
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

[[noreturn]] void ThrowSystemError(const std::string& what, const std::filesystem::path& path, int err);

// The folder a file lives in ("." for a bare name).
std::filesystem::path FolderOf(const std::filesystem::path& path);

// The stamp of what fstat or stat told.
FileStamp StampOfStat(const struct stat& st);

// Makes the folder's entries (a new name, a rename, a removal) durable.
void SyncFolder(const std::filesystem::path& folder);

// The name a save of `file` writes before it renames: ".<name>.<8 random letters or digits>.tmp".
std::string TemporaryNameFor(std::string_view fileName);
// True for a name that TemporaryNameFor makes.
bool IsTemporaryName(std::string_view name);

// The journal an append to `file` keeps while it runs: ".<name>.append" beside it.
std::filesystem::path AppendJournalOf(const std::filesystem::path& file);
// The file whose journal this name is; empty when the name is not a journal's.
std::string JournaledFileName(std::string_view journalName);

// Completes, from its journal, an append to `file` that was cut short, and removes the journal.
// Quiet: a journal that does not match the file is dropped, and failures are left for the next try.
void FinishInterruptedAppend(const std::filesystem::path& file);

} // namespace askwell::detail
