#include "platform/net_module.h"

#include "platform/file_util.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <utility>

namespace askwell::net {

namespace fs = std::filesystem;

namespace {

const Api* CheckedTable(EntryPoint entry, const std::string& origin, std::string* error) {
    const Api* api = entry();
    if (api && api->version == kApiVersion)
        return api;
    if (error)
        *error = "Network module " + origin + " is from another version of the program";
    return nullptr;
}

struct ModuleState {
    std::mutex mutex;
    std::vector<fs::path> folders = DefaultModuleFolders();
    std::atomic<const Api*> found{nullptr};
};

// Kept for the life of the process: worker threads may still ask for it while statics are destroyed.
ModuleState& State() {
    static ModuleState* state = new ModuleState;
    return *state;
}

} // namespace

std::vector<fs::path> DefaultModuleFolders() {
    const fs::path exeFolder = ExecutableFolder();
    return {exeFolder, (exeFolder / ASKWELL_NET_MODULE_INSTALLED_DIR).lexically_normal()};
}

const Api* FindModule(const std::vector<fs::path>& folders, std::string* error) {
    if (void* linked = ::dlsym(RTLD_DEFAULT, kEntryPoint))
        return CheckedTable(reinterpret_cast<EntryPoint>(linked), "linked into the program", error);

    std::string failures;
    std::string looked;
    for (const fs::path& folder : folders) {
        const fs::path file = folder / ASKWELL_NET_MODULE_FILE;
        looked += (looked.empty() ? "" : ", ") + PathToUtf8(file);
        std::error_code ec;
        if (!fs::exists(file, ec))
            continue;
        // Never closed: libcurl's global state and the connections in its pool live in it.
        void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* reason = ::dlerror();
            failures += (failures.empty() ? "" : "; ") + std::string(reason ? reason : PathToUtf8(file));
            continue;
        }
        if (void* entry = ::dlsym(module, kEntryPoint))
            return CheckedTable(reinterpret_cast<EntryPoint>(entry), PathToUtf8(file), error);
        failures += (failures.empty() ? "" : "; ") + std::string("No entry point in ") + PathToUtf8(file);
    }
    if (error)
        *error = failures.empty() ? "Network module not found: " + looked : "Cannot load the network module: " + failures;
    return nullptr;
}

const Api* Module(std::string* error) {
    ModuleState& state = State();
    if (const Api* api = state.found.load(std::memory_order_acquire))
        return api;
    std::lock_guard lock(state.mutex);
    if (const Api* api = state.found.load(std::memory_order_relaxed))
        return api;
    const Api* api = FindModule(state.folders, error);
    state.found.store(api, std::memory_order_release);
    return api;
}

void SetModuleFolders(std::vector<fs::path> folders) {
    ModuleState& state = State();
    std::lock_guard lock(state.mutex);
    state.folders = std::move(folders);
}

} // namespace askwell::net
