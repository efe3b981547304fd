// Draws the main window for the README: a fresh window in throw-away folders, once as it starts
// and once with the API Settings panel open. Writes <folder>/main_window.png and api_settings.png.
#include "platform/file_util.h"
#include "ui/icons.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <filesystem>

namespace {

bool SaveGrab(QWidget& window, const QString& file) {
    QApplication::processEvents();
    const bool saved = window.grab().save(file, "PNG");
    if (!saved) {
        std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
    }
    return saved;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString outputFolder = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir temp;
    if (!temp.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::filesystem::path root = askwell::Utf8ToPath(temp.path().toStdString());
    std::filesystem::create_directories(root / "bin");
    std::filesystem::create_directories(root / "config");
    askwell::WriteFileAtomic(root / "bin" / "askwell", "");

    askwell::AppEnvironment environment;
    environment.executablePath = root / "bin" / "askwell";
    environment.perUserBase = root / "config";
    environment.createHtmlView = false;
    environment.openUrl = [](const QUrl&) {};
    environment.restart = [] {};

    QApplication::setWindowIcon(askwell::ApplicationIcon());
    askwell::TAppForm window(environment);
    window.show();

    int result = 0;
    QTimer::singleShot(300, &window, [&] {
        if (!SaveGrab(window, outputFolder + "/main_window.png")) {
            result = 1;
        }
        window.Settings1Click();
        if (!SaveGrab(window, outputFolder + "/api_settings.png")) {
            result = 1;
        }
        QApplication::exit(result);
    });
    QApplication::exec();
    return result;
}
