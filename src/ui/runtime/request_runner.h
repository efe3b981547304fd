#pragma once

#include "requests/request_cancel.h" // kRequestCancelledText, the end of a cancelled run

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class QLabel;
class QToolButton;
class QWidget;

namespace askwell {

class WorkerCall;

// "Elapsed Time: 1.234 sec", with the locale's decimal separator.
QString ElapsedTimeText(double seconds);
// "First piece after 0.412 sec", translated: when a streamed answer began to arrive. The last panel
// keeps "Elapsed Time: " for every answer; this is what hovering it adds.
QString FirstPieceText(double seconds);

template <typename T> struct RunResult {
    bool started = false;        // false: another request was running and nothing ran
    bool cancelled = false;      // Esc, Stop or closing the window asked the function to stop
    bool closeRequested = false; // the window was closed during the run; it closes once control returns
                                 // to the event loop, so the caller should show nothing more
    double elapsedSeconds = 0;
    std::optional<T> value; // what the function returned; empty only when !started
};

// Runs a request function on a worker thread, modally: while it runs, the application's widgets
// receive no mouse or key input except the Stop button and Esc (which cancel), the window keeps
// painting in a nested event loop, the busy pointer shows, and `elapsedPanel` shows the live elapsed
// time. Run returns on the UI thread when the function has returned, so the caller's steps before and
// after stay in order. Timers keep firing during a run; handlers that must not overlap a request
// check IsRunning().
//
// The function receives the cancel flag and must honour it (HttpClient::SetCancelFlag, the requests'
// cancel parameters); it must not touch widgets. An exception it throws is rethrown by Run.
class RequestRunner : public QObject {
    Q_OBJECT
public:
    // `window` is the widget whose close cancels the run; `stopButtonHost` shows the Stop button while
    // a run lasts (may be null: no Stop button): a status bar at its right end, any other widget over
    // its right end, so a status panel that is empty during a request can hold it; `elapsedPanel`
    // shows the elapsed time (may be null) and gets its previous text back afterwards.
    RequestRunner(QWidget* window, QWidget* stopButtonHost, QLabel* elapsedPanel, QObject* parent = nullptr);
    ~RequestRunner() override;
    RequestRunner(const RequestRunner&) = delete;
    RequestRunner& operator=(const RequestRunner&) = delete;

    // `fn` is callable as T(const std::atomic<bool>& cancel). T may be given or deduced.
    template <typename T = void, typename Fn> auto Run(Fn&& fn) {
        using Returned = std::invoke_result_t<Fn&, const std::atomic<bool>&>;
        using Value = std::conditional_t<std::is_void_v<T>, Returned, T>;
        static_assert(!std::is_void_v<Value>, "the request function must return its result");
        RunResult<Value> result;
        std::optional<Value> value;
        const Outcome outcome =
            RunErased([&](const std::atomic<bool>& cancel) { value.emplace(fn(cancel)); });
        result.started = outcome.started;
        result.cancelled = outcome.cancelled;
        result.closeRequested = outcome.closeRequested;
        result.elapsedSeconds = outcome.elapsedSeconds;
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        result.value = std::move(value);
        return result;
    }

    // Holds the same busy state without a worker until what `begin` starts has answered: `begin` is
    // called at once with `done`, to be called on this thread when the awaited answer came (a keyring
    // reply, a signal). `cancellable`: Esc and Stop end the wait early. False when the wait ended
    // without `done`, another run was going on, or the window is closing.
    bool HoldUntil(const std::function<void(const std::function<void()>& done)>& begin, bool cancellable);

    bool IsRunning() const { return m_running; }
    // Asks the running function to stop, as Esc and Stop do; no effect when idle.
    void Cancel();

    // The Stop button (object name "ButtonStopRequest"); hidden while idle.
    QToolButton* StopButton() const;

    // For the next run only: the reader may scroll the views inside `area` (an answer arriving in
    // pieces) with the wheel and the scroll bars, and do nothing else there.
    void AllowScrollingIn(QWidget* area);

signals:
    // A run began (true) or ended (false): what cannot be used meanwhile shows so.
    void RunningChanged(bool running);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Outcome {
        bool started = false;
        bool finished = false; // `done` was called, not only the application quitting
        bool cancelled = false;
        bool closeRequested = false;
        double elapsedSeconds = 0;
        std::exception_ptr error;
    };
    Outcome RunErased(std::function<void(const std::atomic<bool>&)> work);
    // The busy state around what `begin` starts, until its `done`; `cancel` is what Esc, Stop and
    // closing the window ask for meanwhile.
    Outcome Hold(const std::function<void(const std::function<void()>& done)>& begin,
                 std::function<void()> cancel);
    bool IsStopButtonEvent(QObject* watched) const;
    bool IsScrollEvent(QObject* watched, QEvent* event);
    void ShowStopButton();

    // The widgets may go before the runner does (it is often the window's child).
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_stopButtonHost;
    QPointer<QLabel> m_elapsedPanel;
    QPointer<QToolButton> m_stopButton;
    QPointer<QWidget> m_scrollArea;
    QPointer<QWidget> m_scrollGrab; // a scroll bar drag going on, which gets the mouse until released
    std::function<void()> m_cancel; // what Cancel does while a run or a hold lasts
    bool m_running = false;
    bool m_closeRequested = false;
};

} // namespace askwell
