// Draws the README's pictures: a fresh window in throw-away folders, once as it starts, once with
// the API Settings panel open, once with a sample answer in each answer view, the Image and Audio
// groups, and the update popup, feedback window and about box. Writes <folder>/main_window.png,
// api_settings.png, answer_html.png, answer_text.png, history.png, image_group.png, audio_group.png,
// update_popup.png, feedback.png and about_box.png; with ASKWELL_COLOR_SCHEME=dark the same in the
// dark palette, named main_window-dark.png and so on.
#include "history/history_store.h"
#include "platform/file_util.h"
#include "ui/desktop/icons.h"
#include "ui/desktop/palette.h"
#include "ui/dialogs/about_box.h"
#include "ui/dialogs/feedback_form.h"
#include "ui/dialogs/new_version.h"
#include "ui/views/picture_view.h"
#include "ui/window/main_window.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QListWidget>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWebEngineView>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <filesystem>

#include <unistd.h>

namespace {

bool SaveGrab(QWidget& window, const QString& file) {
    QApplication::processEvents();
    const bool saved = window.grab().save(file, "PNG");
    if (!saved) {
        std::fprintf(stderr, "cannot write %s\n", file.toLocal8Bit().constData());
    }
    return saved;
}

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

// A picture standing in for a received one: a sunset over hills.
QImage SamplePicture() {
    QImage picture(1024, 1024, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 700);
    sky.setColorAt(0, QColor(40, 60, 140));
    sky.setColorAt(1, QColor(250, 160, 90));
    painter.fillRect(picture.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 220, 120));
    painter.drawEllipse(QPoint(620, 640), 120, 120);
    painter.setBrush(QColor(60, 110, 70));
    painter.drawEllipse(QPoint(250, 1050), 650, 380);
    painter.setBrush(QColor(40, 85, 55));
    painter.drawEllipse(QPoint(900, 1100), 600, 380);
    return picture;
}

// Lets the web engine draw: it paints some frames after the load has finished.
void Wait(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// A few kept conversations for the History page's picture, one of them with a long first line.
void KeepSampleHistory(const std::filesystem::path& file) {
    askwell::HistoryOpenResult opened = askwell::HistoryStore::Open(file);
    if (!opened.store)
        return;
    const char* prompts[] = {
        "Plan a three-day trip to Lisbon with a day in Sintra",
        "Sorting in C++: which algorithm keeps equal elements in their order, and what does it cost?",
        "Write a limerick about a cat who learns to code",
        "Summarise the spring survey's results for the team meeting on Thursday morning, in five points",
    };
    const char* configurations[] = {"OpenAI", "Local Ollama", "Anthropic", "OpenAI"};
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < 4; ++i) {
        askwell::HistoryExchange exchange;
        exchange.timeMs = now - (4 - i) * 3'600'000;
        exchange.configuration = configurations[i];
        exchange.model = "model";
        exchange.prompt = prompts[i];
        exchange.answer = i == 1 ? kSampleAnswer : "An answer.";
        opened.store->Record(exchange, {});
    }
}

} // namespace

int main(int argc, char* argv[]) {
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    // The override variable picks the scheme of each set of pictures; the desktop's own is no concern here.
    const askwell::ColorScheme scheme =
        askwell::ResolveColorScheme(askwell::ColorSchemeFromEnvironment(), askwell::ColorScheme::Unknown);
    askwell::ApplyColorScheme(scheme);
    const QString suffix =
        scheme == askwell::ColorScheme::Dark ? QStringLiteral("-dark.png") : QStringLiteral(".png");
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
    environment.createHtmlView = true;
    environment.openUrl = [](const QUrl&) {};
    environment.restart = [] {};

    QApplication::setWindowIcon(askwell::ApplicationIcon());
    KeepSampleHistory(root / "bin" / "history.db");
    askwell::TAppForm window(environment);
    window.show();

    int result = 0;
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
        QWebEngineView* view = nullptr;
        while ((view = window.findChild<QWebEngineView*>("WebBrowser1")) == nullptr) {
            Wait(50);
        }
        bool loaded = false;
        QObject::connect(view, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
        window.ChatMemoGoster(QString::fromUtf8(kSampleAnswer));
        for (int i = 0; i < 200 && !loaded; ++i) {
            Wait(50);
        }
        Wait(1500);
        if (!SaveGrab(window, outputFolder + "/answer_html" + suffix)) {
            result = 1;
        }
        window.findChild<QAction*>("ViewasMarkdown1")->trigger();
        if (!SaveGrab(window, outputFolder + "/answer_text" + suffix)) {
            result = 1;
        }

        window.findChild<QAction*>("ViewasMarkdown1")->trigger();
        auto* pages = window.findChild<QTabWidget*>("PageControl2");
        pages->setCurrentWidget(window.findChild<QWidget*>("TabSheetHistory"));
        auto* history = window.findChild<QListWidget*>("HistoryList");
        Wait(300);
        if (history && history->count() > 2)
            history->setCurrentRow(2);
        Wait(1500);
        if (!SaveGrab(window, outputFolder + "/history" + suffix)) {
            result = 1;
        }
        pages->setCurrentIndex(0);

        window.Button2Click();
        window.findChild<askwell::PictureView*>("Image1")->SetPicture(SamplePicture());
        window.findChild<QPushButton*>("Button6")->setVisible(true);
        if (!SaveGrab(window, outputFolder + "/image_group" + suffix)) {
            result = 1;
        }
        window.Button13Click();
        window.findChild<QPlainTextEdit*>("Memo6")->setPlainText(
            "Good morning, everyone. Today we look at the results of the spring survey "
            "and decide which of the three proposals goes ahead.");
        window.findChild<QPushButton*>("Button16")->setVisible(true);
        if (!SaveGrab(window, outputFolder + "/audio_group" + suffix)) {
            result = 1;
        }

        auto* popup = new askwell::TNewVer(&window, window.Identity().productName, "5.4",
                                           "https://askwell.example/download", [](const QUrl&) {},
                                           {.closeIntervalMs = 60000});
        Wait(600);
        if (!SaveGrab(*popup, outputFolder + "/update_popup" + suffix)) {
            result = 1;
        }
        popup->close();

        askwell::FeedbackFormSetup setup;
        setup.identity = window.Identity();
        askwell::TFeedbackForm feedback(setup, &window);
        feedback.show();
        feedback.Memo1->setPlainText("The Markdown view is lovely. Could the picture pages remember the "
                                     "last size I chose?");
        feedback.Image1MouseDown(Qt::LeftButton);
        Wait(300);
        if (!SaveGrab(feedback, outputFolder + "/feedback" + suffix)) {
            result = 1;
        }
        feedback.close();

        askwell::TAboutBox about(askwell::MakeAboutBoxEnvironment(environment, window.Identity()), &window);
        about.show();
        Wait(2500);
        if (!SaveGrab(about, outputFolder + "/about_box" + suffix)) {
            result = 1;
        }
        about.close();
        QApplication::exit(result);
    });
    QApplication::exec();
    return result;
}
