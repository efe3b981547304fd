#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <string>

namespace askwell {
namespace {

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
