// What saves killed half-way leave behind, and how the next start tidies it.
#include "platform/file_recovery.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "support/file_helpers.h"
#include "support/file_faults.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

namespace askwell {
namespace {

namespace fs = std::filesystem;
using test::Entries;

// kOld is 1002 bytes and kEntry 114 bytes (10 for the prompt line, 100 letters, 4 for the two line
// ends); every expected file content below is built from these two, so the cut is easy to see in a
// failure message.
const std::string kOld = std::string(1000, 'o') + "\r\n";
const std::string kEntry = "> prompt\r\n" + std::string(100, 'a') + "\r\n\r\n";

// An append to `file` killed after its first 3 bytes reached the file.
void KilledAppend(const fs::path& file) {
    // An ASSERT failing in this helper returns only from the helper, so each caller goes on with
    // its checks; a failure here still marks the test failed. The file then holds 1002 + 3 = 1005
    // bytes.
    ASSERT_TRUE(test::CutAppendShort(file, kEntry, 3));
    ASSERT_EQ(ReadFileBytes(file), kOld + kEntry.substr(0, 3));
}

// Each case kills an append, treats the file in some way, then runs the start-up clean-up; only
// the untouched file gets the rest of the entry, while every other file stays as the treatment
// left it.
TEST(InterruptedAppend, IsFinishedOnlyWhileTheFileIsAsTheAppendLeftIt) {
    struct Case {
        const char* what;
        // Runs after the kill and before CleanUpInterruptedSaves, as another writer or the user
        // would between two starts.
        std::function<void(const fs::path&)> afterKill; // what happens to the file before the next start
        std::function<std::string()> expected;
    };
    const Case cases[] = {
        {"left as it was", [](const fs::path&) {}, [] { return kOld + kEntry; }},
        {"replaced by a whole write", [](const fs::path& file) { WriteFileAtomic(file, "new"); },
         [] { return std::string("new"); }},
        {"grown past the append by another program",
         [](const fs::path& file) {
             // O_APPEND writes after the 3 cut bytes, so the expected file holds old text, the 3
             // stray bytes and a whole entry (1119 bytes), and the clean-up must add nothing to
             // it.
             const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
             ASSERT_EQ(::write(fd, kEntry.data(), kEntry.size()), static_cast<ssize_t>(kEntry.size()));
             ::close(fd);
         },
         [] { return kOld + kEntry.substr(0, 3) + kEntry; }},
        {"removed", [](const fs::path& file) { fs::remove(file); }, [] { return std::string(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path file = dir / "2026-12-13.txt";
        WriteFileAtomic(file, kOld);
        KilledAppend(file);
        // The killed append leaves exactly one journal beside the file: a leading dot, the file
        // name and ".append".
        EXPECT_EQ(Entries(dir.Path()), (std::set<std::string>{"2026-12-13.txt", ".2026-12-13.txt.append"}));
        c.afterKill(file);

        CleanUpInterruptedSaves(dir.Path());
        // A removed file reads as empty, which is what the "removed" case expects.
        EXPECT_EQ(FileExists(file) ? ReadFileBytes(file) : std::string(), c.expected());
        // The journal is dropped in every case, whether or not the append was finished.
        EXPECT_FALSE(fs::exists(dir / ".2026-12-13.txt.append"));
    }
}

// No clean-up runs here: AppendToFile itself sees the journal, finishes the cut entry, then adds
// its own bytes, and leaves no journal behind.
TEST(InterruptedAppend, TheNextAppendFinishesItFirst) {
    test::TempDir dir;
    const fs::path file = dir / "log.txt";
    WriteFileAtomic(file, kOld);
    KilledAppend(file);
    AppendToFile(file, "next\r\n");
    EXPECT_EQ(ReadFileBytes(file), kOld + kEntry + "next\r\n");
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"log.txt"});
}

// Only our own temporary files, and only those no running save holds.
TEST(CleanUpInterruptedSaves, RemovesStaleTemporaryFilesOfOursAlone) {
    test::TempDir dir;
    // These show the clean-up's name rule. A name is removed only with a leading dot, a name, a
    // dot, eight lowercase letters or digits and ".tmp". Upper case, seven characters, no leading
    // dot, no middle part, ".bak" or a longer ".append" suffix are all kept.
    const std::set<std::string> others = {
        "models.json",    ".notes.tmp",       "x.abcdefgh.tmp",          ".models.json.ABCDEFGH.tmp",
        ".a.abcdefg.tmp", ".models.json.bak", ".2026-12-13.txt.append2", "settings.ini.abcdefgh.tmp"};
    for (const std::string& name : others)
        WriteFileAtomic(dir / name, "kept");
    for (const char* name : {".models.json.0a1b2c3d.tmp", ".settings.ini.zzzzzzzz.tmp", ".x.00000000.tmp"})
        WriteFileAtomic(dir / name, "stale");
    // A save in progress in another instance holds its file locked.
    WriteFileAtomic(dir / ".temp.html.held0000.tmp", "in progress");
    const int held = ::open((dir / ".temp.html.held0000.tmp").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // An exclusive flock stands for a save still running in another process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    CleanUpInterruptedSaves(dir.Path());
    std::set<std::string> expected = others;
    expected.insert(".temp.html.held0000.tmp");
    EXPECT_EQ(Entries(dir.Path()), expected);
    ::close(held);
    // Closing the only descriptor releases the lock, so the same file is now stale and removed.
    CleanUpInterruptedSaves(dir.Path());
    expected.erase(".temp.html.held0000.tmp");
    EXPECT_EQ(Entries(dir.Path()), expected);

    CleanUpInterruptedSaves(dir / "no such folder"); // quietly nothing
}

TEST(Backups, AreNumberedAndNeverReplaced) {
    test::TempDir dir;
    const fs::path file = dir / "models.json";
    WriteFileAtomic(file, "first");
    // The first backup takes the bare ".bak" suffix and later ones are numbered from 2.
    const Backup first = KeepBackup(file, "first");
    EXPECT_EQ(first.path, dir / "models.json.bak");
    EXPECT_TRUE(first.created);
    // The same bytes again are kept once.
    EXPECT_EQ(KeepBackup(file, "first").path, first.path);
    EXPECT_FALSE(KeepBackup(file, "first").created);
    EXPECT_EQ(KeepBackup(file, "second").path, dir / "models.json.2.bak");
    // The source is made 0644 so the check below shows that backups come out owner-only whatever
    // the source's mode.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    // Moving does not reuse the ".bak" that already holds "first": it takes the next free number,
    // 3.
    EXPECT_EQ(MoveToBackup(file), dir / "models.json.3.bak");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ReadFileBytes(dir / "models.json.bak"), "first");
    EXPECT_EQ(ReadFileBytes(dir / "models.json.2.bak"), "second");
    EXPECT_EQ(ReadFileBytes(dir / "models.json.3.bak"), "first");
    for (const char* name : {"models.json.2.bak", "models.json.3.bak"}) {
        EXPECT_EQ(test::ModeOf(dir / name), 0600u) << name;
    }
    EXPECT_THROW(MoveToBackup(file), Error); // nothing left to move
}

} // namespace
} // namespace askwell
