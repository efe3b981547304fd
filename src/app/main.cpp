#include "config/identity.h"
#include "platform/file_util.h"
#include "platform/modules.h"
#include "platform/named_lock.h"
#include "platform/system_info.h"
#include "ui/desktop/app_style.h"
#include "ui/desktop/palette.h"
#include "ui/dialogs/dialogs.h"
#include "ui/window/main_window.h"

#include <QApplication>
#include <QString>

#include <filesystem>
#include <memory>

namespace {

// How long the window waits for the desktop portal's light-or-dark answer: it is asked first thing,
// and a healthy portal has answered by the time the window is about to be made.
constexpr int kPortalWaitMs = 1000;

} // namespace

int main(int argc, char* argv[]) {
    // Chromium's sandbox refuses to run as root; the answer view then runs without it, and with it
    // for everyone else. Its own request filter and script ban stay in force either way.
    if (askwell::RunsAsAdministrator()) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // The answer view's web engine is loaded only when the view is made, after the window's first
    // paint (ui/runtime/deferred_module.h).
    QApplication app(argc, argv);
    const std::filesystem::path programFolder =
        askwell::Utf8ToPath(QCoreApplication::applicationDirPath().toStdString());
    askwell::SetModuleFolders(askwell::ProgramModuleFolders(programFolder));

    // Light or dark: the environment decides at once; else the desktop portal is asked now and
    // followed for the rest of the run, and its answer awaited just before the window is made.
    const askwell::ColorScheme forced = askwell::ColorSchemeFromEnvironment();
    std::unique_ptr<askwell::DesktopColorScheme> desktop;
    if (forced == askwell::ColorScheme::Unknown) {
        desktop = std::make_unique<askwell::DesktopColorScheme>();
    }
    const askwell::ProductIdentity identity = askwell::ReadProductIdentity(
        askwell::Utf8ToPath(QCoreApplication::applicationFilePath().toStdString()));

    // The lock's result is ignored: a second instance starts normally.
    const askwell::NamedLock lock(askwell::NamedLock::RuntimeFolder(askwell::PerUserFolder()),
                                  identity.companyName + "_" + identity.productName);

    QApplication::setApplicationName(QString::fromStdString(identity.productName));
    QApplication::setOrganizationName(QString::fromStdString(identity.companyName));
    askwell::SetApplicationTitle(QString::fromStdString(identity.productName));

    // Before any window exists: the widgets and the answer view's web engine take their colours at creation.
    if (desktop) {
        desktop->WaitForAnswer(kPortalWaitMs);
        QObject::connect(
            desktop.get(), &askwell::DesktopColorScheme::Changed, [](askwell::ColorScheme scheme) {
                askwell::ApplyColorScheme(askwell::ResolveColorScheme(askwell::ColorScheme::Unknown, scheme));
                askwell::UseApplicationStyle();
            });
    }
    askwell::ApplyColorScheme(askwell::ResolveColorScheme(forced, desktop ? desktop->Scheme() : forced));
    askwell::UseApplicationStyle();

    askwell::TAppForm window(askwell::AppEnvironment::ForRunningProgram());
    window.show();
    return QApplication::exec();
}
