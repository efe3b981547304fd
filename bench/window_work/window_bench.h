#pragma once

// The window's benchmarks' shared frame: the real window in temporary folders talking to a TLS fake
// provider, boxes printed instead of shown, and probes of paints and waits.
#include "config/model_store.h"
#include "platform/file_util.h"
#include "requests/chat_request.h"
#include "support/fake_server.h"
#include "ui/dialogs/dialogs.h"
#include "ui/runtime/request_runner.h"
#include "ui/window/main_window.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace askwell::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A part of the window by objectName; the window keeps its controls to itself.
template <typename T> T* Part(const QObject& window, const char* name) {
    return window.findChild<T*>(name);
}

constexpr size_t kMegabyte = 1 << 20;

inline double Ms(Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

inline std::string ChatAnswerJson(const std::string& content) {
    return "{\"id\":\"chatcmpl-1\",\"object\":\"chat.completion\",\"model\":\"gpt-5.5\",\"choices\":[{"
           "\"index\":0,"
           "\"message\":{\"role\":\"assistant\",\"content\":\"" +
           JsonEscape(content) +
           "\"},\"finish_reason\":\"stop\"}],\"usage\":{\"prompt_tokens\":12,\"completion_tokens\":34,"
           "\"total_tokens\":46}}";
}

// Boxes would block an unattended run: they are printed instead and answered as cancelled.
class PrintingDialogs : public Dialogs {
public:
    PrintingDialogs() { SetCurrentDialogs(this); }
    ~PrintingDialogs() override { SetCurrentDialogs(nullptr); }
    PrintingDialogs(const PrintingDialogs&) = delete;
    PrintingDialogs& operator=(const PrintingDialogs&) = delete;

    DialogButton ShowMessage(QWidget*, const QString& text, MessageType, DialogButtons, const QString& title,
                             const QStringList&) override {
        std::fprintf(stderr, "box: %s: %s\n", qPrintable(title), qPrintable(text.left(300)));
        return DialogButton::None;
    }
    QString OpenFile(QWidget*, const FileDialogOptions&) override { return {}; }
    QString SaveFile(QWidget*, const FileDialogOptions&) override { return {}; }
    QString PickFolder(QWidget*, const FolderDialogOptions&) override { return {}; }
    void ShowFind(QWidget*, const QString&, FindHandler) override {}
    void CloseFind() override {}
    bool IsFindOpen() const override { return false; }
    void Beep() override {}
};

// The window in temporary folders (executable folder = data folder), talking to a TLS fake provider.
class Sandbox {
public:
    explicit Sandbox(const test::FakeServer& server) : Sandbox(server.Origin(), server.CaFile()) {}
    // A provider served from elsewhere (another process): its origin and the CA file it trusts.
    Sandbox(std::string origin, fs::path caFile) : m_origin(std::move(origin)), m_caFile(std::move(caFile)) {
        fs::create_directories(Bin());
        fs::create_directories(m_temp / "config");
        fs::create_directories(Logs());
        WriteFileAtomic(Bin() / "askwell", "");
    }
    ~Sandbox() { m_window.reset(); }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    fs::path Bin() const { return m_temp / "bin"; }
    fs::path Logs() const { return m_temp / "logs"; }
    fs::path TodaysLog() const {
        return Logs() / (QDate::currentDate().toString("yyyy-MM-dd").toStdString() + ".txt");
    }

    TModelConfig Config(const std::string& name) const {
        TModelConfig config = NewModelConfig();
        config.Name = name;
        config.APIURL = m_origin + "/v1/chat/completions";
        config.APIKey = "sk-proj-" + std::string(40, 'k');
        config.Model = "gpt-5.5";
        return config;
    }

    // Writes the settings and `count` configurations (the first selected) and shows the window.
    TAppForm& Start(std::vector<std::string> settings, size_t count = 1, bool htmlView = false) {
        std::vector<TModelConfig> configs;
        for (size_t i = 0; i < count; ++i)
            configs.push_back(Config("Model " + std::to_string(i + 1)));
        WriteFileAtomic(Bin() / "models.json", RenderModelsFile(configs));
        settings.push_back("LastModel=" + configs[count / 2].Name);
        std::string text = std::string(kUtf8Bom) + "[Settings]\r\n";
        for (const std::string& line : settings)
            text += line + "\r\n";
        WriteFileAtomic(Bin() / "settings.ini", text + "\r\n");

        AppEnvironment environment;
        environment.executablePath = Bin() / "askwell";
        environment.perUserBase = m_temp / "config";
        environment.hosts = ServiceHosts{};
        environment.caFile = PathToUtf8(m_caFile);
        environment.createHtmlView = htmlView;
        environment.openUrl = [](const QUrl&) {};
        environment.restart = [] {};
        environment.quit = [] {};
        m_window = std::make_unique<TAppForm>(environment);
        m_window->resize(1200, 800);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            std::fprintf(stderr, "the window was not exposed\n");
        return *m_window;
    }

    // One SEND of `prompt`; the milliseconds Button3Click took.
    double Send(const QString& prompt = "Hello") {
        Part<QPlainTextEdit>(*m_window, "Memo1")->setPlainText(prompt);
        const Clock::time_point start = Clock::now();
        m_window->Button3Click();
        return Ms(Clock::now() - start);
    }

private:
    std::string m_origin;
    fs::path m_caFile;
    test::TempDir m_temp;
    std::unique_ptr<TAppForm> m_window;
};

inline void PrintLoad(const char* when) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// Waits until `done` holds or the time runs out, handling events; false on time-out.
template <typename Done> bool WaitFor(Done done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Notes the first paint of the view (or anything inside it) after it is armed.
class ViewPaintWatch : public QObject {
public:
    explicit ViewPaintWatch(QWidget* view) : m_view(view) {}
    void Arm() {
        m_armed = true;
        m_painted = false;
    }
    bool Painted() const { return m_painted; }
    Clock::time_point PaintedAt() const { return m_paintedAt; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_armed && event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget == m_view || m_view->isAncestorOf(widget)) {
                m_painted = true;
                m_armed = false;
                m_paintedAt = Clock::now();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_view;
    bool m_armed = false;
    bool m_painted = false;
    Clock::time_point m_paintedAt;
};

// A 20 ms timer asks a visible label for a repaint; each paint that answers is timed from the moment
// the tick was due, so a window thread busy elsewhere (the timer late) counts as well as a slow paint.
class RepaintProbe : public QObject {
public:
    RepaintProbe(QWidget* target, TAppForm& form) : m_target(target), m_form(form) {
        m_target->installEventFilter(this);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const Clock::time_point now = Clock::now();
            // The first tick not answered yet was due one interval after the last answered one.
            if (!m_pending) {
                m_pending = true;
                m_dueAt = std::min(now, m_answeredAt + std::chrono::milliseconds(kTickMs));
            }
            m_target->update();
        });
        m_answeredAt = Clock::now();
        m_timer.start();
    }
    ~RepaintProbe() override { m_target->removeEventFilter(this); }
    RepaintProbe(const RepaintProbe&) = delete;
    RepaintProbe& operator=(const RepaintProbe&) = delete;

    const std::vector<double>& DuringRequest() const { return m_duringRequest; }
    const std::vector<double>& All() const { return m_all; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_target && event->type() == QEvent::Paint && m_pending) {
            m_pending = false;
            m_answeredAt = Clock::now();
            const double ms = Ms(m_answeredAt - m_dueAt);
            m_all.push_back(ms);
            if (m_form.Runner() && m_form.Runner()->IsRunning())
                m_duringRequest.push_back(ms);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int kTickMs = 20;
    QWidget* m_target;
    TAppForm& m_form;
    QTimer m_timer;
    bool m_pending = false;
    Clock::time_point m_dueAt;
    Clock::time_point m_answeredAt;
    std::vector<double> m_duringRequest;
    std::vector<double> m_all;
};

// Streamed answers in the window: a piece's way from the socket to the text view's paint, the window
// thread's time for a streamed answer against the same answer whole, and repaints during a stream
// (measure_stream.cpp).
void MeasureStream(int runs);

} // namespace askwell::bench
