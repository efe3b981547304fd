#pragma once

#include "requests/service_hosts.h"

#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace askwell {

class AudioPlayer;

// What the window takes from the world outside it, so tests can run it in their own folders and
// record what it would open or restart instead of doing it.
struct AppEnvironment {
    // The running executable: its folder is probed for the data folder and holds Languages/.
    std::filesystem::path executablePath;
    // Base of the per-user folders ($XDG_CONFIG_HOME or ~/.config); the data folder falls back here.
    std::filesystem::path perUserBase;
    ServiceHosts hosts;
    // Extra CA bundle for requests (tests with a TLS fake server); empty: the system's.
    std::string caFile;
    // Origin ("https://host[:port]") of the maker's update and feedback services; empty: no update
    // check in this run and feedback cannot be delivered. Tests point it at a fake service.
    std::string makerOrigin;
    // Windows LANGID picking the language file; 0 loads none.
    uint16_t uiLanguageId = 0;
    // The HTML answer view is heavy; it is made once the window is first shown, unless this is off.
    bool createHtmlView = true;
    // The parts the first paint does not show (the log view, the API Settings panel, the media pages)
    // are made right after it rather than with the window; tests make them at once.
    bool buildHiddenPartsLater = false;
    // Hands an address to the desktop; failures are ignored by the caller.
    std::function<void(const QUrl&)> openUrl;
    // Starts the executable again ("Reset to Defaults"); the window then exits at once through quit.
    std::function<void()> restart;
    // Ends the application without the close handling (QCoreApplication::exit by default).
    std::function<void()> quit;
    // Makes the Text to Speech page's player; empty: the system's (tests put in a fake).
    std::function<std::unique_ptr<AudioPlayer>()> makeAudioPlayer;

    // The running program's environment: QDesktopServices, QProcess::startDetached and the real folders.
    static AppEnvironment ForRunningProgram();
};

} // namespace askwell
