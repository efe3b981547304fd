#include "ui/runtime/secret_service_vault.h"

#include "ui/qt_text.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QMap>
#include <QMetaObject>
#include <QString>

#include <initializer_list>
#include <memory>
#include <utility>

namespace askwell {

namespace {

// QtKeychain reports a missing service and a locked collection mostly as plain errors; their texts
// are all that tells them apart from other failures.
bool Says(const QString& text, std::initializer_list<const char*> signs) {
    for (const char* sign : signs)
        if (text.contains(QLatin1String(sign), Qt::CaseInsensitive))
            return true;
    return false;
}

KeyVaultFault FaultOf(QKeychain::Error error, const QString& text) {
    switch (error) {
    case QKeychain::NoError:
        return KeyVaultFault::None;
    case QKeychain::EntryNotFound:
        return KeyVaultFault::Missing;
    case QKeychain::NoBackendAvailable:
        return KeyVaultFault::NoService;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        break;
    }
    if (Says(text, {"org.freedesktop.secrets", "ServiceUnknown", "not provided by any", "autolaunch",
                    "Could not connect", "Failed to connect", "DBUS_SESSION_BUS_ADDRESS", "NoReply"}))
        return KeyVaultFault::NoService;
    if (Says(text, {"locked"}))
        return KeyVaultFault::Locked;
    if (error == QKeychain::AccessDeniedByUser || error == QKeychain::AccessDenied ||
        Says(text, {"dismissed", "denied", "cancel"}))
        return KeyVaultFault::Refused;
    return KeyVaultFault::Failed;
}

KeyVaultResult ResultOf(const QKeychain::Job* job) {
    KeyVaultResult result;
    result.fault = FaultOf(job->error(), job->errorString());
    if (!result.Ok())
        result.message = TranslatedKeyVaultMessage(result.fault, job->errorString().toStdString());
    return result;
}

// Hands `result` to `done` from the event loop: some failures finish a job inside start() already.
void Post(QObject* context, const KeyVault::Done& done, const KeyVaultResult& result) {
    QMetaObject::invokeMethod(
        context, [done, result] { done(result); }, Qt::QueuedConnection);
}

// Starts a job that deletes itself once it has finished and been handed to `finished`. The job has no
// parent: a vault destroyed while the keyring is still busy must not take with it a job that the
// keyring's answer will still reach; `finished` is then simply not called.
void Run(QObject* context, QKeychain::Job* job, const std::string& id,
         std::function<void(QKeychain::Job*)> finished) {
    job->setAutoDelete(true);
    // Never a plain settings file instead: keeping keys out of plain files is the point.
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(id));
    QObject::connect(job, &QKeychain::Job::finished, context, std::move(finished));
    job->start();
}

QString ServiceName() {
    return QString::fromUtf8(kKeyringService.data(), static_cast<qsizetype>(kKeyringService.size()));
}

enum class Presence { Unknown, Absent, Unlocked, Locked };

// Asks the Secret Service itself about the entry: a locked keyring reads as one without the entry
// through QtKeychain, and takes a write without keeping it.
// Asks the Secret Service for the entry's items, by the attributes QtKeychain gives its entries; the
// answer comes to the watcher.
QDBusPendingCallWatcher* SearchEntry(QObject* context, const std::string& id) {
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage search = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    search << QVariant::fromValue(QMap<QString, QString>{
        {QStringLiteral("server"), ServiceName()}, {QStringLiteral("user"), QString::fromStdString(id)}});
    return new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(search), context);
}

void FindEntry(QObject* context, const std::string& id, std::function<void(Presence)> found) {
    auto* watcher = SearchEntry(context, id);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, found = std::move(found)] {
                         watcher->deleteLater();
                         const QDBusMessage reply = watcher->reply();
                         if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
                             found(Presence::Unknown);
                             return;
                         }
                         if (!qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1)).isEmpty())
                             found(Presence::Locked);
                         else if (!qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0)).isEmpty())
                             found(Presence::Unlocked);
                         else
                             found(Presence::Absent);
                     });
}

