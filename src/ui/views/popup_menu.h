#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>

class QMenu;
class QWidget;

namespace askwell {

// Opens pop-up menus under the buttons that own them. The click that closes an open menu by
// hitting its own button would otherwise open it again at once; a click on the same button for
// the same menu within 100 ms of its closing is therefore swallowed, and the next one opens it.
class PopupMenuOpener : public QObject {
    Q_OBJECT

public:
    // Milliseconds from any fixed origin; it only has to move forwards.
    using Clock = std::function<int64_t()>;

    static constexpr int64_t kReopenGuardMs = 100;

    explicit PopupMenuOpener(QObject* parent = nullptr);

    // Tests drive time by hand; the default is a monotonic clock.
    void SetClock(Clock clock);

    // Opens the menu with its top-left corner at the button's bottom-left corner. Returns at once;
    // the closing is noted when the menu hides.
    void ShowPopupBelowButton(QWidget* button, QMenu* menu);

private:
    void MenuClosed(QWidget* button, QMenu* menu);

    Clock m_clock;
    QPointer<QWidget> m_lastButton;
    QPointer<QMenu> m_lastMenu;
    int64_t m_closedAt = 0;
};

} // namespace askwell
