/*
 * Drives RequestRunner against a small real window with a button, a line edit and a status bar
 * whose panel reads "before" while idle. Most tests schedule an action with During so that it
 * fires while Run is still busy. Meanwhile the worker blocks in WaitForCancel. The test then
 * checks what the action saw inside the run and what was restored after it. The fixture's counters
 * and the panel text are the shared state these checks read, and each test builds a fresh fixture.
 */
#include "ui/runtime/request_runner.h"

#include "platform/error.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace askwell {
namespace {

using namespace std::chrono_literals;

// What a request does while waiting on the network: returns 1 once cancelled, 0 if nobody ever
// cancels (a generous bound so a broken cancel fails instead of hanging).
int WaitForCancel(const std::atomic<bool>& cancel) {
    // Polls every 5 ms; if no cancel arrives within 30 s it returns 0, which the tests'
    // expectations of 1 then report.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!cancel) {
        if (std::chrono::steady_clock::now() > deadline)
            return 0;
        std::this_thread::sleep_for(5ms);
    }
    return 1;
}

// Spins the Qt event loop in slices of up to 10 ms until the condition holds, returning false
// after 10 s, for effects that are posted rather than immediate.
bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs `action` inside the run's nested event loop.
void During(int delayMs, std::function<void()> action) {
    QTimer::singleShot(delayMs, std::move(action));
}

class RequestRunnerTest : public ::testing::Test {
protected:
    // The runner is built after the window, status bar and panel it is given; the panel's "before"
    // text is the value a run must put back.
    RequestRunnerTest()
        : m_button(new QPushButton("Press", &m_window)), m_edit(new QLineEdit(&m_window)),
          m_statusBar(new QStatusBar(&m_window)), m_panel(new QLabel("before", m_statusBar)),
          m_runner(&m_window, m_statusBar, m_panel) {
        auto* layout = new QVBoxLayout(&m_window);
        m_statusBar->addWidget(m_panel);
        layout->addWidget(m_button);
        layout->addWidget(m_edit);
        layout->addWidget(m_statusBar);
        // Counts only clicks that reach the button, so input swallowed during a run leaves it
        // unchanged.
        QObject::connect(m_button, &QPushButton::clicked, [this] { ++m_clicks; });
        m_window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    // Declared in the order they are built: the runner needs the status bar and its panel.
    QWidget m_window;
    QPushButton* m_button;
    QLineEdit* m_edit;
    QStatusBar* m_statusBar;
    QLabel* m_panel;
    RequestRunner m_runner;
    int m_clicks = 0;
};

TEST_F(RequestRunnerTest, ReturnsTheWorkersValueOnTheCallersThread) {
    const auto callerThread = std::this_thread::get_id();
    std::thread::id workerThread;
    // The explicit template argument turns the worker's string literal into std::string; the
    // second call lets Run deduce int.
    auto explicitType = m_runner.Run<std::string>([&](const std::atomic<bool>&) {
        workerThread = std::this_thread::get_id();
        return "answer";
    });
    EXPECT_TRUE(explicitType.started);
    EXPECT_FALSE(explicitType.cancelled);
    EXPECT_FALSE(explicitType.closeRequested);
    ASSERT_TRUE(explicitType.value.has_value());
    EXPECT_EQ(*explicitType.value, "answer");
    // The function ran on another thread, yet its value came back to the caller.
    EXPECT_NE(workerThread, callerThread);
    EXPECT_GE(explicitType.elapsedSeconds, 0.0);

    auto deduced = m_runner.Run([](const std::atomic<bool>&) { return 42; });
    ASSERT_TRUE(deduced.value.has_value());
    EXPECT_EQ(*deduced.value, 42);
    EXPECT_FALSE(m_runner.IsRunning());
}

TEST_F(RequestRunnerTest, SwallowsInputToTheWindowOnlyDuringARun) {
    int clicksDuring = -1;
    QString textDuring;
    During(0, [&] {
        QTest::mouseClick(m_button, Qt::LeftButton);
        QTest::keyClicks(m_edit, "abc");
        // Sampled inside the run and before Cancel, so they show whether the click and keys
        // reached the widgets.
        clicksDuring = m_clicks;
        textDuring = m_edit->text();
        m_runner.Cancel();
    });
    const auto result = m_runner.Run(WaitForCancel);
    EXPECT_EQ(clicksDuring, 0);
    EXPECT_EQ(textDuring, "");
    EXPECT_EQ(*result.value, 1);

    // The same input gets through once the run is over.
    QTest::mouseClick(m_button, Qt::LeftButton);
    QTest::keyClicks(m_edit, "abc");
    // One click and "abc" after the run show the earlier input was dropped, not held back and
    // delivered later.
    EXPECT_EQ(m_clicks, 1);
    EXPECT_EQ(m_edit->text(), "abc");
}

TEST_F(RequestRunnerTest, BlocksShortcutsDuringARun) {
    int triggered = 0;
    auto* action = new QAction("Act", &m_window);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    m_window.addAction(action);
    QObject::connect(action, &QAction::triggered, [&] { ++triggered; });
    // A window shortcut fires only in the active window, so without this the check after the run
    // could not pass.
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window));
    m_edit->setFocus();

    int triggeredDuring = -1;
    During(0, [&] {
        QTest::keyClick(m_edit, Qt::Key_K, Qt::ControlModifier);
        triggeredDuring = triggered;
        m_runner.Cancel();
    });
    m_runner.Run(WaitForCancel);
    EXPECT_EQ(triggeredDuring, 0);

    QTest::keyClick(m_edit, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(triggered, 1);
}

