/*
 * Runs work modally on the UI thread. Run wraps the function for RunErased, which starts a
 * WorkerCall and gives Hold a `done` posted back to this object's thread; HoldUntil uses Hold for
 * waits without a worker. Hold installs this object as an application-wide event filter, shows the
 * busy cursor, the Stop button and the ticking elapsed time, and spins a nested event loop until
 * `done`. Meanwhile eventFilter swallows user input except on the Stop button, allowed scrolling
 * and Esc, and m_cancel holds what Esc, Stop and a close call.
 */
#include "ui/runtime/request_runner.h"

#include "platform/worker_call.h"
#include "ui/desktop/icons.h"
#include "ui/qt_text.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <optional>

namespace askwell {

namespace {

// About twenty panel refreshes a second.
constexpr int kElapsedRefreshMs = 50;

// Input that would let the user act on the window while a request is out.
bool IsUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
    case QEvent::NativeGesture:
        return true;
    default:
        return false;
    }
}

bool IsMouseInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return true;
    default:
        return false;
    }
}

// Seconds to the millisecond in the locale's way, without grouping ("1234.567").
QString SecondsText(double seconds) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Rounds to three decimals with the locale's separator: 1.2345 gives "1.235" in English and
    // "1,235" in German.
    return locale.toString(seconds, 'f', 3);
}

} // namespace

QString ElapsedTimeText(double seconds) {
    return "Elapsed Time: " + SecondsText(seconds) + " sec";
}

QString FirstPieceText(double seconds) {
    return Tr("First piece after %1 sec").arg(SecondsText(seconds));
}

RequestRunner::RequestRunner(QWidget* window, QWidget* stopButtonHost, QLabel* elapsedPanel, QObject* parent)
    : QObject(parent), m_window(window), m_stopButtonHost(stopButtonHost), m_elapsedPanel(elapsedPanel) {
    if (m_stopButtonHost) {
        m_stopButton = new QToolButton(m_stopButtonHost);
        m_stopButton->setObjectName("ButtonStopRequest");
        m_stopButton->setText("Stop");
        m_stopButton->setToolTip("Stop the request (Esc)");
        m_stopButton->setIcon(AppIcon("stop"));
        m_stopButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_stopButton->setFocusPolicy(Qt::NoFocus);
        // A status bar keeps the button as a permanent widget at its right end; any other host
        // only parents it, and ShowStopButton places it.
        if (auto* statusBar = qobject_cast<QStatusBar*>(m_stopButtonHost.data()))
            statusBar->addPermanentWidget(m_stopButton);
        m_stopButton->hide();
        connect(m_stopButton, &QToolButton::clicked, this, &RequestRunner::Cancel);
    }
}

void RequestRunner::ShowStopButton() {
    if (!m_stopButton)
        return;
    // Placed at each show, since the host may have been resized. Example: contents 0..199 wide,
    // hint 60: x = 199 + 1 - 60 = 140, covering 140..199.
    if (!qobject_cast<QStatusBar*>(m_stopButtonHost.data()) && m_stopButtonHost) {
        // Over the host's right end, at its height.
        const QRect host = m_stopButtonHost->contentsRect();
        const int width = std::min(m_stopButton->sizeHint().width(), host.width());
        m_stopButton->setGeometry(host.right() + 1 - width, host.top(), width, host.height());
        m_stopButton->raise();
    }
    m_stopButton->show();
}

RequestRunner::~RequestRunner() {
    // Run's frame owns the worker and joins it; a runner is never destroyed under a running Run.
    Cancel();
}

QToolButton* RequestRunner::StopButton() const {
    return m_stopButton.data();
}

void RequestRunner::Cancel() {
    // m_cancel is set only while a hold lasts.
    if (m_cancel)
        m_cancel();
}

bool RequestRunner::IsStopButtonEvent(QObject* watched) const {
    return m_stopButton && watched->isWidgetType() &&
           (watched == m_stopButton || m_stopButton->isAncestorOf(static_cast<QWidget*>(watched)));
}

