#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace askwell::test {

// A fresh temporary folder removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// The permission bits of a file (07777); 0 when it cannot be looked at.
unsigned ModeOf(const std::filesystem::path& file);

// The names in a folder.
std::set<std::string> Entries(const std::filesystem::path& folder);

} // namespace askwell::test
