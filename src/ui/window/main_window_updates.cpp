// The background update check: the window's one-second timer starts the checker, whose word that it
// finished brings its results to the window's thread; the Help menu's "Update Notifications" item;
// the popup.
#include "ui/window/main_window.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/ini_file.h"
#include "services/check.h"
#include "services/checker.h"
#include "services/post_form.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/new_version.h"
#include "ui/qt_text.h"

#include <QAction>
#include <QDate>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <memory>

namespace askwell {

struct TAppForm::UpdateCheckState {
    std::string serviceOrigin;
    bool started = false;
    // Until its results are taken. Destroying it cancels a request still in flight and joins the
    // thread, so closing the window never waits for the network.
    std::unique_ptr<TChecker> checker;
    // The store of the finished check; the menu item writes "ShowUpdate" through it.
    std::shared_ptr<IniFile> store;
    QPointer<TNewVer> popup;
};

void TAppForm::ConnectUpdateCheck() {
    m_updateCheck = std::make_shared<UpdateCheckState>();
    m_updateCheck->serviceOrigin = m_environment.makerOrigin;
    connect(TimerChecker, &QTimer::timeout, this, &TAppForm::TimerCheckerTimer);
    // The menu has already flipped the check mark; the command flips it itself.
    connect(UpdateNotifications1, &QAction::triggered, this, [this] {
        UpdateNotifications1->setChecked(!UpdateNotifications1->isChecked());
        UpdateNotifications1Click();
    });
}

void TAppForm::TimerCheckerTimer() {
    UpdateCheckState& check = *m_updateCheck;
    // Only the first tick does anything: the checker says itself when it has finished.
    TimerChecker->stop();
    if (check.started || check.serviceOrigin.empty())
        return;
    check.started = true;
    // The check is silent: should it not even start, the run simply goes without one.
    try {
        const QString today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
        UpdateCheckEnvironment environment = MakeUpdateCheckEnvironment(m_identity, Utf8(today));
        environment.storeFile =
            UpdateStoreFile(m_identity.companyName, m_identity.productName, m_environment.perUserBase);
        environment.serviceOrigin = check.serviceOrigin;
        environment.caFile = Utf8ToPath(m_environment.caFile);
        // Told on the checker's thread; the window is still there, since destroying it joins that thread.
        check.checker = std::make_unique<TChecker>(std::move(environment), [this] {
            QMetaObject::invokeMethod(this, &TAppForm::TakeUpdateResults, Qt::QueuedConnection);
        });
    } catch (const std::exception&) {
    }
}

void TAppForm::TakeUpdateResults() {
    UpdateCheckState& check = *m_updateCheck;
    if (!check.checker || !check.checker->Finished())
        return;
    const UpdateCheckResults results = check.checker->Results();
    // The thread has nothing left to do once Finished is set, so this join is immediate.
    check.checker.reset();
    check.store = results.store;

    UpdateNotifications1->setEnabled(true);
    if (results.showUpdate == 0) {
        UpdateNotifications1->setChecked(false);
    }
    if (results.popupWanted) {
        check.popup = new TNewVer(this, m_identity.productName, results.offeredVersion,
                                  results.downloadAddress, m_environment.openUrl);
    }
}

void TAppForm::UpdateNotifications1Click() {
    const std::shared_ptr<IniFile> store = m_updateCheck->store;
    // Only the finished check has a store; until then the item is disabled.
    if (!store) {
        return;
    }
    const bool wanted = !UpdateNotifications1->isChecked();
    UpdateNotifications1->setChecked(wanted);
    try {
        StoreShowUpdate(*store, wanted);
    } catch (const Error& error) {
        // The mark keeps showing what the next start will find.
        UpdateNotifications1->setChecked(!wanted);
        ShowErrorBox(FromUtf8(error.what()));
    }
}

} // namespace askwell
