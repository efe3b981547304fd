#pragma once

// Internal to the platform library: the pieces its file helpers share. The calls into the system
// are in file_system_posix.cpp; what is built on them here knows nothing of a particular system.

#include "file_util.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace askwell::detail {

// What a file is opened for; the system's flags for each are in one place.
enum class OpenFor {
    Reading,   // an existing file
    Rewriting, // an existing file, written from where it is told
    Appending, // an existing file, written at its end
    Journal,   // created or emptied, the owner's alone; a link in its place is refused
};

// What the system tells of an open file.
struct FileInfo {
    FileStamp stamp;
    bool regular = false;
    bool folder = false;
};

// An open file of the system, closed when it goes. Calls return 0 or the system's error number.
class File {
public:
    File(const std::filesystem::path& path, OpenFor purpose);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const { return m_handle >= 0; }
    // Why it did not open.
    int OpenError() const { return m_openError; }

    int Info(FileInfo& info) const;
    // Every byte, going on after short and interrupted writes.
    int WriteAll(std::string_view bytes);
    // Appends what is left of the file to `out`.
    int ReadToEnd(std::string& out);
    // The content on disk (not every piece of metadata).
    int DataSync();
    int TruncateTo(uint64_t length);
    int SeekTo(uint64_t offset);
    // Closes it now, for the error the close itself may report.
    int Close();

private:
    std::intptr_t m_handle = -1;
    int m_openError = 0;
};

[[noreturn]] void ThrowSystemError(const std::string& what, const std::filesystem::path& path, int err);

// The folder a file lives in ("." for a bare name).
std::filesystem::path FolderOf(const std::filesystem::path& path);

// Makes the folder's entries (a new name, a rename, a removal) durable.
void SyncFolder(const std::filesystem::path& folder);

// Removes the name; failures are ignored.
void RemoveName(const std::filesystem::path& path);

// rename() that fails with EEXIST instead of replacing the target; 0 or the errno.
int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Takes away the rights of the group and others, where it has any.
void KeepToOwner(const std::filesystem::path& path);

// Removes a temporary file that no save holds: a save locks its file from creation to rename.
void RemoveIfUnheld(const std::filesystem::path& path);

// A number of the running process, which a forked child does not share with its parent.
long CurrentProcessId();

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
