/*
 * Tests AppSpecificMachineId and ReadMachineGuid. AppSpecificMachineId turns a 32-hex-digit
 * machine id, bare or in dashed UUID form and in either case, into a 36-character version 4 UUID
 * that depends on an application id. ReadMachineGuid walks a list of candidate files and returns
 * that identifier for the first file holding a usable id. The expected identifier is a fixed value
 * compared against, not computed here.
 */
#include "services/machine_id.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "support/file_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace askwell {
namespace {

using test::TempDir;

// Computed independently (Python's hmac, and systemd-id128 --app-specific for a real machine).
constexpr const char* kMachineId = "0123456789abcdef0123456789abcdef";
constexpr const char* kExpectedGuid = "fa4a0304-244a-4d77-b8f1-a3e73f48054d";

TEST(AppSpecificMachineIdTest, MatchesTheSystemdDerivationAndNeverTheRawId) {
    EXPECT_EQ(AppSpecificMachineId(kMachineId), kExpectedGuid);
    // The UUID form and upper case name the same id.
    EXPECT_EQ(AppSpecificMachineId("01234567-89AB-CDEF-0123-456789ABCDEF"), kExpectedGuid);
    // Another application gets an unrelated identifier for the same machine.
    const std::string other = AppSpecificMachineId(kMachineId, "6383eb0319014c46a345f730e3d25385");
    EXPECT_NE(other, kExpectedGuid);
    // Dashed UUID form: 32 hex digits plus 4 dashes; position 14 is the version digit.
    EXPECT_EQ(other.size(), 36u);
    EXPECT_EQ(other[14], '4'); // version 4 UUID

    // Rejected ids: empty, one digit short, a non-hex digit, a dashed form with an extra digit,
    // and a wrong separator. Each must throw Error rather than return an identifier.
    for (const char* bad :
         {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdeg",
          "01234567-89ab-cdef-0123-456789abcdef0", "01234567+89ab-cdef-0123-456789abcdef"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(AppSpecificMachineId(bad), Error);
    }
}

// Files are tried in order. A file that is missing, empty, holds the first-boot placeholder, or
// holds a null id is passed over. When no file holds an id, the result is an empty string, not an
// error. Each row gets a fresh TempDir, so rows cannot see each other's files.
TEST(ReadMachineGuidTest, TakesTheFirstFileHoldingAnId) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> files; // name, content; "-" means absent
        std::string expected;
    };
    const std::string fallbackId = "fedcba9876543210fedcba9876543210";
    const std::string fallbackGuid = AppSpecificMachineId(fallbackId);
    const Case cases[] = {
        {"first file", {{"a", std::string(kMachineId) + "\n"}, {"b", fallbackId + "\n"}}, kExpectedGuid},
        {"first missing", {{"a", "-"}, {"b", fallbackId + "\n"}}, fallbackGuid},
        {"first empty", {{"a", ""}, {"b", fallbackId}}, fallbackGuid},
        {"first of first boot", {{"a", "uninitialized\n"}, {"b", fallbackId}}, fallbackGuid},
        {"first null", {{"a", std::string(32, '0')}, {"b", fallbackId}}, fallbackGuid},
        {"none holds an id", {{"a", "-"}, {"b", "\n"}}, ""},
        {"no files at all", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::vector<std::filesystem::path> paths;
        for (const auto& [name, content] : c.files) {
            paths.push_back(dir / name);
            // A content of "-" marks a path that is listed but never written, so ReadMachineGuid
            // sees a file that does not exist.
            if (content != "-")
                WriteFileAtomic(dir / name, content);
        }
        EXPECT_EQ(ReadMachineGuid(paths), c.expected);
    }
}

// Content that is neither an id nor a skipped case raises Error at once instead of falling through
// to the next file. A directory in place of the file raises Error too.
TEST(ReadMachineGuidTest, FailsOnAFileThatHoldsSomethingElse) {
    TempDir dir;
    WriteFileAtomic(dir / "machine-id", "not an id\n");
    WriteFileAtomic(dir / "fallback", std::string(kMachineId));
    EXPECT_THROW(ReadMachineGuid({dir / "machine-id", dir / "fallback"}), Error);
    // A folder in place of the file cannot be read.
    std::filesystem::create_directory(dir / "folder");
    EXPECT_THROW(ReadMachineGuid({dir / "folder"}), Error);
}

} // namespace
} // namespace askwell
