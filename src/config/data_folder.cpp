/*
 * Decides where the program keeps its data: the executable's own folder when a file can be created
 * there and it is not a shared program folder, otherwise a per-user folder made from the company
 * and product names. Writability is tested by creating a probe file. System folders are recognised
 * by comparing weakly canonical paths, so a symlinked or relative spelling of the same folder
 * still matches. The two-argument ChooseDataFolder feeds the running program's folders into the
 * four-argument one.
 */
#include "data_folder.h"

#include "platform/file_util.h"
#include "platform/folder_probe.h"

#include <system_error>

namespace askwell {

namespace fs = std::filesystem;

bool IsFolderWritable(const fs::path& folder) {
    std::string probe = folder.native();
    if (probe.empty())
        return false;
    // The separator is added only when missing, so "/opt/app" and "/opt/app/" both probe
    // "/opt/app/chk.tmp".
    if (probe.back() != '/')
        probe += '/';
    probe += "chk.tmp";
    return CanCreateFile(probe);
}

bool IsSystemProgramFolder(const fs::path& folder) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(folder, error);
    if (error)
        return false;
    for (const char* system : {ASKWELL_INSTALL_BINDIR, "/usr/bin", "/usr/local/bin", "/bin"}) {
        // An install folder that cannot be resolved only skips that entry, since `error` is
        // checked before each comparison.
        const fs::path systemCanonical = fs::weakly_canonical(system, error);
        if (!error && canonical == systemCanonical)
            return true;
    }
    return false;
}

fs::path ChooseDataFolder(std::string_view companyName, std::string_view productName,
                          const fs::path& executableFolder, const fs::path& perUserBase) {
    if (!IsSystemProgramFolder(executableFolder) && IsFolderWritable(executableFolder))
        return executableFolder / "";
    const fs::path folder = perUserBase / Utf8ToPath(companyName) / Utf8ToPath(productName);
    // The base itself may be missing for a new account (no ~/.config yet), so it is created too.
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return folder / "";
}

fs::path ChooseDataFolder(std::string_view companyName, std::string_view productName) {
    return ChooseDataFolder(companyName, productName, ExecutableFolder(), PerUserFolder());
}

} // namespace askwell