TEST_F(RequestRunnerTest, EscapeCancels) {
    // Esc goes to the edit, not to the runner, and cancels the run without asking for a close.
    During(0, [&] { QTest::keyClick(m_edit, Qt::Key_Escape); });
    const auto result = m_runner.Run(WaitForCancel);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(*result.value, 1);
    EXPECT_FALSE(result.closeRequested);
}

TEST_F(RequestRunnerTest, StopButtonShowsDuringARunAndCancels) {
    ASSERT_NE(m_runner.StopButton(), nullptr);
    EXPECT_EQ(m_runner.StopButton()->objectName(), "ButtonStopRequest");
    EXPECT_FALSE(m_runner.StopButton()->isVisible());
    bool visibleDuring = false;
    During(0, [&] {
        visibleDuring = m_runner.StopButton()->isVisible();
        QTest::mouseClick(m_runner.StopButton(), Qt::LeftButton);
    });
    const auto result = m_runner.Run(WaitForCancel);
    EXPECT_TRUE(visibleDuring);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(*result.value, 1);
    EXPECT_FALSE(m_runner.StopButton()->isVisible());
}

TEST_F(RequestRunnerTest, ShowsElapsedTimeAndBusyPointerThenRestoresThem) {
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    QString panelDuring;
    Qt::CursorShape cursorDuring = Qt::ArrowCursor;
    // The 200 ms delay lets the elapsed text move past its starting "0.000" before it is sampled.
    During(200, [&] {
        panelDuring = m_panel->text();
        if (const QCursor* cursor = QApplication::overrideCursor())
            cursorDuring = cursor->shape();
        m_runner.Cancel();
    });
    m_runner.Run(WaitForCancel);
    // Either decimal separator is accepted because the text follows the default locale, e.g.
    // "Elapsed Time: 0,201 sec" under German.
    const QRegularExpression elapsed(R"(^Elapsed Time: \d+[.,]\d{3} sec$)");
    EXPECT_TRUE(elapsed.match(panelDuring).hasMatch()) << panelDuring.toStdString();
    EXPECT_NE(panelDuring, "Elapsed Time: 0.000 sec"); // the text is live, not just the start value
    EXPECT_EQ(cursorDuring, Qt::WaitCursor);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(m_panel->text(), "before");
}

TEST(ElapsedTimeTextTest, ThreeDecimalsWithTheLocalesSeparatorAndNoGrouping) {
    struct Case {
        QLocale::Language language;
        double seconds;
        const char* expected;
    };
    // Pins three decimals, the locale's separator and no grouping: 1234.5 under German gives
    // "1234,500", not "1.234,500".
    const Case cases[] = {
        {QLocale::C, 0.0, "Elapsed Time: 0.000 sec"},
        {QLocale::C, 2.5, "Elapsed Time: 2.500 sec"},
        {QLocale::German, 12.25, "Elapsed Time: 12,250 sec"},
        {QLocale::German, 1234.5, "Elapsed Time: 1234,500 sec"},
        {QLocale::English, 1234.5, "Elapsed Time: 1234.500 sec"},
    };
    // The default locale is process-wide, so it is saved and set back; EXPECT failures do not
    // return early, so the reset always runs.
    const QLocale saved;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        QLocale::setDefault(QLocale(c.language));
        EXPECT_EQ(ElapsedTimeText(c.seconds), c.expected);
    }
    QLocale::setDefault(saved);
}