bool RequestRunner::eventFilter(QObject* watched, QEvent* event) {
    // Outside a hold every event passes.
    if (!m_running)
        return false;
    const QEvent::Type type = event->type();
    // The close is refused now and redone by Hold once the loop has ended.
    if (type == QEvent::Close && watched == m_window) {
        // The window closes once the function has seen the cancel flag and returned.
        m_closeRequested = true;
        Cancel();
        event->ignore();
        return true;
    }
    if (!IsUserInput(type))
        return false;
    // Shortcuts reach actions, which are not widgets; other input is stopped at the widget so the
    // window system's delivery to the top-level window still works for the Stop button.
    if (type != QEvent::Shortcut && !watched->isWidgetType())
        return false;
    // Only mouse input passes on the Stop button; keys there are still swallowed.
    if (IsMouseInput(type) && IsStopButtonEvent(watched))
        return false;
    if (IsScrollEvent(watched, event))
        return false;
    // Esc cancels, but the key itself is still swallowed.
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        Cancel();
    // An accepted shortcut override keeps the key from triggering a shortcut.
    if (type == QEvent::ShortcutOverride)
        event->accept();
    return true;
}

void RequestRunner::AllowScrollingIn(QWidget* area) {
    m_scrollArea = area;
}

bool RequestRunner::IsScrollEvent(QObject* watched, QEvent* event) {
    if (!m_scrollArea || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget != m_scrollArea && !m_scrollArea->isAncestorOf(widget))
        return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::Wheel) {
        // Ctrl + wheel would change the font size or the zoom.
        return !(static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier);
    }
    if (!IsMouseInput(type))
        return false;
    // While a scroll bar drag lasts, only the grabbing widget's mouse input passes, until its
    // release.
    if (m_scrollGrab) {
        if (widget != m_scrollGrab)
            return false;
        if (type == QEvent::MouseButtonRelease)
            m_scrollGrab = nullptr;
        return true;
    }
    bool onScrollBar = false;
    for (QWidget* at = widget; at && at != m_scrollArea && !onScrollBar; at = at->parentWidget())
        onScrollBar = qobject_cast<QScrollBar*>(at) != nullptr;
    bool inScrollArea = false;
    for (QWidget* at = widget; at && at != m_scrollArea && !inScrollArea; at = at->parentWidget())
        inScrollArea = qobject_cast<QAbstractScrollArea*>(at) != nullptr;
    // Only when no real QScrollBar and no QAbstractScrollArea lies between the widget and the area
    // is the edge guessed; a press inside a widget scroll area but off its bar is blocked.
    if (!onScrollBar && !inScrollArea) {
        // A view that draws its own scroll bars (the rendered page): its right and bottom edges.
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        // Example: a 14 px extent gives 16; in a 400×300 view, x from 384 or y from 284 counts as
        // the scroll bar.
        const int extent = widget->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, widget) + 2;
        onScrollBar = at.x() >= widget->width() - extent || at.y() >= widget->height() - extent;
    }
    if (!onScrollBar)
        return false;
    // Grabbing on the press keeps the drag's moves and release passing even when the pointer
    // leaves the edge.
    if (type == QEvent::MouseButtonPress)
        m_scrollGrab = widget;
    return true;
}

RequestRunner::Outcome RequestRunner::RunErased(std::function<void(const std::atomic<bool>&)> work) {
    std::optional<WorkerCall> call;
    Outcome outcome = Hold(
        [&](const std::function<void()>& done) {
            // The finish callback runs on the worker thread; the queued call brings `done` to this
            // object's thread.
            call.emplace(std::move(work),
                         [this, done] { QMetaObject::invokeMethod(this, done, Qt::QueuedConnection); });
        },
        [&call] {
            if (call)
                call->Cancel();
        });
    // No call means Hold did not start, so begin never ran.
    if (!call)
        return outcome;
    // Not finished: the application is quitting and no event loop runs again; the request stops at
    // once, as it does on Esc.
    if (!outcome.finished)
        call->Cancel();
    try {
        // Whatever Join throws is kept in outcome.error for Run to rethrow on this thread.
        call->Join();
    } catch (...) {
        outcome.error = std::current_exception();
    }
    // True after any cancel request, from Esc, Stop, a close or the quit path above.
    outcome.cancelled = call->CancelRequested();
    return outcome;
}

