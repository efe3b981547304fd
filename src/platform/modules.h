#pragma once

// The program's modules (net_module.h, and the user interface's deferred parts) are loaded at run
// time from the folders listed here, the first that holds a module's file counting.

#include <filesystem>
#include <vector>

namespace askwell {

// The folders a program started from folder looks in: its own folder (the build tree, a copied
// folder), then where an installation keeps the modules relative to it (<libdir>/askwell).
std::vector<std::filesystem::path> ProgramModuleFolders(const std::filesystem::path& folder);

// The folders last given to SetModuleFolders. Until then the build tree's module folder, where the
// build puts them for the tests and tools; the application sets ProgramModuleFolders of its own
// folder before it loads anything. Thread-safe.
std::vector<std::filesystem::path> ModuleFolders();
void SetModuleFolders(std::vector<std::filesystem::path> folders);

} // namespace askwell
