#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace askwell {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The whole file as bytes. Throws askwell::Error naming the file and the system's reason.
std::string ReadFileBytes(const std::filesystem::path& path);

// The whole file with a leading UTF-8 byte-order mark removed. Throws like ReadFileBytes.
std::string ReadTextFile(const std::filesystem::path& path);

// Writes the file whole: a temporary file in the same folder is written, flushed and renamed over
// the target, so a crash or a full disk leaves the previous file intact. With ownerOnly the file is
// created readable and writable by its owner alone (0600). Throws askwell::Error on failure.
void WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes, bool ownerOnly = false);

// True for an existing regular file (or a link to one).
bool FileExists(const std::filesystem::path& path);

// Folder of the running executable, ending with a separator.
std::filesystem::path ExecutableFolder();

// Base of the per-user configuration folders: $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path PerUserFolder();

// UTF-8 text of a path, the form used in messages and settings.
std::string PathToUtf8(const std::filesystem::path& path);
std::filesystem::path Utf8ToPath(std::string_view text);

} // namespace askwell
