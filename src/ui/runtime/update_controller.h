#pragma once

#include "config/identity.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QWidget;

namespace askwell {

class IniFile;
class TChecker;

// The background update check and what comes of it: started once, its results taken on this thread
// when the checker says it has finished, the Help menu's "Update Notifications" item, the popup. The
// check is silent: nothing it does is told except the popup.
class UpdateController : public QObject {
    Q_OBJECT

public:
    struct Setup {
        ProductIdentity identity;
        std::string serviceOrigin; // empty: the run goes without a check
        std::filesystem::path perUserBase;
        std::string caFile;
        std::function<void(const QUrl&)> openUrl;
    };

    // `item` is the menu item, `popupParent` the window the popup belongs to.
    UpdateController(Setup setup, QAction* item, QWidget* popupParent);
    // Cancels a request still in flight and joins the checker's thread: closing the window never
    // waits for the network.
    ~UpdateController() override;

    // Starts the check, the first time only.
    void Start();
    // The item's command: notifications wanted or not, stored once the check has finished.
    void ToggleNotifications();

private:
    void TakeResults();

    Setup m_setup;
    QPointer<QAction> m_item;
    QPointer<QWidget> m_popupParent;
    bool m_started = false;
    std::unique_ptr<TChecker> m_checker; // until its results are taken
    // The store of the finished check; the item writes "ShowUpdate" through it.
    std::shared_ptr<IniFile> m_store;
};

} // namespace askwell
