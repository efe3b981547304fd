#include "config/data_folder.h"
#include "config/identity.h"
#include "config/settings.h"
#include "platform/error.h"
#include "platform/file_util.h"

#include <QApplication>
#include <QString>
#include <QWidget>

#include <filesystem>

// A plain window stands in for the main window until it exists; the start-up already sets up the
// identity, the data folder and settings.ini as the real one will.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);

    const askwell::ProductIdentity identity = askwell::ReadProductIdentity(
        askwell::Utf8ToPath(QCoreApplication::applicationFilePath().toUtf8().toStdString()));
    QApplication::setApplicationName(QString::fromStdString(identity.productName));
    QApplication::setOrganizationName(QString::fromStdString(identity.companyName));

    const std::filesystem::path dataFolder =
        askwell::ChooseDataFolder(identity.companyName, identity.productName);
    askwell::Settings settings = askwell::Settings::Open(dataFolder);

    QWidget window;
    window.setWindowTitle(QString::fromStdString(identity.windowTitle));
    window.resize(784, 641);
    window.show();
    const int result = QApplication::exec();

    // Closing stores the answer view's zoom (with no view yet, the stored one); as a convenience, a
    // failure to store it is not shown.
    try {
        settings.SetBrowserZoom(settings.BrowserZoom());
    } catch (const askwell::Error&) {
    }
    return result;
}
