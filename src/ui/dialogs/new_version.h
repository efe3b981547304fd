#pragma once

#include <QPoint>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <string>

class QFrame;
class QLabel;
class QTimer;
class QToolButton;
class QVariantAnimation;

namespace askwell {

// How long the popup's steps take. Tests shorten or stretch them; the running program keeps these.
struct NewVerTiming {
    int showDelayMs = 1;       // from creation to showing
    int animationMs = 100;     // the grow on showing and the shrink before closing itself
    int hoverIntervalMs = 100; // how often the link's colour follows the pointer
    int closeIntervalMs = 1000;
    int closeTicks = 11; // the popup closes itself on this tick of the close timer
};

// "UPDATE AVAILABLE": a small frameless popup in the primary screen's top-right corner whose link
// opens the download address. It shows itself shortly after creation, closes itself about eleven
// seconds later, and deletes itself once closed; the window that creates it owns it until then.
class TNewVer : public QWidget {
    Q_OBJECT

public:
    // focusOwner gets the keyboard focus back once the popup is shown; openUrl opens the link's
    // address (failures are the opener's to ignore).
    TNewVer(QWidget* focusOwner, const std::string& productName, const std::string& offeredVersion,
            const std::string& downloadAddress, std::function<void(const QUrl&)> openUrl,
            NewVerTiming timing = {});

    // The address the link opens: the download address, or the maker's home page without one.
    QUrl LinkAddress() const { return m_linkAddress; }
    // Where the popup sits: 5 pixels in from the top and the right edge of the primary screen.
    static QPoint PopupPosition(const QRect& screen, const QSize& clientSize);

    // The timers' and controls' handlers, public so tests can drive them tick by tick.
    void TimerShowTimer();
    void TimerHoverTimer();
    void TimerCloseTimer();
    void LabelLinkClick();
    void ButtonCloseClick();
    // The link's look for a pointer over it or not (the hover timer's work).
    void ShowLinkHovered(bool hovered);
    bool LinkHovered() const { return m_linkHovered; }

    QFrame* Panel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* LabelTitle = nullptr;
    QLabel* LabelLink = nullptr;
    QWidget* PanelClose = nullptr;
    QToolButton* ButtonClose = nullptr;
    QTimer* TimerShow = nullptr;
    QTimer* TimerHover = nullptr;
    QTimer* TimerClose = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    // Reveals (grow) or hides (shrink) the popup from its centre over animationMs, then runs done.
    void Animate(bool grow, std::function<void()> done);
    void RevealFraction(double fraction);

    QWidget* m_focusOwner;
    std::function<void(const QUrl&)> m_openUrl;
    QUrl m_linkAddress;
    NewVerTiming m_timing;
    int m_closeCountdown;
    bool m_linkHovered = false;
    bool m_dragging = false;
    QPoint m_dragLast;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace askwell