bool RequestRunner::HoldUntil(const std::function<void(const std::function<void()>& done)>& begin,
                              bool cancellable) {
    std::function<void()> finish;
    bool cancelled = false;
    const Outcome outcome = Hold(
        [&](const std::function<void()>& done) {
            finish = done;
            begin(done);
        },
        [&] {
            // A non-cancellable hold ignores Esc and Stop; `cancelled` is set before finish so a
            // cut-short wait reads as false.
            if (cancellable && finish) {
                cancelled = true;
                finish();
            }
        });
    // Example: `done` called normally gives true; Esc on a cancellable wait sets finished too, but
    // cancelled makes it false.
    return outcome.finished && !cancelled && !outcome.closeRequested;
}

RequestRunner::Outcome
RequestRunner::Hold(const std::function<void(const std::function<void()>& done)>& begin,
                    std::function<void()> cancel) {
    Outcome outcome;
    // A hold already running refuses a second one with started false.
    if (m_running)
        return outcome;
    outcome.started = true;
    m_running = true;
    m_closeRequested = false;
    emit RunningChanged(true);

    const QString previousPanelText = m_elapsedPanel ? m_elapsedPanel->text() : QString();
    QElapsedTimer clock;
    clock.start();
    // seconds reads clock by reference, and the ticker's lambda reads seconds by reference; both
    // live in this frame until Hold returns.
    const auto seconds = [&clock] { return static_cast<double>(clock.nsecsElapsed()) / 1e9; };
    QTimer ticker;
    if (m_elapsedPanel) {
        ticker.setInterval(kElapsedRefreshMs);
        QObject::connect(&ticker, &QTimer::timeout, [this, &seconds] {
            if (m_elapsedPanel)
                m_elapsedPanel->setText(ElapsedTimeText(seconds()));
        });
        m_elapsedPanel->setText(ElapsedTimeText(0));
        ticker.start();
    }
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ShowStopButton();

    // `done` may come after the hold has ended (a cancelled wait whose answer comes late), and even
    // before the loop runs.
    struct Wait {
        bool done = false;
        QPointer<QEventLoop> loop;
    };
    QEventLoop loop;
    // Shared so a `done` arriving after Hold returned still finds the Wait; its loop pointer is
    // cleared below, so it quits nothing.
    auto wait = std::make_shared<Wait>();
    wait->loop = &loop;
    m_cancel = std::move(cancel);
    begin([wait] {
        wait->done = true;
        if (wait->loop)
            wait->loop->quit();
    });
    // `done` may already have come inside begin; exec would then wait for a quit that was lost.
    if (!wait->done)
        loop.exec();
    wait->loop = nullptr;
    m_cancel = nullptr;
    // False only when the loop ended without `done`, as when the application quits.
    outcome.finished = wait->done;

    outcome.elapsedSeconds = seconds();
    outcome.closeRequested = m_closeRequested;

    ticker.stop();
    if (m_stopButton)
        m_stopButton->hide();
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
    if (m_elapsedPanel)
        m_elapsedPanel->setText(previousPanelText);
    // Scrolling stays allowed for one hold only.
    m_scrollArea = nullptr;
    m_scrollGrab = nullptr;
    m_running = false;
    emit RunningChanged(false);
    if (m_closeRequested && m_window)
        QTimer::singleShot(0, m_window, [window = m_window] { window->close(); });
    return outcome;
}

} // namespace askwell
