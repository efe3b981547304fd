#include "platform/modules.h"

#include <mutex>
#include <utility>

namespace askwell {

namespace fs = std::filesystem;

namespace {

struct Folders {
    std::mutex mutex;
    std::vector<fs::path> folders{fs::path(ASKWELL_MODULE_BUILD_DIR)};
};

// Kept for the life of the process: worker threads may still load a module while statics are destroyed.
Folders& State() {
    static Folders* state = new Folders;
    return *state;
}

} // namespace

std::vector<fs::path> ProgramModuleFolders(const fs::path& folder) {
    return {folder, (folder / ASKWELL_MODULE_INSTALLED_DIR).lexically_normal()};
}

std::vector<fs::path> ModuleFolders() {
    Folders& state = State();
    std::lock_guard lock(state.mutex);
    return state.folders;
}

void SetModuleFolders(std::vector<fs::path> folders) {
    Folders& state = State();
    std::lock_guard lock(state.mutex);
    state.folders = std::move(folders);
}

} // namespace askwell
