#pragma once

// The folders these helpers are mostly used with come along.
#include "platform/folder_probe.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace askwell {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The whole file as bytes. Throws askwell::Error naming the file and the system's reason
// ("Cannot read file ...").
std::string ReadFileBytes(const std::filesystem::path& path);

// The whole file with a leading UTF-8 byte-order mark removed. Throws like ReadFileBytes.
std::string ReadTextFile(const std::filesystem::path& path);

// Writes the file whole: a temporary file in the same folder is written, flushed and renamed over
// the target, so a crash or a full disk leaves the previous file intact. Where the system allows, the
// temporary file has no name until it is complete, so a save killed half-way leaves nothing behind
// (CleanUpInterruptedSaves removes what is left elsewhere). With ownerOnly the file is readable and
// writable by its owner alone (0600) whatever the umask and whatever rights an older file had.
// Throws askwell::Error on failure.
void WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, bool ownerOnly = false);

// Creates the file whole, as WriteFileAtomic does, but only where no file of that name exists: false
// then, and nothing changes. Throws askwell::Error on other failures.
bool CreateNewFile(const std::filesystem::path& path, std::string_view bytes, bool ownerOnly = false);

// What the file system tells of a file's content without reading it: a file replaced, grown,
// shrunk or rewritten since the stamp was taken gets another stamp.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of an existing file (a link is followed); empty when it cannot be had.
std::optional<FileStamp> StampOf(const std::filesystem::path& path);

// Appends to an existing file and flushes it to disk; returns the file's new stamp. The new bytes
// are either wholly in the file or not at all, even after a kill or a crash: they go to a journal
// beside the file first (".<name>.append"), from which an append cut short is finished by the next
// append to the file or by CleanUpInterruptedSaves. On failure the file is cut back to the length it
// had (its earlier content is never touched) and askwell::Error is thrown. A missing file is an
// error, not created.
FileStamp AppendToFile(const std::filesystem::path& path, std::string_view bytes);

// True for an existing regular file (or a link to one).
bool FileExists(const std::filesystem::path& path);

// UTF-8 text of a path, the form used in messages and settings.
std::string PathToUtf8(const std::filesystem::path& path);
std::filesystem::path Utf8ToPath(std::string_view text);

} // namespace askwell
