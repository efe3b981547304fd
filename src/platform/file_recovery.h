#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace askwell {

// A copy of a file the program could not use, kept beside it before anything replaces it.
struct Backup {
    std::filesystem::path path;
    bool created = false; // false: the newest backup already held these bytes and was kept as it was
};

// The backups of `file`, oldest first: file + ".bak", then ".2.bak", ".3.bak"...
std::filesystem::path BackupName(const std::filesystem::path& file, int number);

// Keeps `bytes`, what `file` held, under the first free backup name, readable by its owner alone.
// An existing backup is never replaced. When the newest backup holds exactly these bytes already, it
// stands for this one too, so a file found broken at every start is kept once. Throws askwell::Error.
Backup KeepBackup(const std::filesystem::path& file, std::string_view bytes);

// Renames `file` to the first free backup name without reading it: for a file that cannot be read.
// The backup keeps the owner's rights and loses those of the group and others. Throws askwell::Error.
std::filesystem::path MoveToBackup(const std::filesystem::path& file);

// A file the system would not let us read.
struct UnreadFile {
    std::string reason;           // the system's reason
    std::filesystem::path backup; // where it was moved; empty when the move failed
    std::string moveFailure;      // the system's reason for that
};

// The whole file, or, when the system refuses to read it, nothing: the file is then moved aside
// (MoveToBackup), since whatever is written in its place would lose it, and `unread` tells what
// happened. A missing file is refused as well (and nothing is moved).
std::optional<std::string> ReadOrSetAside(const std::filesystem::path& file, UnreadFile& unread);

// Tidies what saves into `folder` that were killed half-way left behind: finishes an append that was
// cut short (AppendToFile's journal), and removes the temporary files of whole-file writes that no
// running save holds. Anything else is left alone, and nothing here fails: it runs at every start.
void CleanUpInterruptedSaves(const std::filesystem::path& folder);

} // namespace askwell
