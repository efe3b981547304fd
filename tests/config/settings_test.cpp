/*
 * Tests how Settings loads, defaults and saves its options. A Settings comes either from
 * Settings::Open on a folder, which reads settings.ini there, or from FromText, which wraps INI
 * text held in memory; its getters then apply each key's default and parse rules. Each setter
 * these tests call rewrites the whole file at once with owner-only rights, and tells the callback
 * registered through OnChanged which key changed. When the file on disk cannot be used, Open moves
 * it to a free backup name, starts from defaults and reports why through ResetAtOpen. A failed
 * save throws and leaves the old file as it was.
 */
#include "config/settings.h"
#include "platform/error.h"
#include "platform/file_util.h"

#include "support/file_faults.h"
#include "support/file_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>

namespace askwell {
namespace {

namespace fs = std::filesystem;
using test::Entries;

// Fixture for tests that touch the disk: each test gets a fresh temporary folder. m_folder must
// stay declared after m_dir, because members are initialised in order and m_folder is taken from
// m_dir.
class SettingsTest : public ::testing::Test {
protected:
    test::TempDir m_dir;
    const fs::path m_folder = m_dir.Path();
};

// Builds Settings from INI text without touching the disk, so the parse rules can be checked case
// by case; the IniFile is moved into the Settings.
Settings FromText(const std::string& text) {
    IniFile file;
    file.SetText(text);
    return Settings(std::move(file));
}

// The values of a Settings that has no keys at all. Three on/off options default to on and four to
// off, the two font sizes hold no value, and the chat box and zoom fall back to 25 and 100.
void ExpectDefaults(const Settings& s) {
    EXPECT_EQ(s.LastModel(), "");
    EXPECT_TRUE(s.Get(kEnterKeyClicksSendButtonOption));
    EXPECT_TRUE(s.Get(kMaintainConversationFlowOption));
    EXPECT_TRUE(s.Get(kKeepHistoryOption));
    EXPECT_FALSE(s.Get(kViewAsMarkdownOption));
    EXPECT_FALSE(s.Get(kShowRawJsonOption));
    EXPECT_FALSE(s.Get(kStreamAnswersOption));
    EXPECT_FALSE(s.Get(kKeysInKeyringOption));
    EXPECT_EQ(s.ImageDirectory(), "");
    EXPECT_EQ(s.LogDirectory(), "");
    EXPECT_EQ(s.ChatInputFontSize(), std::nullopt);
    EXPECT_EQ(s.ChatOutputFontSize(), std::nullopt);
    EXPECT_EQ(s.ChatBoxPercent(), 25);
    EXPECT_EQ(s.BrowserZoom(), 100);
}

TEST_F(SettingsTest, FirstStartHasDefaultsAndEverySetterWritesTheFileAtOnce) {
    // Appending an empty element leaves a trailing separator on the folder; the rest of the test
    // shows the file still lands directly in m_folder.
    Settings settings = Settings::Open(m_folder / "");
    ExpectDefaults(settings);
    EXPECT_FALSE(fs::exists(m_folder / "settings.ini")); // nothing is written by merely opening

    // The first save creates the file holding only the one key set: a single [Settings] section,
    // CRLF line ends and a blank line at the end.
    settings.SetLastModel("GPT-4o mini");
    EXPECT_EQ(ReadFileBytes(m_folder / "settings.ini"),
              "\xEF\xBB\xBF[Settings]\r\nLastModel=GPT-4o mini\r\n\r\n");

    std::vector<std::string> heard;
    // Registered after the first save, so that save is not among the keys heard.
    settings.OnChanged([&heard](std::string_view key) { heard.emplace_back(key); });
    settings.Set(kEnterKeyClicksSendButtonOption, false);
    // This value equals the option's default, yet it is still written as ON and still heard, so
    // setters do not skip values that match the default.
    settings.Set(kMaintainConversationFlowOption, true);
    settings.Set(kViewAsMarkdownOption, true);
    settings.Set(kShowRawJsonOption, false);
    settings.SetImageDirectory("/home/j\xC3\xB6rg/Pictures");
    settings.SetLogDirectory("/home/j/logs");
    settings.SetChatInputFontSize(12);
    settings.SetChatOutputFontSize(9);
    settings.SetChatBoxPercent(65);
    settings.SetBrowserZoom(125);
    // LastModel was set first, so it keeps its place at the top of the file although it is changed
    // last. Keys never set, such as KeepHistory, are not written at all.
    settings.SetLastModel("o3");

    EXPECT_EQ(ReadFileBytes(m_folder / "settings.ini"), "\xEF\xBB\xBF"
                                                        "[Settings]\r\n"
                                                        "LastModel=o3\r\n"
                                                        "EnterKeyClicksSendButton=OFF\r\n"
                                                        "MaintainConversationFlow=ON\r\n"
                                                        "ViewAsMarkdown=ON\r\n"
                                                        "ShowRawJSON=OFF\r\n"
                                                        "ImageDirectory=/home/j\xC3\xB6rg/Pictures\r\n"
                                                        "LogDirectory=/home/j/logs\r\n"
                                                        "ChatInputFontSize=12\r\n"
                                                        "ChatOutputFontSize=9\r\n"
                                                        "ChatBoxPercent=65\r\n"
                                                        "BrowserZoom=125\r\n"
                                                        "\r\n");
    // Only the owner may read or write the file.
    EXPECT_EQ(test::ModeOf(m_folder / "settings.ini"), 0600u);
    EXPECT_EQ(heard, (std::vector<std::string>{"EnterKeyClicksSendButton", "MaintainConversationFlow",
                                               "ViewAsMarkdown", "ShowRawJSON", "ImageDirectory",
                                               "LogDirectory", "ChatInputFontSize", "ChatOutputFontSize",
                                               "ChatBoxPercent", "BrowserZoom", "LastModel"}));

    // Reopening through the plain folder path reads back every value written, including the bytes
    // beyond ASCII in the image directory.
    const Settings reopened = Settings::Open(m_folder);
    EXPECT_EQ(reopened.LastModel(), "o3");
    EXPECT_FALSE(reopened.Get(kEnterKeyClicksSendButtonOption));
    EXPECT_TRUE(reopened.Get(kMaintainConversationFlowOption));
    EXPECT_TRUE(reopened.Get(kViewAsMarkdownOption));
    EXPECT_FALSE(reopened.Get(kShowRawJsonOption));
    EXPECT_EQ(reopened.ImageDirectory(), "/home/j\xC3\xB6rg/Pictures");
    EXPECT_EQ(reopened.LogDirectory(), "/home/j/logs");
    EXPECT_EQ(reopened.ChatInputFontSize(), 12);
    EXPECT_EQ(reopened.ChatOutputFontSize(), 9);
    EXPECT_EQ(reopened.ChatBoxPercent(), 65);
    EXPECT_EQ(reopened.BrowserZoom(), 125);
}

// Uses FromText only, so nothing here touches the disk.
TEST(Settings, OnOffKeysFollowTheirExactMatchRules) {
    struct Key {
        std::string_view name;
        const OnOffOption& option;
        // True when the option defaults to on, so only the exact value OFF turns it off; when
        // false, only the exact value ON turns it on.
        bool onUnlessOff;
    } keys[] = {
        {"EnterKeyClicksSendButton", kEnterKeyClicksSendButtonOption, true},
        {"MaintainConversationFlow", kMaintainConversationFlowOption, true},
        {"KeepHistory", kKeepHistoryOption, true},
        {"ViewAsMarkdown", kViewAsMarkdownOption, false},
        {"ShowRawJSON", kShowRawJsonOption, false},
        {"StreamAnswers", kStreamAnswersOption, false},
        {"KeysInKeyring", kKeysInKeyringOption, false},
    };
    // nullptr: the key is absent. Anything but the exact upper-case word counts as the default.
    const char* values[] = {nullptr, "ON", "OFF", "on", "off", "Off", "", " OFF", "ON ", "1", "0", "yes"};
    for (const Key& key : keys) {
        for (const char* value : values) {
            SCOPED_TRACE(std::string(key.name) + "=" + (value ? value : "<absent>"));
            // An absent value gives empty text, so the Settings holds no section at all.
            const Settings settings =
                FromText(value ? "[Settings]\n" + std::string(key.name) + "=" + value + "\n" : "");
            // Worked through: Off on KeepHistory is not exactly OFF, so that option stays on; the
            // same Off on ViewAsMarkdown is not exactly ON, so that option stays off.
            const bool expected = key.onUnlessOff ? !(value && std::string(value) == "OFF")
                                                  : (value && std::string(value) == "ON");
            EXPECT_EQ(settings.Get(key.option), expected);
        }
    }
}

TEST(Settings, IntegerKeysFallBackToTheirDefaults) {
    struct Case {
        std::string text;
        std::optional<int> input, output;
        // chatBoxClamped is what ChatBoxPercentClamped returns for the same text.
        int chatBox, chatBoxClamped, zoom;
    } cases[] = {
        {"", std::nullopt, std::nullopt, 25, 25, 100},
        {"ChatInputFontSize=14\nChatOutputFontSize=+8\nChatBoxPercent=5\nBrowserZoom=150", 14, 8, 5, 20, 150},
        {"ChatInputFontSize=big\nChatOutputFontSize=\nChatBoxPercent=95\nBrowserZoom=1e2", 10, 10, 95, 80,
         100},
        {"chatinputfontsize= 11 \nChatBoxPercent=x\nBrowserZoom=-", 11, std::nullopt, 25, 25, 100},
    };
    // Second case: +8 reads as 8, and ChatBoxPercent 5 is kept as read but clamps to 20. Third
    // case: 95 clamps to 80, and font sizes that are present but unparsable or empty give 10
    // rather than no value. Fourth case: a lower-case key name still matches, and the spaces
    // around 11 are ignored, unlike on/off values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Settings settings = FromText("[Settings]\n" + c.text + "\n");
        EXPECT_EQ(settings.ChatInputFontSize(), c.input);
        EXPECT_EQ(settings.ChatOutputFontSize(), c.output);
        EXPECT_EQ(settings.ChatBoxPercent(), c.chatBox);
        EXPECT_EQ(settings.ChatBoxPercentClamped(), c.chatBoxClamped);
        EXPECT_EQ(settings.BrowserZoom(), c.zoom);
    }
}

TEST_F(SettingsTest, FileThatIsNotUtf8IsKeptBesideOlderBackupsAndSettingsStartAtDefaults) {
    // Saved in a legacy single-byte encoding: the "ö" is one byte.
    const std::string legacy = "[Settings]\r\nViewAsMarkdown=ON\r\nLogDirectory=C:\\J\xF6rg\\Logs\r\n";
    // An existing settings.ini.bak already holds the first backup name, so the rejected file has
    // to go to the next numbered name.
    WriteFileAtomic(m_folder / "settings.ini", legacy);
    WriteFileAtomic(m_folder / "settings.ini.bak", "older backup");

    Settings settings = Settings::Open(m_folder);
    ExpectDefaults(settings);
    // Open does not throw on a file it cannot use; it reports the reset through ResetAtOpen
    // instead.
    ASSERT_TRUE(settings.ResetAtOpen());
    EXPECT_EQ(settings.ResetAtOpen()->reason, kNotValidUtf8);
    EXPECT_EQ(settings.ResetAtOpen()->backup, m_folder / "settings.ini.2.bak");
    EXPECT_EQ(ReadFileBytes(m_folder / "settings.ini.bak"), "older backup");
    EXPECT_EQ(ReadFileBytes(m_folder / "settings.ini.2.bak"), legacy);
    // The rejected file is moved, not copied: nothing remains under the settings name until the
    // next save.
    EXPECT_FALSE(fs::exists(m_folder / "settings.ini"));

    // The next save writes a fresh file holding only the one key set since the reset, and a later
    // Open finds nothing to report.
    settings.SetBrowserZoom(90);
    EXPECT_EQ(ReadFileBytes(m_folder / "settings.ini"), "\xEF\xBB\xBF[Settings]\r\nBrowserZoom=90\r\n\r\n");
    EXPECT_EQ(ReadFileBytes(m_folder / "settings.ini.2.bak"), legacy);
    EXPECT_FALSE(Settings::Open(m_folder).ResetAtOpen());
}

TEST_F(SettingsTest, FileTheUserMayNotReadIsMovedAsideAndReportedAsARead) {
    const std::string options = "[Settings]\r\nViewAsMarkdown=ON\r\n";
    WriteFileAtomic(m_folder / "settings.ini", options);
    // Mode 0 removes every right. The check runs without root rights, because root could read the
    // file regardless.
    ASSERT_EQ(::chmod((m_folder / "settings.ini").c_str(), 0), 0);
    EXPECT_TRUE(test::RunWithoutRootRights(m_folder, [&] {
        const Settings settings = Settings::Open(m_folder);
        const std::optional<SettingsReset>& reset = settings.ResetAtOpen();
        // The reason is the system's error text. The file goes to the first free backup name, and
        // the option keeps its default because the file was never read.
        return reset && reset->reason == "Permission denied" &&
               reset->backup == m_folder / "settings.ini.bak" && !settings.Get(kViewAsMarkdownOption);
    }));
    // The moved file keeps mode 0, so the test restores read rights before it compares the
    // backup's bytes.
    ASSERT_EQ(::chmod((m_folder / "settings.ini.bak").c_str(), 0600), 0);
    EXPECT_EQ(ReadFileBytes(m_folder / "settings.ini.bak"), options);
}

TEST_F(SettingsTest, FailedWriteThrowsAndLeavesTheOldFileIntact) {
    Settings settings = Settings::Open(m_folder);
    settings.SetLastModel("old");
    const std::string before = ReadFileBytes(m_folder / "settings.ini");
    // Far longer than the 16-byte limit set below, so the rewritten file cannot fit.
    const std::string longName(200, 'n');

    // A file-size limit fails the write of the temporary file even for root.
    // Those who follow the settings hear of the value held in memory as well.
    std::vector<std::string> heard;
    settings.OnChanged([&heard](std::string_view key) { heard.emplace_back(key); });
    // The failure happens inside the limited run, so the lambda returns a code telling which
    // expectation failed.
    const int code = test::RunWithFileSizeLimit(16, [&] {
        try {
            settings.SetLastModel(longName);
        } catch (const Error&) {
            // A failed save still keeps the new value in memory and still notifies the listener;
            // the error concerns only the file.
            return settings.LastModel() != longName                 ? 2
                   : heard != std::vector<std::string>{"LastModel"} ? 4
                                                                    : 0;
        } catch (...) {
            return 3;
        }
        return 1; // no error at all
    });
    EXPECT_EQ(code, 0) << "1: no error, 2: value not kept in memory, 3: other exception, 4: not heard";
    // Both checks together show the save is all or nothing: the old bytes are intact, and the
    // temporary file written under the limit does not remain in the folder.
    EXPECT_EQ(ReadFileBytes(m_folder / "settings.ini"), before);
    EXPECT_EQ(Entries(m_folder), std::set<std::string>{"settings.ini"}); // no temporary file left
}

} // namespace
} // namespace askwell
