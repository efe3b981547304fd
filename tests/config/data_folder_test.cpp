#include "config/data_folder.h"
#include "platform/file_util.h"

#include "support/file_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace askwell {
namespace {

namespace fs = std::filesystem;
using test::Entries;

class DataFolderTest : public ::testing::Test {
protected:
    test::TempDir m_dir;
    const fs::path m_folder = m_dir.Path();
};

TEST_F(DataFolderTest, ProbeLeavesNothingBehindAndStaleProbeFileFails) {
    const fs::path folder = m_folder / "exe";
    fs::create_directory(folder);
    EXPECT_TRUE(IsFolderWritable(folder));
    EXPECT_TRUE(IsFolderWritable(folder.string() + "/"));
    EXPECT_TRUE(Entries(folder).empty());

    WriteFileAtomic(folder / "chk.tmp", "stale");
    EXPECT_FALSE(IsFolderWritable(folder));
    EXPECT_EQ(ReadFileBytes(folder / "chk.tmp"), "stale");

    EXPECT_FALSE(IsFolderWritable(m_folder / "missing"));
    EXPECT_FALSE(IsFolderWritable(folder / "chk.tmp")); // not a folder
    EXPECT_FALSE(IsFolderWritable(""));
}

TEST_F(DataFolderTest, WritableExecutableFolderIsTheDataFolder) {
    const fs::path exe = m_folder / "exe";
    const fs::path base = m_folder / "config";
    fs::create_directory(exe);
    const fs::path chosen = ChooseDataFolder("ORVANTE", "Askwell", exe, base);
    EXPECT_EQ(chosen, exe / "");
    EXPECT_EQ(chosen.string().back(), '/');
    EXPECT_TRUE(Entries(exe).empty());
    EXPECT_FALSE(fs::exists(base));
}

TEST_F(DataFolderTest, OtherwiseThePerUserFolderIsCreatedAndTheExecutableFolderStaysUntouched) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path&)> makeExeFolder; // given a scratch folder
    } cases[] = {
        {"missing folder", [](const fs::path& s) { return s / "gone"; }},
        {"path under a regular file",
         [](const fs::path& s) {
             WriteFileAtomic(s / "file", "x");
             return s / "file" / "bin";
         }},
        {"stale probe file",
         [](const fs::path& s) {
             WriteFileAtomic(s / "chk.tmp", "stale");
             return s;
         }},
        {"read-only folder (skipped as root, where the mode does not stop writes)",
         [](const fs::path& s) {
             if (::geteuid() == 0)
                 return fs::path();
             ::chmod(s.c_str(), 0555);
             return s;
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path scratch = m_folder / ("exe" + std::to_string(index));
        const fs::path base = m_folder / ("base" + std::to_string(index));
        ++index;
        fs::create_directory(scratch);
        const fs::path exe = c.makeExeFolder(scratch);
        if (exe.empty())
            continue;
        const std::set<std::string> before = Entries(scratch);

        const fs::path chosen = ChooseDataFolder("ORVANTE", "Askwell", exe, base);

        EXPECT_EQ(chosen, base / "ORVANTE" / "Askwell" / "");
        EXPECT_TRUE(fs::is_directory(chosen));
        EXPECT_TRUE(IsFolderWritable(chosen));
        EXPECT_EQ(Entries(scratch), before);
        ::chmod(scratch.c_str(), 0755);
    }
}

TEST_F(DataFolderTest, AnInstalledExecutableKeepsItsDataPerUserEvenWhenItsFolderIsWritable) {
    const fs::path base = m_folder / "config";
    for (const char* system : {"/usr/bin", "/usr/local/bin", "/usr/bin/../bin/"}) {
        SCOPED_TRACE(system);
        EXPECT_TRUE(IsSystemProgramFolder(system));
        EXPECT_EQ(ChooseDataFolder("ORVANTE", "Askwell", system, base), base / "ORVANTE" / "Askwell" / "");
    }
    EXPECT_FALSE(IsSystemProgramFolder(m_folder));
    EXPECT_FALSE(IsSystemProgramFolder("/usr"));
}

TEST_F(DataFolderTest, PerUserFolderFailuresAreIgnored) {
    WriteFileAtomic(m_folder / "not-a-folder", "x");
    const fs::path base = m_folder / "not-a-folder" / ".config";
    fs::path chosen;
    EXPECT_NO_THROW(chosen = ChooseDataFolder("ORVANTE", "Askwell", m_folder / "missing", base));
    EXPECT_EQ(chosen, base / "ORVANTE" / "Askwell" / "");
    EXPECT_FALSE(IsFolderWritable(chosen));
}

} // namespace
} // namespace askwell
