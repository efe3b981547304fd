#pragma once

#include <filesystem>
#include <string>

namespace askwell {

// A shared library loaded at run time by a Qt-free part of the program (the network module). Loaded
// libraries are never unloaded: their code and state (libcurl's globals, its connection pool) back
// objects and threads until the process ends.
class SharedLibrary {
public:
    // The library in file, its symbols kept to itself; not loaded, with *error set, when the file
    // cannot be loaded (missing, not a library, a dependency missing).
    static SharedLibrary Load(const std::filesystem::path& file, std::string* error);

    bool IsLoaded() const { return m_handle != nullptr; }
    // The address of the library's exported symbol name; null when it exports none.
    void* Symbol(const char* name) const;

private:
    void* m_handle = nullptr;
};

} // namespace askwell
