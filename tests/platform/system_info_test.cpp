#include "platform/system_info.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "support/fake_server.h"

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
    EXPECT_EQ(other.size(), 36u);
    EXPECT_EQ(other[14], '4'); // version 4 UUID

    for (const char* bad :
         {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdeg",
          "01234567-89ab-cdef-0123-456789abcdef0", "01234567+89ab-cdef-0123-456789abcdef"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(AppSpecificMachineId(bad), Error);
    }
}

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
            if (content != "-")
                WriteFileAtomic(dir / name, content);
        }
        EXPECT_EQ(ReadMachineGuid(paths), c.expected);
    }
}

TEST(ReadMachineGuidTest, FailsOnAFileThatHoldsSomethingElse) {
    TempDir dir;
    WriteFileAtomic(dir / "machine-id", "not an id\n");
    WriteFileAtomic(dir / "fallback", std::string(kMachineId));
    EXPECT_THROW(ReadMachineGuid({dir / "machine-id", dir / "fallback"}), Error);
    // A folder in place of the file cannot be read.
    std::filesystem::create_directory(dir / "folder");
    EXPECT_THROW(ReadMachineGuid({dir / "folder"}), Error);
}

TEST(LocaleNameTest, FromPosixNames) {
    struct Case {
        const char* posix;
        const char* expected;
    };
    const Case cases[] = {
        {"en_US.UTF-8", "en-US"},
        {"de_AT.UTF-8@euro", "de-AT"},
        {"pt_BR", "pt-BR"},
        {"fil_PH.UTF-8", "fil-PH"},
        {"es_419", "es-419"},
        {"de", "de"},
        {"sr_RS@latin", "sr-Latn-RS"},
        {"uz_UZ@cyrillic", "uz-Cyrl-UZ"},
        {"ca_ES.UTF-8@valencia", "ca-ES-valencia"},
        {"", "en-US"},
        {"C", "en-US"},
        {"C.UTF-8", "en-US"},
        {"POSIX", "en-US"},
        {"english", "xx"},
        {"en_", "xx"},
        {"en_USA", "xx"},
        {"e1_US", "xx"},
        {"/usr/share/locale/x", "xx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.posix);
        EXPECT_EQ(LocaleNameFromPosix(c.posix), c.expected);
    }
}

TEST(OsDescriptionTest, PrettyNameAndKernelOnOneLine) {
    struct Case {
        const char* label;
        std::string osRelease;
        const char* kernelName;
        const char* release;
        const char* machine;
        std::string expected;
    };
    const Case cases[] = {
        {"double quotes", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Linux", "6.1.0-18-amd64", "x86_64",
         "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64, x86_64)"},
        {"single quotes, comment", "# PRETTY_NAME=no\nPRETTY_NAME='Arch $Linux'\n", "Linux", "6.8", "x86_64",
         "Arch $Linux (Linux 6.8, x86_64)"},
        {"unquoted", "PRETTY_NAME=Alpine\n", "Linux", "6.6", "aarch64", "Alpine (Linux 6.6, aarch64)"},
        {"escapes", "PRETTY_NAME=\"A \\\"B\\\" \\\\ C\"\n", "Linux", "1", "m", "A \"B\" \\ C (Linux 1, m)"},
        {"missing name", "NAME=Foo\n", "Linux", "6.1", "x86_64", "Linux (Linux 6.1, x86_64)"},
        {"no file, no uname", "", "", "", "", "Linux"},
        {"control characters dropped", "PRETTY_NAME=\"X\tY\r\"\n", "Linux", "6\n1", "x86_64",
         "XY (Linux 61, x86_64)"},
        {"invalid UTF-8 left out", "PRETTY_NAME=\"\xFF\xFE\"\n", "Linux", "6.1", "x86_64",
         "Linux (Linux 6.1, x86_64)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(FormatOsDescription(c.osRelease, c.kernelName, c.release, c.machine), c.expected);
    }
}

TEST(OsDescriptionTest, OfThisMachineIsOneNonEmptyLine) {
    const std::string description = OsDescription();
    EXPECT_FALSE(description.empty());
    EXPECT_EQ(description.find_first_of("\r\n"), std::string::npos);
}

} // namespace
} // namespace askwell
