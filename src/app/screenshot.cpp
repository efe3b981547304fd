// Draws the main window for the README: a fresh window in throw-away folders, once as it starts,
// once with the API Settings panel open, and once with a sample answer in each answer view. Writes
// <folder>/main_window.png, api_settings.png, answer_html.png and answer_text.png; with
// ASKWELL_COLOR_SCHEME=dark the same in the dark palette, named main_window-dark.png and so on.
#include "platform/file_util.h"
#include "ui/icons.h"
#include "ui/main_window.h"
#include "ui/palette.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWebEngineView>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <filesystem>

#include <unistd.h>

namespace {

// Pending events are handled first, so the grab holds the latest layout and paint; a PNG that
// cannot be written is reported on stderr and gives false.
bool SaveGrab(QWidget& window, const QString& file) {
    QApplication::processEvents();
    const bool saved = window.grab().save(file, "PNG");
    if (!saved) {
        std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
    }
    return saved;
}

// A heading, a list, a table, a code block and a bare address, so each answer view has every kind
// of content to draw.
constexpr const char* kSampleAnswer = R"(## Sorting in C++

Three things to remember:

- `std::sort` is not stable;
- `std::stable_sort` keeps equal elements in order;
- both take **random-access** iterators.

| Function | Stable | Complexity |
|---|---|---|
| `std::sort` | no | O(n log n) |
| `std::stable_sort` | yes | O(n log n) |

```cpp
std::vector<int> values{3, 1, 2};
std::sort(values.begin(), values.end());
```

See https://en.cppreference.com/w/cpp/algorithm/sort for details.)";

// Lets the web engine draw: it paints some frames after the load has finished.
void Wait(int milliseconds) {
    // Events are processed for at least the given time, at most 20 ms per pass, instead of
    // sleeping, so timers and web engine frames keep running.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // As in the program itself, the web engine's sandbox is switched off when running as root.
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // Qt WebEngine needs this attribute, and it must be set before the QApplication is made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    // The dark palette adds "-dark" to every output name.
    const askwell::ColorScheme scheme = askwell::DetectColorScheme();
    askwell::ApplyColorScheme(scheme);
    const QString suffix =
        scheme == askwell::ColorScheme::Dark ? QStringLiteral("-dark.png") : QStringLiteral(".png");
    const QString outputFolder = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir temp;
    if (!temp.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    // The window gets empty program and per-user folders inside the temporary folder, removed when
    // temp goes out of scope, so no real settings are read or changed.
    const std::filesystem::path root = askwell::Utf8ToPath(temp.path().toStdString());
    std::filesystem::create_directories(root / "bin");
    std::filesystem::create_directories(root / "config");
    askwell::WriteFileAtomic(root / "bin" / "askwell", "");

    askwell::AppEnvironment environment;
    environment.executablePath = root / "bin" / "askwell";
    environment.perUserBase = root / "config";
    environment.createHtmlView = true;
    // Opening links and restarting do nothing here.
    environment.openUrl = [](const QUrl&) {};
    environment.restart = [] {};

    QApplication::setWindowIcon(askwell::ApplicationIcon());
    askwell::TAppForm window(environment);
    window.show();

    int result = 0;
    // The grabs start 300 ms into the event loop, after the window's first paint.
    QTimer::singleShot(300, &window, [&] {
        if (!SaveGrab(window, outputFolder + "/main_window" + suffix)) {
            result = 1;
        }
        window.Settings1Click();
        if (!SaveGrab(window, outputFolder + "/api_settings" + suffix)) {
            result = 1;
        }
        window.Settings1Click();
        window.resize(1000, 860);
        // The answer view is made after the window, so this waits in 50 ms steps until WebBrowser1
        // exists, with no time limit.
        while (window.WebBrowser1 == nullptr) {
            Wait(50);
        }
        bool loaded = false;
        // Connected before the answer is shown, so a load that finishes during ChatMemoGoster is
        // still seen.
        QObject::connect(window.WebBrowser1, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
        window.ChatMemoGoster(QString::fromUtf8(kSampleAnswer));
        // At most 200 waits of 50 ms, about 10 s, for the load; then 1.5 s more, since the engine
        // paints frames after loading.
        for (int i = 0; i < 200 && !loaded; ++i) {
            Wait(50);
        }
        Wait(1500);
        if (!SaveGrab(window, outputFolder + "/answer_html" + suffix)) {
            result = 1;
        }
        window.ViewasMarkdown1Click();
        if (!SaveGrab(window, outputFolder + "/answer_text" + suffix)) {
            result = 1;
        }
        // This ends exec, and main returns result, which is 1 if any grab failed.
        QApplication::exit(result);
    });
    QApplication::exec();
    return result;
}
