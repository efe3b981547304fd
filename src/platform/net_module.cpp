/*
 * Loads the network module once per run. Find walks ModuleFolders in order, loads the first file
 * that exists, and checks its entry point and build tag. Module caches the table in an atomic
 * pointer using double-checked locking: a lock-free acquire load first, then g_loading so only one
 * thread searches at a time. A failed search stores null, so the next call searches again.
 */
#include "platform/net_module.h"

#include "platform/file_util.h"
#include "platform/modules.h"
#include "platform/shared_library.h"
#include "askwell_net_module.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace askwell::net {

namespace fs = std::filesystem;

namespace {

std::mutex g_loading;
std::atomic<const Api*> g_found{nullptr};

void AddFailure(std::string& failures, const std::string& failure) {
    failures += (failures.empty() ? "" : "; ") + failure;
}

const Api* Find(std::string* error) {
    std::string failures;
    std::string looked;
    for (const fs::path& folder : ModuleFolders()) {
        const fs::path file = folder / ASKWELL_NET_FILE;
        looked += (looked.empty() ? "" : ", ") + PathToUtf8(file);
        std::error_code ec;
        // Missing files, and files whose check fails, are skipped without a note. Only files that
        // exist but fail to load add to failures, and that decides which of the two error messages
        // is given.
        if (!fs::exists(file, ec))
            continue;
        std::string failure;
        const SharedLibrary module = SharedLibrary::Load(file, &failure);
        if (!module.IsLoaded()) {
            AddFailure(failures, failure);
            continue;
        }
        const auto entry = reinterpret_cast<EntryPoint>(module.Symbol(kEntryPoint));
        const Api* api = entry ? entry() : nullptr;
        if (!api) {
            AddFailure(failures, "No entry point in " + PathToUtf8(file));
            continue;
        }
        if (std::strcmp(api->tag, ASKWELL_NET_TAG) != 0) {
            AddFailure(failures, PathToUtf8(file) + " is from another build of the program");
            continue;
        }
        return api;
    }
    if (error)
        *error = failures.empty() ? "Network module not found: " + looked
                                  : "Cannot load the network module: " + failures;
    return nullptr;
}

} // namespace

const Api* Module(std::string* error) {
    if (const Api* api = g_found.load(std::memory_order_acquire))
        return api;
    std::lock_guard lock(g_loading);
    if (const Api* api = g_found.load(std::memory_order_relaxed))
        return api;
    const Api* api = Find(error);
    // This release store pairs with the acquire loads in Module and LoadedModule, so any thread
    // that sees the pointer also sees the table it points to.
    g_found.store(api, std::memory_order_release);
    return api;
}

const Api* LoadedModule() {
    return g_found.load(std::memory_order_acquire);
}

} // namespace askwell::net
