/*
 * Opens settings.ini as an owner-only IniFile and reads and writes the keys of section "Settings".
 * Open tries one Load. On failure it records the reason in a SettingsReset, tries to move the file
 * to a backup, and still returns a usable Settings. Every setter goes through one of the two Write
 * overloads, which store the value in memory, tell the listeners, then flush the whole file.
 * Readers pass their own defaults to IniFile, so a missing key always gives the documented
 * default.
 */
#include "settings.h"

#include "platform/error.h"
#include "platform/file_recovery.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace askwell {

namespace fs = std::filesystem;

Settings Settings::Open(const fs::path& dataFolder) {
    IniFile file(dataFolder / kSettingsFileName, /*ownerOnly=*/true);
    std::optional<SettingsReset> reset;
    try {
        file.Load();
    } catch (const Error& error) {
        // Moving it aside removes it as deleting would, without losing what the user had, and works
        // for a file that cannot be read at all. Should the move fail, the folder refuses renames,
        // and so every flush, which renames too, fails as well and leaves the file as it is.
        reset.emplace();
        // A FileError gives the system's reason; any other Error from Load is reported as
        // kNotValidUtf8.
        const auto* fileError = dynamic_cast<const FileError*>(&error);
        reset->reason = fileError ? fileError->Reason() : std::string(kNotValidUtf8);
        try {
            // When the move throws, backup stays empty and moveFailure holds the reason. That
            // empty path is how a caller tells a failed move from a done one.
            reset->backup = MoveToBackup(file.Path());
        } catch (const FileError& moveError) {
            reset->moveFailure = moveError.Reason();
        }
    }
    // The IniFile is moved in whether or not Load succeeded. m_reset is set afterwards because the
    // constructor takes only the file.
    Settings settings(std::move(file));
    settings.m_reset = std::move(reset);
    return settings;
}

Settings::Settings(IniFile file) : m_file(std::move(file)) {}

bool Settings::Get(const OnOffOption& option) const {
    // For an onUnlessOff option, a missing key or any text but exactly "OFF" reads as on, so a
    // stored "off" still counts as on. For the other kind, only exactly "ON" is on.
    if (option.onUnlessOff)
        return m_file.ReadString(kSettingsSection, option.key, kOn) != kOff;
    return m_file.ReadString(kSettingsSection, option.key, kOff) == kOn;
}

void Settings::Set(const OnOffOption& option, bool on) {
    Write(option.key, on ? kOn : kOff);
}

void Settings::OnChanged(std::function<void(std::string_view key)> listener) {
    m_listeners.push_back(std::move(listener));
}

void Settings::Changed(std::string_view key) {
    // Listeners run synchronously in the order they registered. One that throws stops the rest,
    // and the caller's Flush is then not reached.
    for (const auto& listener : m_listeners)
        listener(key);
}

std::optional<int> Settings::ReadFontSize(std::string_view key) const {
    // Only a missing key gives nullopt. A present key that is no integer gets kFontSizeFallback as
    // ReadInteger's default.
    if (!m_file.ValueExists(kSettingsSection, key))
        return std::nullopt;
    return m_file.ReadInteger(kSettingsSection, key, kFontSizeFallback);
}

void Settings::Write(std::string_view key, std::string_view value) {
    m_file.WriteString(kSettingsSection, key, value);
    // Listeners are told before Flush, so they hear of the change even when Flush throws; the new
    // value then stays in memory only.
    Changed(key);
    m_file.Flush();
}

void Settings::Write(std::string_view key, int value) {
    m_file.WriteInteger(kSettingsSection, key, value);
    Changed(key);
    // Same order as the string overload: memory, listeners, then the flush that may throw.
    m_file.Flush();
}

std::string Settings::LastModel() const {
    return m_file.ReadString(kSettingsSection, kKeyLastModel, "");
}
void Settings::SetLastModel(std::string_view name) {
    Write(kKeyLastModel, name);
}

std::string Settings::ImageDirectory() const {
    return m_file.ReadString(kSettingsSection, kKeyImageDirectory, "");
}
void Settings::SetImageDirectory(std::string_view folder) {
    Write(kKeyImageDirectory, folder);
}
std::string Settings::LogDirectory() const {
    return m_file.ReadString(kSettingsSection, kKeyLogDirectory, "");
}
void Settings::SetLogDirectory(std::string_view folder) {
    Write(kKeyLogDirectory, folder);
}

std::string Settings::WindowGeometry() const {
    return m_file.ReadString(kSettingsSection, kKeyWindowGeometry, "");
}
void Settings::SetWindowGeometry(std::string_view base64) {
    Write(kKeyWindowGeometry, base64);
}

std::optional<int> Settings::ChatInputFontSize() const {
    return ReadFontSize(kKeyChatInputFontSize);
}
void Settings::SetChatInputFontSize(int points) {
    Write(kKeyChatInputFontSize, points);
}
std::optional<int> Settings::ChatOutputFontSize() const {
    return ReadFontSize(kKeyChatOutputFontSize);
}
void Settings::SetChatOutputFontSize(int points) {
    Write(kKeyChatOutputFontSize, points);
}

int Settings::ChatBoxPercent() const {
    return m_file.ReadInteger(kSettingsSection, kKeyChatBoxPercent, kDefaultChatBoxPercent);
}
int Settings::ChatBoxPercentClamped() const {
    // Example: a stored 95 gives 80 and a stored 5 gives 20. ChatBoxPercent itself returns the
    // stored value unclamped.
    return std::clamp(ChatBoxPercent(), kMinChatBoxPercent, kMaxChatBoxPercent);
}
void Settings::SetChatBoxPercent(int percent) {
    Write(kKeyChatBoxPercent, percent);
}

int Settings::BrowserZoom() const {
    return m_file.ReadInteger(kSettingsSection, kKeyBrowserZoom, kDefaultBrowserZoom);
}
void Settings::SetBrowserZoom(int percent) {
    Write(kKeyBrowserZoom, percent);
}

} // namespace askwell
