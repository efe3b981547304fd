#include "config/identity.h"
#include "platform/file_util.h"
#include "platform/named_lock.h"
#include "platform/system_info.h"
#include "ui/desktop/app_style.h"
#include "ui/desktop/palette.h"
#include "ui/dialogs/dialogs.h"
#include "ui/window/main_window.h"

#include <QApplication>
#include <QString>

#include <optional>
#include <string>

int main(int argc, char* argv[]) {
    // Chromium's sandbox refuses to run as root; the answer view then runs without it, and with it
    // for everyone else. Its own request filter and script ban stay in force either way.
    if (askwell::RunsAsAdministrator()) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // The answer view's web engine and the OpenGL context it shares with the widgets are set up only
    // when the view is made, after the window's first paint (ui/deferred_module.h).

    // GNOME's light-or-dark settings are read by other processes, which run while the application starts.
    std::optional<askwell::GnomeInterfaceQuery> gnome;
    if (!askwell::ColorSchemeSetByEnvironment()) {
        gnome.emplace();
    }
    QApplication app(argc, argv);
    // Before any window exists: the widgets and the answer view's web engine take their colours at creation.
    askwell::ApplyColorScheme(askwell::DetectColorScheme(gnome ? &*gnome : nullptr));
    gnome.reset();
    askwell::UseApplicationStyle();
    const askwell::ProductIdentity identity = askwell::ReadProductIdentity(
        askwell::Utf8ToPath(QCoreApplication::applicationFilePath().toStdString()));

    // The lock's result is ignored: a second instance starts normally.
    const askwell::NamedLock lock(askwell::NamedLock::RuntimeFolder(askwell::PerUserFolder()),
                                  identity.companyName + "_" + identity.productName);

    QApplication::setApplicationName(QString::fromStdString(identity.productName));
    QApplication::setOrganizationName(QString::fromStdString(identity.companyName));
    askwell::SetApplicationTitle(QString::fromStdString(identity.productName));

    askwell::TAppForm window(askwell::AppEnvironment::ForRunningProgram());
    window.show();
    return QApplication::exec();
}
