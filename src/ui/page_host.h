#pragma once

#include "config/model_store.h"

#include <QString>

#include <filesystem>
#include <string>
#include <vector>

namespace askwell {

class KeyringKeys;
class HistoryKeeper;
class RequestRunner;
class Settings;
struct AppEnvironment;

// The API Settings panel's fields as one command reads them, once, when it starts.
struct ApiSettings {
    std::string configurationName;
    std::string url;
    std::string key; // trimmed
    std::string model;
    std::string temperature; // as typed
    int maxTokens = 0;
    int connectionTimeoutSeconds = 0;
    int responseTimeoutSeconds = 0;
};

// Where the API Settings panel puts the focus when a command opens it.
enum class ApiSettingsFocus { Key, List, Temperature, MaxTokens };

// What a page asks of the window that owns it. The window implements it; pages never see the
// window, the other pages or the panel's widgets, so each can be made and tested on its own.
class PageHost {
public:
    virtual ~PageHost() = default;

    virtual const AppEnvironment& Environment() const = 0;
    virtual const std::filesystem::path& DataFolder() const = 0;
    virtual Settings& AppSettings() = 0;
    // The window's one runner: a page's request holds back the whole window while it runs.
    virtual RequestRunner& SharedRunner() = 0;
    // The saved conversations, which the chat page records into and the history page shows.
    virtual HistoryKeeper& History() = 0;

    // Trims the key in its field (writing it back only when that changes it) and returns it.
    virtual std::string TrimApiKeyField() = 0;
    // The panel's current values, the key trimmed but its field left as it is, and every configuration.
    virtual ApiSettings CurrentApiSettings() const = 0;
    virtual const std::vector<TModelConfig>& Configurations() const = 0;
    // Opens the API Settings panel with the focus where the command needs the user.
    virtual void RevealApiSettings(ApiSettingsFocus focus) = 0;
    // The keys kept in the desktop's keyring for this run; null while models.json holds the keys.
    virtual KeyringKeys* KeptKeys() const = 0;
    // The start of every command that sends a key: waits, in the busy state, for keys still on their
    // way from the keyring; false after saying that the selected configuration's key could not be
    // read (the command then stops).
    virtual bool AwaitApiKeys() = 0;

    // The status bar's panels (0: state, 1 and 2: tokens or notes, 3: elapsed time).
    virtual void SetStatusText(int panel, const QString& text) = 0;
    // A line more that hovering the panel shows; a new text clears it.
    virtual void SetStatusHint(int panel, const QString& hint) = 0;
    // Paints the status bar now: a request about to hold the window shows its state first.
    virtual void RepaintStatusBar() = 0;
    // StatusBarSifirla: every panel cleared.
    virtual void ResetStatusBar() = 0;
    // The "Select folder:" picker that Save Logs and Save Images share; empty when cancelled.
    virtual QString PickRememberedFolder() = 0;
};

} // namespace askwell
