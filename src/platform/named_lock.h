#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace askwell {

// A lock named like the product, held while the program runs so other tools can tell an instance
// runs. Taking it never fails the start: a second instance runs normally without it.
class NamedLock {
public:
    // Locks folder/name + ".lock"; the result is kept in Held() and otherwise ignored.
    NamedLock(const std::filesystem::path& folder, std::string_view name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    bool Held() const { return m_held; }

    // $XDG_RUNTIME_DIR when set, else fallback.
    static std::filesystem::path RuntimeFolder(const std::filesystem::path& fallback);

private:
    std::intptr_t m_handle = -1; // the system's handle of the open lock file
    bool m_held = false;
};

} // namespace askwell
