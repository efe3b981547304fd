#include "ui/runtime/secret_service_vault.h"

#include <qt6keychain/keychain.h>

#include <QMetaObject>
#include <QString>

#include <initializer_list>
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
        result.message = KeyVaultMessage(result.fault, job->errorString().toStdString());
    return result;
}

// Starts a job that deletes itself once finished. `done` gets what `outcome` makes of it, always
// from the event loop: some failures finish a job inside start() already.
void Run(QObject* context, QKeychain::Job* job, const std::string& id,
         std::function<KeyVaultResult(QKeychain::Job*)> outcome, KeyVault::Done done) {
    job->setAutoDelete(true);
    // Never a plain settings file instead: keeping keys out of plain files is the point.
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(id));
    QObject::connect(
        job, &QKeychain::Job::finished, context,
        [context, outcome = std::move(outcome), done = std::move(done)](QKeychain::Job* finished) {
            QMetaObject::invokeMethod(
                context, [done, result = outcome(finished)] { done(result); }, Qt::QueuedConnection);
        });
    job->start();
}

QString ServiceName() {
    return QString::fromUtf8(kKeyringService.data(), static_cast<qsizetype>(kKeyringService.size()));
}

} // namespace

SecretServiceVault::SecretServiceVault(QObject* parent) : QObject(parent) {}

void SecretServiceVault::Store(const std::string& id, const std::string& key, Done done) {
    auto* job = new QKeychain::WritePasswordJob(ServiceName(), this);
    job->setTextData(QString::fromStdString(key));
    Run(this, job, id, ResultOf, std::move(done));
}

void SecretServiceVault::Read(const std::string& id, Done done) {
    const auto outcome = [](QKeychain::Job* job) {
        KeyVaultResult result = ResultOf(job);
        if (result.Ok())
            result.key = static_cast<QKeychain::ReadPasswordJob*>(job)->textData().toStdString();
        return result;
    };
    Run(this, new QKeychain::ReadPasswordJob(ServiceName(), this), id, outcome, std::move(done));
}

void SecretServiceVault::Remove(const std::string& id, Done done) {
    const auto outcome = [](QKeychain::Job* job) {
        const KeyVaultResult result = ResultOf(job);
        return result.fault == KeyVaultFault::Missing ? KeyVaultResult{} : result;
    };
    Run(this, new QKeychain::DeletePasswordJob(ServiceName(), this), id, outcome, std::move(done));
}

} // namespace askwell
