#include "platform/ini_file.h"
#include "platform/error.h"
#include "platform/file_util.h"

#include "support/file_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

namespace askwell {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
protected:
    test::TempDir m_dir;
    const fs::path m_folder = m_dir.Path();
};

IniFile Parsed(std::string_view text) {
    IniFile ini;
    ini.SetText(text);
    return ini;
}

TEST_F(IniFileTest, WritesBomSectionsKeysInCreationOrderAndCrLf) {
    IniFile ini(m_folder / "settings.ini", /*ownerOnly=*/true);
    ini.WriteString("Settings", "LastModel", "gpt-4o");
    ini.WriteInteger("Settings", "BrowserZoom", 125);
    ini.WriteString("Other", "Key", "a=b");
    ini.WriteString("Settings", "ViewAsMarkdown", "ON");
    ini.WriteString("Settings", "LastModel", "o3");  // keeps its place
    ini.WriteInteger("settings", "browserzoom", -5); // and its first spelling
    ini.Flush();

    const std::string expected = "\xEF\xBB\xBF"
                                 "[Settings]\r\n"
                                 "LastModel=o3\r\n"
                                 "BrowserZoom=-5\r\n"
                                 "ViewAsMarkdown=ON\r\n"
                                 "\r\n"
                                 "[Other]\r\n"
                                 "Key=a=b\r\n"
                                 "\r\n";
    EXPECT_EQ(ReadFileBytes(ini.Path()), expected);
    EXPECT_EQ(ini.Text(), expected);

    EXPECT_EQ(test::ModeOf(ini.Path()), 0600u);

    IniFile reread(ini.Path());
    reread.Load();
    EXPECT_EQ(reread.Text(), expected);
}

TEST(IniFile, EmptyFileIsJustTheBom) {
    EXPECT_EQ(IniFile().Text(), "\xEF\xBB\xBF");
}

TEST(IniFile, ReadsAnyLineEndAndSkipsBomBlanksAndComments) {
    const std::string bodies[] = {
        "\xEF\xBB\xBF[S]\r\na=1\r\n\r\n; note\r\nb = two words \r\n",
        "[S]\na=1\n\n  ;b=ignored\nb = two words \n",
        "[S]\ra=1\r\r; note\rb = two words ",
        "orphan=skipped\n [ S ] \n\tno equals sign\na=1\n=no key\nb = two words \n",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        const IniFile ini = Parsed(body);
        EXPECT_EQ(ini.ReadString("S", "a", "?"), "1");
        EXPECT_EQ(ini.ReadString("S", "b", "?"), " two words "); // key trimmed, value kept as is
        EXPECT_FALSE(ini.ValueExists("S", "orphan"));
        EXPECT_FALSE(ini.ValueExists("S", ""));
        EXPECT_EQ(ini.Text(), "\xEF\xBB\xBF[S]\r\na=1\r\nb= two words \r\n\r\n");
    }
}

TEST(IniFile, ValueIsEverythingAfterTheFirstEquals) {
    const IniFile ini = Parsed("[S]\nurl=https://h/?a=1&b==2\nempty=\n");
    EXPECT_EQ(ini.ReadString("S", "url", ""), "https://h/?a=1&b==2");
    EXPECT_TRUE(ini.ValueExists("S", "empty"));
    EXPECT_EQ(ini.ReadString("S", "empty", "default"), "");
    EXPECT_EQ(ini.ReadString("S", "missing", "default"), "default");
    EXPECT_EQ(ini.ReadString("T", "url", "default"), "default");
}

TEST(IniFile, NamesMatchWithoutRegardToCase) {
    IniFile ini = Parsed("[Settings]\nLastModel=a\nlastmodel=b\n[SETTINGS]\nZoom=3\n");
    EXPECT_TRUE(ini.ValueExists("settings", "LASTMODEL"));
    EXPECT_EQ(ini.ReadString("sEtTiNgS", "lastMODEL", ""), "a"); // the first of repeated keys
    EXPECT_EQ(ini.ReadInteger("Settings", "zoom", 0), 3);        // repeated section joins the first
    EXPECT_FALSE(ini.ValueExists("Settings", "LastModel2"));

    ini.WriteString("SETTINGS", "LASTMODEL", "c");
    EXPECT_EQ(ini.Text(), "\xEF\xBB\xBF[Settings]\r\nLastModel=c\r\nlastmodel=b\r\nZoom=3\r\n\r\n");
}

TEST(IniFile, IntegerFallsBackToDefaultUnlessWhole32BitDecimal) {
    struct Case {
        const char* value;
        int expected;
    } cases[] = {
        {"42", 42},
        {" \t42 ", 42},
        {"+7", 7},
        {"-7", -7},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", -1},
        {"-2147483649", -1},
        {"", -1},
        {"   ", -1},
        {"12a", -1},
        {"1.5", -1},
        {"1 2", -1},
        {"0x10", -1},
        {"$10", -1},
        {"+", -1},
        {"-", -1},
        {"+-1", -1},
        {"--1", -1},
        {"- 5", -1},
        {"\xEF\xBC\x95", -1}, // a full-width digit is not a number here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("value \"") + c.value + "\"");
        const IniFile ini = Parsed(std::string("[S]\nn=") + c.value + "\n");
        EXPECT_EQ(ini.ReadInteger("S", "n", -1), c.expected);
    }
    EXPECT_EQ(IniFile().ReadInteger("S", "n", 9), 9);
}

TEST_F(IniFileTest, LoadFailsOnInvalidUtf8AndKeepsContent) {
    const fs::path path = m_folder / "legacy.ini";
    WriteFileAtomic(path, "[Settings]\r\nLogDirectory=C:\\J\xF6rg\r\n"); // single-byte encoding
    IniFile ini(path);
    ini.WriteString("S", "k", "v");
    EXPECT_THROW(ini.Load(), Error);
    EXPECT_EQ(ini.ReadString("S", "k", ""), "v");
    EXPECT_THROW(ini.SetText("[S]\nk=\xC3"), Error);
    EXPECT_EQ(ini.ReadString("S", "k", ""), "v");
}

TEST_F(IniFileTest, LoadOfMissingFileGivesEmptyContentAndOfFolderFails) {
    IniFile missing(m_folder / "none.ini");
    missing.WriteString("S", "k", "v");
    missing.Load();
    EXPECT_FALSE(missing.ValueExists("S", "k"));
    EXPECT_FALSE(fs::exists(missing.Path()));

    fs::create_directory(m_folder / "folder.ini");
    IniFile folder(m_folder / "folder.ini");
    EXPECT_THROW(folder.Load(), Error);
}

TEST(IniFile, WriteRejectsWhatWouldNotReadBack) {
    struct Case {
        const char* section;
        const char* key;
        std::string value;
    } cases[] = {
        {"", "k", "v"},        {"S]", "k", "v"},        {" S", "k", "v"},   {"S\n", "k", "v"},
        {"S", "", "v"},        {"S", "a=b", "v"},       {"S", ";k", "v"},   {"S", "[k", "v"},
        {"S", "k ", "v"},      {"S", "k", "line\r\n2"}, {"S", "k", "a\nb"}, {"S", "k", "a\rb"},
        {"S", "k", "J\xF6rg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "|" + c.key + "|" + c.value);
        IniFile ini;
        EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), Error);
        EXPECT_EQ(ini.Text(), "\xEF\xBB\xBF");
    }
}

} // namespace
} // namespace askwell
