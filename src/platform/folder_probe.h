#pragma once

#include <filesystem>

namespace askwell {

// Folder of the running executable, ending with a separator.
std::filesystem::path ExecutableFolder();

// Base of the per-user configuration folders: $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path PerUserFolder();

// True when the system lets a new file be created as `file`: it is created exclusively, readable
// by its owner alone, and removed at once. An existing file of that name makes it fail.
bool CanCreateFile(const std::filesystem::path& file);

} // namespace askwell