// Gives the entry a label that names its configuration ("Askwell API key: Ollama"): QtKeychain labels
// every entry with the service alone, and a keyring manager could not tell them apart. A label is a
// courtesy: whatever the keyring says, `labelled` runs.
void LabelEntry(QObject* context, const std::string& id, const std::string& name,
                std::function<void()> labelled) {
    const QString label = ServiceName() + QStringLiteral(" API key: ") + QString::fromStdString(name);
    auto* watcher = SearchEntry(context, id);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, context,
        [watcher, context, label, labelled = std::move(labelled)] {
            watcher->deleteLater();
            const QDBusMessage reply = watcher->reply();
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
                return labelled();
            const auto items = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0));
            auto left = std::make_shared<qsizetype>(items.size());
            if (items.isEmpty())
                return labelled();
            for (const QDBusObjectPath& item : items) {
                QDBusMessage set = QDBusMessage::createMethodCall(
                    QStringLiteral("org.freedesktop.secrets"), item.path(),
                    QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
                set << QStringLiteral("org.freedesktop.Secret.Item") << QStringLiteral("Label")
                    << QVariant::fromValue(QDBusVariant(label));
                auto* done =
                    new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(set), context);
                QObject::connect(done, &QDBusPendingCallWatcher::finished, context, [done, left, labelled] {
                    done->deleteLater();
                    if (--*left == 0)
                        labelled();
                });
            }
        });
}

KeyVaultResult Fault(KeyVaultFault fault, const char* detail = "") {
    return {fault, {}, TranslatedKeyVaultMessage(fault, detail)};
}

} // namespace

std::string TranslatedKeyVaultMessage(KeyVaultFault fault, std::string_view detail) {
    return KeyVaultMessage(fault, detail, [](std::string_view english) { return Utf8(Tr(english)); });
}

SecretServiceVault::SecretServiceVault(QObject* parent) : QObject(parent) {}

void SecretServiceVault::Store(const std::string& id, const std::string& key, const std::string& name,
                               Done done) {
    auto* job = new QKeychain::WritePasswordJob(ServiceName());
    job->setTextData(QString::fromStdString(key));
    Run(this, job, id, [this, id, key, name, done](QKeychain::Job* written) {
        const KeyVaultResult result = ResultOf(written);
        if (!result.Ok())
            return Post(this, done, result);
        // A write counts once the keyring gives the key back: a locked one reports writes it did not make.
        Run(this, new QKeychain::ReadPasswordJob(ServiceName()), id,
            [this, id, key, name, done](QKeychain::Job* read) {
                if (read->error() == QKeychain::NoError &&
                    static_cast<QKeychain::ReadPasswordJob*>(read)->textData() == QString::fromStdString(key))
                    return LabelEntry(this, id, name, [done] { done({}); });
                FindEntry(this, id, [done](Presence presence) {
                    done(presence == Presence::Locked ? Fault(KeyVaultFault::Locked)
                                                      : Fault(KeyVaultFault::Failed, "the key was not kept"));
                });
            });
    });
}

void SecretServiceVault::Read(const std::string& id, Done done) {
    Run(this, new QKeychain::ReadPasswordJob(ServiceName()), id, [this, id, done](QKeychain::Job* read) {
        KeyVaultResult result = ResultOf(read);
        if (result.Ok())
            result.key = static_cast<QKeychain::ReadPasswordJob*>(read)->textData().toStdString();
        if (result.fault != KeyVaultFault::Missing)
            return Post(this, done, result);
        FindEntry(this, id, [done, result](Presence presence) {
            done(presence == Presence::Locked ? Fault(KeyVaultFault::Locked) : result);
        });
    });
}

void SecretServiceVault::Remove(const std::string& id, Done done) {
    Run(this, new QKeychain::DeletePasswordJob(ServiceName()), id, [this, id, done](QKeychain::Job* removed) {
        const KeyVaultResult result = ResultOf(removed);
        if (!result.Ok() && result.fault != KeyVaultFault::Missing)
            return Post(this, done, result);
        FindEntry(this, id, [done](Presence presence) {
            if (presence == Presence::Locked)
                done(Fault(KeyVaultFault::Locked));
            else if (presence == Presence::Unlocked)
                done(Fault(KeyVaultFault::Failed, "the entry is still there"));
            else
                done({});
        });
    });
}

} // namespace askwell
