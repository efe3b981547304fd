/*
 * Builds the running program's environment, derives the online help address from a product name,
 * and assembles the main window. The layout comes first, since the request runner needs its status
 * panels. Menus, commands, chat, update check and help menu follow. Hidden parts are built at once
 * only when the environment does not defer them.
 */
#include "ui/window/main_window.h"

#include "config/data_folder.h"
#include "platform/file_util.h"
#include "platform/locale_id.h"
#include "services/post_form.h"
#include "ui/pages/enter_key_filter.h"
#include "ui/pages/page_controls.h"
#include "ui/runtime/request_runner.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QProcess>
#include <QStringList>

#include <utility>

namespace askwell {

AppEnvironment AppEnvironment::ForRunningProgram() {
    AppEnvironment environment;
    environment.executablePath = Utf8ToPath(QCoreApplication::applicationFilePath().toStdString());
    environment.perUserBase = PerUserFolder();
    environment.uiLanguageId = UserUiLanguageId();
    environment.makerOrigin = DefaultMakerOrigin();
    // The constructor builds the hidden parts immediately only when this is false.
    environment.buildHiddenPartsLater = true;
    environment.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    environment.restart = [] {
        // Starts a new detached copy with no arguments; quitting this process is left to quit.
        QProcess::startDetached(QCoreApplication::applicationFilePath(), QStringList());
    };
    environment.quit = [] { QCoreApplication::exit(0); };
    return environment;
}

QUrl OnlineHelpUrl(const std::string& makerOrigin, const std::string& productName) {
    std::string slug;
    slug.reserve(productName.size());
    // Lower-cases ASCII capitals, turns spaces into hyphens and keeps every other byte. For
    // example, "My Tool" becomes "my-tool", giving the origin plus "/help/my-tool/".
    for (char c : productName) {
        if (c >= 'A' && c <= 'Z') {
            slug += static_cast<char>(c - 'A' + 'a');
        } else if (c == ' ') {
            slug += '-';
        } else {
            slug += c;
        }
    }
    return QUrl(QString::fromStdString(makerOrigin + "/help/" + slug + "/"));
}

TAppForm::TAppForm(AppEnvironment environment, QWidget* parent)
    : QMainWindow(parent), m_environment(std::move(environment)) {
    setObjectName("AppForm");
    BuildLayout();
    // The Stop button sits in the token panel, which a running request has emptied: at the status
    // bar's right end it would cover the elapsed time.
    m_requestRunner = new RequestRunner(this, StatusPanels[2], StatusPanels[3], this);
    connect(m_requestRunner, &RequestRunner::RunningChanged, this,
            [this](bool running) { EnableSendButtons(this, !running); });
    BuildMenus();
    ConnectCommands();
    // The option is read each time the filter asks, and counts as off while no settings are
    // loaded.
    m_enterFilter = new EnterKeyFilter(
        this, [this] { return m_settings && m_settings->Get(kEnterKeyClicksSendButtonOption); });
    ConnectChat();
    FormCreate();
    ConnectUpdateCheck();
    ConnectHelpMenu();
    AcceptFileDropsEverywhere();
    if (!m_environment.buildHiddenPartsLater) {
        EnsureHiddenParts();
    }
}

TAppForm::~TAppForm() {
    // The language state dies with the window; nothing may translate through it afterwards.
    SetActiveLanguage(nullptr);
}

} // namespace askwell
