#include "ui/runtime/update_controller.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/ini_file.h"
#include "services/check.h"
#include "services/checker.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/new_version.h"
#include "ui/qt_text.h"

#include <QAction>
#include <QDate>
#include <QLocale>

#include <exception>
#include <utility>

namespace askwell {

UpdateController::UpdateController(Setup setup, QAction* item, QWidget* popupParent)
    : QObject(popupParent), m_setup(std::move(setup)), m_item(item), m_popupParent(popupParent) {}

UpdateController::~UpdateController() = default;

void UpdateController::Start() {
    if (m_started || m_setup.serviceOrigin.empty())
        return;
    m_started = true;
    // Should the check not even start, the run simply goes without one.
    try {
        const ProductIdentity& identity = m_setup.identity;
        const QString today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
        UpdateCheckEnvironment environment = MakeUpdateCheckEnvironment(identity, Utf8(today));
        environment.storeFile =
            UpdateStoreFile(identity.companyName, identity.productName, m_setup.perUserBase);
        environment.serviceOrigin = m_setup.serviceOrigin;
        environment.caFile = Utf8ToPath(m_setup.caFile);
        // Told on the checker's thread; this object is still there, since destroying it joins that thread.
        m_checker = std::make_unique<TChecker>(std::move(environment), [this] {
            QMetaObject::invokeMethod(this, &UpdateController::TakeResults, Qt::QueuedConnection);
        });
    } catch (const std::exception&) {
    }
}

void UpdateController::TakeResults() {
    if (!m_checker || !m_checker->Finished())
        return;
    const UpdateCheckResults results = m_checker->Results();
    // The thread has nothing left to do once Finished is set, so this join is immediate.
    m_checker.reset();
    m_store = results.store;
    if (m_item) {
        m_item->setEnabled(true);
        if (results.showUpdate == 0)
            m_item->setChecked(false);
    }
    if (results.popupWanted && m_popupParent) {
        // The popup belongs to the window and closes itself.
        new TNewVer(m_popupParent, m_setup.identity.productName, results.offeredVersion,
                    results.downloadAddress, m_setup.openUrl);
    }
}

void UpdateController::ToggleNotifications() {
    // Only the finished check has a store; until then the item is disabled.
    if (!m_store || !m_item)
        return;
    const bool wanted = !m_item->isChecked();
    m_item->setChecked(wanted);
    try {
        StoreShowUpdate(*m_store, wanted);
    } catch (const Error& error) {
        // The mark keeps showing what the next start will find.
        m_item->setChecked(!wanted);
        ShowErrorBox(FromUtf8(error.what()));
    }
}

} // namespace askwell
