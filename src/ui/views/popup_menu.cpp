/*
 * Opens a menu under its button and, when the menu hides, notes the button, the menu and the time.
 * A new request for that same pair within the guard time is swallowed and forgets the pair, so the
 * following click opens the menu again.
 */
#include "ui/views/popup_menu.h"

#include <QElapsedTimer>
#include <QMenu>
#include <QPoint>
#include <QWidget>

#include <utility>

namespace askwell {

PopupMenuOpener::PopupMenuOpener(QObject* parent)
    : QObject(parent), m_clock([] {
          // One static timer, started on the first call, serves every opener's default clock.
          static QElapsedTimer started = [] {
              QElapsedTimer timer;
              timer.start();
              return timer;
          }();
          return static_cast<int64_t>(started.elapsed());
      }) {}

void PopupMenuOpener::SetClock(Clock clock) {
    m_clock = std::move(clock);
}

void PopupMenuOpener::ShowPopupBelowButton(QWidget* button, QMenu* menu) {
    if (button == nullptr || menu == nullptr)
        return;
    const bool samePair = m_lastButton == button && m_lastMenu == menu;
    if (samePair && m_clock() - m_closedAt < kReopenGuardMs) {
        m_lastButton = nullptr;
        m_lastMenu = nullptr;
        return;
    }
    // A menu already open elsewhere moves rather than stacking a second closing note.
    if (menu->isVisible())
        menu->hide();
    // The single-shot connection notes exactly one closing per opening. The captured QPointer
    // passes null if the button is gone by then.
    connect(
        menu, &QMenu::aboutToHide, this,
        [this, owner = QPointer<QWidget>(button), menu] { MenuClosed(owner, menu); },
        Qt::SingleShotConnection);
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void PopupMenuOpener::MenuClosed(QWidget* button, QMenu* menu) {
    m_lastButton = button;
    m_lastMenu = menu;
    m_closedAt = m_clock();
}

} // namespace askwell
