#pragma once

#include <filesystem>
#include <string_view>

namespace askwell {

// True when a new file can be created in folder: "chk.tmp" is created there exclusively and removed
// again, so a stale "chk.tmp" makes the probe fail. An empty folder text names no folder: false.
bool IsFolderWritable(const std::filesystem::path& folder);

// True for the folder an installed executable lives in (the configured install folder, /usr/bin,
// /usr/local/bin, /bin). It is shared by every user and owned by the package manager, so it is never
// the data folder, even when writable (as for root).
bool IsSystemProgramFolder(const std::filesystem::path& folder);

// The folder of settings.ini, models.json and the temporary files, ending with a separator: the
// executable's folder when writable and not a system program folder, else
// perUserBase/companyName/productName/, which is created here with any missing parent (failures ignored: the
// later file operations there fail as they will).
std::filesystem::path ChooseDataFolder(std::string_view companyName, std::string_view productName,
                                       const std::filesystem::path& executableFolder,
                                       const std::filesystem::path& perUserBase);
// The same for the running program: ExecutableFolder() and PerUserFolder().
std::filesystem::path ChooseDataFolder(std::string_view companyName, std::string_view productName);

} // namespace askwell
