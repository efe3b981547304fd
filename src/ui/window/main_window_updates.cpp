// The window's side of the update check (ui/runtime/update_controller.h): the one-second timer's
// first tick starts it, and the Help menu's "Update Notifications" item is its command.
#include "ui/window/main_window.h"

#include "ui/runtime/update_controller.h"

#include <QAction>
#include <QTimer>

namespace askwell {

void TAppForm::ConnectUpdateCheck() {
    UpdateController::Setup setup;
    setup.identity = m_identity;
    setup.serviceOrigin = m_environment.makerOrigin;
    setup.perUserBase = m_environment.perUserBase;
    setup.caFile = m_environment.caFile;
    setup.openUrl = m_environment.openUrl;
    m_updates = new UpdateController(std::move(setup), UpdateNotifications1, this);
    connect(TimerChecker, &QTimer::timeout, this, &TAppForm::TimerCheckerTimer);
    // The menu has already flipped the check mark; the command flips it itself.
    connect(UpdateNotifications1, &QAction::triggered, this, [this] {
        UpdateNotifications1->setChecked(!UpdateNotifications1->isChecked());
        UpdateNotifications1Click();
    });
}

void TAppForm::TimerCheckerTimer() {
    // Only the first tick does anything: the checker says itself when it has finished.
    TimerChecker->stop();
    m_updates->Start();
}

void TAppForm::UpdateNotifications1Click() {
    m_updates->ToggleNotifications();
}

} // namespace askwell