TEST_F(RequestRunnerTest, RefusesASecondRunWhileOneIsRunning) {
    bool innerStarted = true;
    bool innerRan = false;
    During(0, [&] {
        const auto inner = m_runner.Run([&](const std::atomic<bool>&) {
            innerRan = true;
            return 7;
        });
        // Either flag counts as started, so the refused inner run must report neither started nor
        // a value.
        innerStarted = inner.started || inner.value.has_value();
        m_runner.Cancel();
    });
    const auto outer = m_runner.Run(WaitForCancel);
    EXPECT_FALSE(innerStarted);
    EXPECT_FALSE(innerRan);
    EXPECT_TRUE(outer.started);
    EXPECT_EQ(*outer.value, 1);
}

TEST_F(RequestRunnerTest, ClosingTheWindowCancelsWaitsAndClosesAfterwards) {
    bool visibleAfterCloseRequest = false;
    During(0, [&] {
        // The close is requested while the worker still waits; the window staying visible shows
        // the close was held back.
        m_window.close();
        visibleAfterCloseRequest = m_window.isVisible();
    });
    const auto result = m_runner.Run(WaitForCancel);
    EXPECT_TRUE(visibleAfterCloseRequest);
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.closeRequested);
    EXPECT_EQ(*result.value, 1);
    // The caller's steps after Run still see the window; the close follows in the event loop.
    EXPECT_TRUE(m_window.isVisible());
    EXPECT_TRUE(WaitUntil([&] { return !m_window.isVisible(); }));
}

TEST_F(RequestRunnerTest, RethrowsTheFunctionsExceptionAfterRestoringTheWindow) {
    // The Error thrown in the worker comes out of Run; the checks after it show cursor, stop
    // button, panel, input and a later run all back to normal.
    EXPECT_THROW(m_runner.Run([](const std::atomic<bool>&) -> int { throw Error("disk gone"); }), Error);
    EXPECT_FALSE(m_runner.IsRunning());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(m_runner.StopButton()->isVisible());
    EXPECT_EQ(m_panel->text(), "before");
    QTest::mouseClick(m_button, Qt::LeftButton);
    EXPECT_EQ(m_clicks, 1);
    EXPECT_EQ(*m_runner.Run([](const std::atomic<bool>&) { return 3; }).value, 3);
}

// A wait without a worker: the same busy state until the answer comes on this thread, or Esc.
TEST_F(RequestRunnerTest, HoldsTheBusyStateUntilTheAnswerComesOrEscEndsIt) {
    struct Case {
        const char* name;
        int answerMs; // when the answer comes; 0: at once, inside `begin`
        bool escape;  // Esc pressed before it comes
        bool cancellable;
        bool expected;
    };
    // Answer at once, answer after 60 ms, Esc at about 10 ms before a 300 ms answer, and the same
    // Esc with cancellable false, where the answer still makes HoldUntil return true.
    for (const Case& c :
         {Case{"at once", 0, false, true, true}, Case{"later", 60, false, true, true},
          Case{"Esc first", 300, true, true, false}, Case{"Esc ignored", 300, true, false, true}}) {
        SCOPED_TRACE(c.name);
        const int clicksBefore = m_clicks;
        int clicksDuring = -1;
        bool busyDuring = false;
        // With an immediate answer the hold ends before any event loop runs, so the probe is
        // scheduled only for delayed answers.
        if (c.answerMs > 0)
            During(10, [&] {
                busyDuring = m_runner.IsRunning() && QApplication::overrideCursor() != nullptr;
                QTest::mouseClick(m_button, Qt::LeftButton);
                clicksDuring = m_clicks - clicksBefore;
                if (c.escape)
                    QTest::keyClick(m_edit, Qt::Key_Escape);
            });
        // begin receives the completion callback and may call it synchronously or later from a
        // timer.
        const bool answered = m_runner.HoldUntil(
            [&](const std::function<void()>& done) {
                if (c.answerMs == 0)
                    done();
                else
                    QTimer::singleShot(c.answerMs, done);
            },
            c.cancellable);
        EXPECT_EQ(answered, c.expected);
        EXPECT_FALSE(m_runner.IsRunning());
        if (c.answerMs > 0) {
            EXPECT_TRUE(busyDuring);
            EXPECT_EQ(clicksDuring, 0);
        }
        EXPECT_EQ(m_panel->text(), "before");
        QTest::qWait(c.answerMs > 0 ? c.answerMs + 50 : 20); // a late answer lands harmlessly
    }
}

TEST(RequestRunnerBareTest, WorksWithoutStatusBarOrPanel) {
    QWidget window;
    // With no status bar and panel there is no Stop button, and Esc sent straight to the window
    // still cancels.
    RequestRunner runner(&window, nullptr, nullptr);
    EXPECT_EQ(runner.StopButton(), nullptr);
    During(0, [&] { QTest::keyClick(&window, Qt::Key_Escape); });
    const auto result = runner.Run(WaitForCancel);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(*result.value, 1);
}

} // namespace
} // namespace askwell
