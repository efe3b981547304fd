#include "platform/file_util.h"

#include "platform/error.h"
#include "support/file_faults.h"
#include "support/file_helpers.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <string>

namespace askwell {
namespace {

namespace fs = std::filesystem;
using test::Entries;
using test::ModeOf;

// Restores the test process's umask.
class Umask {
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

TEST(WriteFileAtomic, ModeOfTheWrittenFile) {
    struct Case {
        const char* name;
        mode_t umask;
        int existingMode; // -1: no file before
        bool ownerOnly;
        mode_t expected;
    };
    const Case cases[] = {
        // A new log or page is no more open than the user's umask allows (never world-writable).
        {"new file, umask 022", 022, -1, false, 0644},
        {"new file, umask 077", 077, -1, false, 0600},
        {"replaced file keeps its mode", 022, 0640, false, 0640},
        {"replaced file keeps a mode wider than the umask", 077, 0664, false, 0664},
        {"owner-only new file", 022, -1, true, 0600},
        {"owner-only file that was wider", 022, 0666, true, 0600},
        {"owner-only under a narrow umask", 0277, -1, true, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path file = dir / "file.txt";
        if (c.existingMode >= 0) {
            WriteFileAtomic(file, "old");
            ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(c.existingMode)), 0);
        }
        {
            Umask mask(c.umask);
            WriteFileAtomic(file, "new", c.ownerOnly);
        }
        EXPECT_EQ(ModeOf(file), c.expected);
        EXPECT_EQ(ReadFileBytes(file), "new");
    }
}

TEST(WriteFileAtomic, FailedRenameLeavesNoTemporaryFile) {
    test::TempDir dir;
    fs::create_directory(dir / "target");
    WriteFileAtomic(dir / "target" / "inside.txt", "x"); // a non-empty folder cannot be renamed over
    EXPECT_THROW(WriteFileAtomic(dir / "target", "bytes"), Error);
    EXPECT_EQ(Entries(dir.Path()), std::set<std::string>{"target"});
}

// A save killed half-way leaves its temporary file behind. A process forked from this one (a
// helper, or the program restarted through fork) must not draw the same temporary names, or its
// saves would fail on the files its killed siblings left.
TEST(WriteFileAtomic, ForkedProcessDrawsOtherTemporaryNames) {
    test::TempDir dir;
    WriteFileAtomic(dir / "first", "sets this process's name generator going before the fork");
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.Path().c_str(), IN_CREATE), 0);
    const auto nextCreated = [&] {
        alignas(inotify_event) char event[sizeof(inotify_event) + NAME_MAX + 1];
        const ssize_t length = ::read(watch, event, sizeof event);
        return length > 0 ? std::string(reinterpret_cast<const inotify_event*>(event)->name) : std::string();
    };

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        WriteFileAtomic(dir / "models.json", "child");
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string childTemp = nextCreated();
    WriteFileAtomic(dir / "models.json", "parent");
    const std::string parentTemp = nextCreated();
    ::close(watch);

    EXPECT_TRUE(childTemp.starts_with(".models.json.")) << childTemp;
    EXPECT_TRUE(parentTemp.starts_with(".models.json.")) << parentTemp;
    EXPECT_NE(childTemp, parentTemp);
}

TEST(AppendToFile, AppendsAndTheStampFollowsTheFile) {
    test::TempDir dir;
    const fs::path file = dir / "2026-01-02.txt";
    EXPECT_FALSE(StampOf(file));
    EXPECT_THROW(AppendToFile(file, "x"), Error);
    EXPECT_FALSE(fs::exists(file)); // not created

    WriteFileAtomic(file, "> one\r\n");
    const std::optional<FileStamp> written = StampOf(file);
    ASSERT_TRUE(written);
    const FileStamp appended = AppendToFile(file, "answer\r\n");
    EXPECT_EQ(ReadFileBytes(file), "> one\r\nanswer\r\n");
    EXPECT_EQ(StampOf(file), appended);
    EXPECT_NE(appended, *written);
    EXPECT_EQ(appended.size, 15u);

    // Replaced by another file of the same length: another stamp.
    WriteFileAtomic(file, "> one\r\nANSWER\r\n");
    EXPECT_NE(StampOf(file), appended);
    EXPECT_FALSE(StampOf(dir.Path())); // a folder has none
}

// A write that fails half-way (here: the file-size limit) must not leave half the tail behind.
TEST(AppendToFile, FailedAppendCutsTheFileBackToItsFormerContent) {
    test::TempDir dir;
    const fs::path file = dir / "log.txt";
    const std::string kept = std::string(1000, 'k') + "\r\n";
    WriteFileAtomic(file, kept);
    // Room for 4 of the 100 bytes, and for the journal.
    const int code = test::RunWithFileSizeLimit(1006, [&] {
        try {
            AppendToFile(file, std::string(100, 'x'));
        } catch (const Error&) {
            return 0;
        }
        return 1;
    });
    EXPECT_EQ(code, 0) << "the append did not fail";
    EXPECT_EQ(ReadFileBytes(file), kept);
    EXPECT_FALSE(fs::exists(dir / ".log.txt.append"));
}

} // namespace
} // namespace askwell
