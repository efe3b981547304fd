#pragma once

#include "platform/ini_file.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace askwell {

inline constexpr std::string_view kSettingsFileName = "settings.ini";
inline constexpr std::string_view kSettingsSection = "Settings";

inline constexpr std::string_view kKeyLastModel = "LastModel";
inline constexpr std::string_view kKeyEnterKeyClicksSendButton = "EnterKeyClicksSendButton";
inline constexpr std::string_view kKeyMaintainConversationFlow = "MaintainConversationFlow";
inline constexpr std::string_view kKeyViewAsMarkdown = "ViewAsMarkdown";
inline constexpr std::string_view kKeyShowRawJSON = "ShowRawJSON";
inline constexpr std::string_view kKeyStreamAnswers = "StreamAnswers";
inline constexpr std::string_view kKeyKeysInKeyring = "KeysInKeyring";
inline constexpr std::string_view kKeyKeepHistory = "KeepHistory";
inline constexpr std::string_view kKeyImageDirectory = "ImageDirectory";
inline constexpr std::string_view kKeyLogDirectory = "LogDirectory";
inline constexpr std::string_view kKeyChatInputFontSize = "ChatInputFontSize";
inline constexpr std::string_view kKeyChatOutputFontSize = "ChatOutputFontSize";
inline constexpr std::string_view kKeyChatBoxPercent = "ChatBoxPercent";
inline constexpr std::string_view kKeyBrowserZoom = "BrowserZoom";
inline constexpr std::string_view kKeyWindowGeometry = "WindowGeometry";

inline constexpr std::string_view kOn = "ON";
inline constexpr std::string_view kOff = "OFF";

// An on/off option: its key, and how its text reads, which also gives its default. Declaring one
// here is all settings.ini needs; the window binds it to its menu item (ui/window/option_items.h).
struct OnOffOption {
    std::string_view key;
    bool onUnlessOff; // true: on unless exactly "OFF" (on by default); false: on only if exactly "ON"
};

inline constexpr OnOffOption kEnterKeyClicksSendButtonOption{kKeyEnterKeyClicksSendButton, true};
inline constexpr OnOffOption kMaintainConversationFlowOption{kKeyMaintainConversationFlow, true};
inline constexpr OnOffOption kKeepHistoryOption{kKeyKeepHistory, true};
inline constexpr OnOffOption kViewAsMarkdownOption{kKeyViewAsMarkdown, false};
inline constexpr OnOffOption kShowRawJsonOption{kKeyShowRawJSON, false};
inline constexpr OnOffOption kStreamAnswersOption{kKeyStreamAnswers, false};
// The API keys live in the desktop's keyring, models.json holding none.
inline constexpr OnOffOption kKeysInKeyringOption{kKeyKeysInKeyring, false};

inline constexpr int kFontSizeFallback = 10; // a font size key that is present but not an integer
// A quarter: the answer is what the page is for (the stored split still wins).
inline constexpr int kDefaultChatBoxPercent = 25;
inline constexpr int kMinChatBoxPercent = 20;
inline constexpr int kMaxChatBoxPercent = 80;
inline constexpr int kDefaultBrowserZoom = 100;

// The reason given for a settings file whose bytes are not UTF-8.
inline constexpr std::string_view kNotValidUtf8 = "not valid UTF-8";

// What Settings::Open did with a file it could not read.
struct SettingsReset {
    std::string reason;           // the system's reason, or kNotValidUtf8
    std::filesystem::path backup; // where the file was moved; empty when the move failed
    std::string moveFailure;      // why it could not be moved
};

// The options file settings.ini: every key of section "Settings" with its default. Readers never
// fail; every setter writes the value and flushes the whole file at once, and throws askwell::Error
// when the file cannot be written (the new value is then held in memory, the old file stays).
class Settings {
public:
    // Opens dataFolder + "settings.ini"; a missing file gives all defaults. A file that cannot be
    // read (not valid UTF-8, or refused by the system) is moved aside to a free backup name
    // ("settings.ini.bak", then "settings.ini.2.bak"...) and every option takes its default, so no
    // option the user had is lost; ResetAtOpen tells what happened. Never throws.
    static Settings Open(const std::filesystem::path& dataFolder);

    explicit Settings(IniFile file);

    // Set when Open found a file it could not read and started from the defaults.
    const std::optional<SettingsReset>& ResetAtOpen() const { return m_reset; }

    // The underlying file, for keys other Parts add.
    IniFile& File() { return m_file; }
    const IniFile& File() const { return m_file; }
    const std::filesystem::path& Path() const { return m_file.Path(); }

    std::string LastModel() const;
    void SetLastModel(std::string_view name);

    bool Get(const OnOffOption& option) const;
    // Writes "ON" or "OFF"; those who listen hear of it even when the file cannot be written (the
    // value is held in memory then), before the error is thrown.
    void Set(const OnOffOption& option, bool on);

    // Called with the key after every change of a value, from whichever part of the program made it.
    void OnChanged(std::function<void(std::string_view key)> listener);

    // Folder paths as UTF-8 text; empty when the automatic saving is off.
    std::string ImageDirectory() const;
    void SetImageDirectory(std::string_view folder);
    std::string LogDirectory() const;
    void SetLogDirectory(std::string_view folder);
    // The main window's place and size as the toolkit saves them, in Base64; empty: centred.
    std::string WindowGeometry() const;
    void SetWindowGeometry(std::string_view base64);

    // Absent: the view keeps its design size. Present but not an integer: 10.
    std::optional<int> ChatInputFontSize() const;
    void SetChatInputFontSize(int points);
    std::optional<int> ChatOutputFontSize() const;
    void SetChatOutputFontSize(int points);

    // The stored share of the prompt panel; the Chat page uses it clamped to 20..80.
    int ChatBoxPercent() const;
    int ChatBoxPercentClamped() const;
    void SetChatBoxPercent(int percent);

    int BrowserZoom() const;
    void SetBrowserZoom(int percent);

private:
    std::optional<int> ReadFontSize(std::string_view key) const;
    void Write(std::string_view key, std::string_view value);
    void Write(std::string_view key, int value);

    void Changed(std::string_view key);

    IniFile m_file;
    std::optional<SettingsReset> m_reset;
    std::vector<std::function<void(std::string_view key)>> m_listeners;
};

} // namespace askwell
