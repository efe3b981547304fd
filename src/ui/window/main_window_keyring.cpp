// Options > "Store API Keys in the Keyring": the keys' moves between models.json and the desktop's
// keyring, and the keys the keyring keeps during a run.
#include "ui/window/main_window.h"

#include "config/key_moves.h"
#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/tr_later.h"
#include "ui/dialogs/dialogs.h"
#include "ui/pages/api_settings_panel.h"
#include "ui/pages/send_support.h"
#include "ui/qt_text.h"
#include "ui/runtime/keyring_keys.h"
#include "ui/runtime/request_runner.h"
#include "ui/runtime/secret_service_vault.h"

#include <QAction>
#include <QLabel>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <memory>
#include <string_view>

namespace askwell {

namespace {

// How long closing waits for the keyring to take the keys typed last.
constexpr int kClosingWaitMs = 10000;
// How often a failure waits to be shown while a request holds the window.
constexpr int kFailureRetryMs = 200;

// "Please wait..." in a status panel while the keyring works; what the panel said before (the last
// request's tokens) comes back after, as only a request changes it.
class PleaseWaitNotice {
public:
    explicit PleaseWaitNotice(QLabel* panel) : m_panel(panel), m_before(panel->text()) {
        panel->setText(kPleaseWait);
        panel->repaint();
    }
    ~PleaseWaitNotice() { m_panel->setText(m_before); }
    PleaseWaitNotice(const PleaseWaitNotice&) = delete;
    PleaseWaitNotice& operator=(const PleaseWaitNotice&) = delete;

private:
    QLabel* m_panel;
    QString m_before;
};

QString Lines(const std::vector<std::string>& lines) {
    QString text;
    for (const std::string& line : lines)
        text += "\n" + FromUtf8(line);
    return text;
}

// Under its heading, each list that is not empty.
struct Section {
    std::string_view heading;
    std::vector<std::string> lines;
};

// How a move went: `done` and the sections, or `failed` and why.
QString MoveText(const KeyMoveReport& report, std::string_view done, std::string_view failed,
                 const std::vector<Section>& sections) {
    if (!report.ok)
        return Tr(failed) + "\n" + Lines(report.failures);
    QString text = Tr(done);
    for (const Section& section : sections)
        if (!section.lines.empty())
            text += "\n\n" + Tr(section.heading) + Lines(section.lines);
    return text;
}

QString MoveInText(const KeyMoveReport& report) {
    std::vector<std::string> cleaned;
    for (const std::filesystem::path& backup : report.cleanedBackups)
        cleaned.push_back(PathToUtf8(backup));
    return MoveText(
        report,
        TrLater("The API keys are now kept in the desktop's keyring; models.json holds none of them."),
        TrLater("The API keys stay in models.json: the keyring did not take every key."),
        {{TrLater(
              "These backups of models.json held API keys in clear text; the keys are gone from them now:"),
          cleaned},
         {TrLater("These backups of models.json still hold API keys in clear text and could not be cleaned:"),
          report.uncleanedBackups}});
}

QString MoveOutText(const KeyMoveReport& report) {
    // After a move out, the failures are the entries that stayed behind.
    return MoveText(report, TrLater("The API keys are back in models.json."),
                    TrLater("The API keys stay in the keyring: not every key could be read back."),
                    {{"These keyring entries could not be removed:", report.failures}});
}

// Runs a move in the busy state until its report came. A move is not cancelled half-way: the keyring
// answers every call, if only with a failure, and the report says where each key is.
KeyMoveReport RunKeyMove(RequestRunner& runner, const std::function<void(KeyMoveDone)>& move) {
    auto report = std::make_shared<KeyMoveReport>();
    runner.HoldUntil(
        [&move, report](const std::function<void()>& done) {
            move([report, done](const KeyMoveReport& answer) {
                *report = answer;
                done();
            });
        },
        false);
    return *report;
}

} // namespace

KeyringKeys& TAppForm::Keyring() {
    if (m_keys)
        return *m_keys;
    m_vault = new SecretServiceVault(this);
    m_keys = new KeyringKeys(*m_vault, this);
    connect(m_keys, &KeyringKeys::Idle, this, [this] {
        if (m_apiPanel)
            m_apiPanel->ShowKeptKey();
    });
    connect(m_keys, &KeyringKeys::Stored, this, &TAppForm::DropFileKey);
    connect(m_keys, &KeyringKeys::Failed, this, &TAppForm::ShowKeyringFailure);
    return *m_keys;
}

void TAppForm::FetchKeptKeys() {
    std::vector<std::string> ids;
    for (const TModelConfig& config : m_modelConfigs->Items())
        if (!config.KeyId.empty())
            ids.push_back(config.KeyId);
    Keyring().Fetch(ids);
}

KeyringKeys* TAppForm::KeptKeys() const {
    return m_keysInKeyring ? m_keys : nullptr;
}

bool TAppForm::AwaitApiKeys() {
    // The hidden parts start the keys' fetch.
    EnsureHiddenParts();
    KeyringKeys* keys = KeptKeys();
    if (!keys)
        return true;
    if (keys->Busy()) {
        const PleaseWaitNotice notice(StatusPanels[0]);
        if (!keys->AwaitIdle(*m_requestRunner))
            return false;
    }
    const int row = m_apiPanel->SelectedRow();
    if (row < 0 || static_cast<size_t>(row) >= m_modelConfigs->Count())
        return true;
    const TModelConfig& config = (*m_modelConfigs)[static_cast<size_t>(row)];
    if (config.KeyId.empty() || keys->Holds(config.KeyId))
        return true;
    std::string why = keys->Fault(config.KeyId);
    if (why.empty())
        why = TranslatedKeyVaultMessage(KeyVaultFault::Missing, {});
    RevealApiSettings(ApiSettingsFocus::Key);
    ShowErrorBox(Tr("The API key of \"%1\" could not be read from the keyring.").arg(FromUtf8(config.Name)) +
                 "\n\n" + FromUtf8(why));
    return false;
}

void TAppForm::KeysInKeyring1Click() {
    // A menu click has already flipped the check mark; where the keys are decides.
    KeysInKeyring1->setChecked(m_keysInKeyring);
    if (m_requestRunner->IsRunning())
        return;
    EnsureHiddenParts();
    if (m_keysInKeyring)
        MoveKeysOutOfKeyring();
    else
        MoveKeysIntoKeyring();
}

void TAppForm::MoveKeysIntoKeyring() {
    KeyringKeys& keys = Keyring();
    const std::vector<TModelConfig> before = m_modelConfigs->Items();
    const KeyMoveReport report = [this] {
        const PleaseWaitNotice notice(StatusPanels[0]);
        return RunKeyMove(*m_requestRunner, [this](KeyMoveDone done) {
            MoveKeysIn(*m_modelConfigs, *m_vault, NewKeyId, std::move(done));
        });
    }();
    if (report.ok) {
        keys.Clear();
        // Entries kept from an earlier move that did not finish are read like those at start.
        std::vector<std::string> unknown;
        for (size_t i = 0; i < before.size(); ++i) {
            const std::string& id = (*m_modelConfigs)[i].KeyId;
            if (!before[i].APIKey.empty())
                keys.Adopt(id, before[i].APIKey);
            else if (!id.empty())
                unknown.push_back(id);
        }
        keys.Fetch(unknown);
        SetKeysInKeyring(true);
    }
    ShowMessageDialog(MoveInText(report), report.ok ? MessageType::Information : MessageType::Error,
                      DialogButton::Ok, FromUtf8(m_identity.productName));
}

void TAppForm::MoveKeysOutOfKeyring() {
    // Keys typed a moment ago must be in the keyring before the keys come back from it.
    if (!m_keys->AwaitIdle(*m_requestRunner))
        return;
    const KeyMoveReport report = [this] {
        const PleaseWaitNotice notice(StatusPanels[0]);
        return RunKeyMove(*m_requestRunner, [this](KeyMoveDone done) {
            MoveKeysOut(*m_modelConfigs, *m_vault, std::move(done));
        });
    }();
    if (report.ok) {
        SetKeysInKeyring(false);
        m_keys->Clear();
        m_apiPanel->ShowKeptKey();
    }
    ShowMessageDialog(MoveOutText(report), report.ok ? MessageType::Information : MessageType::Error,
                      DialogButton::Ok, FromUtf8(m_identity.productName));
}

void TAppForm::SetKeysInKeyring(bool on) {
    m_keysInKeyring = on;
    KeysInKeyring1->setChecked(on);
    try {
        m_settings->Set(kKeysInKeyringOption, on);
    } catch (const Error& error) {
        ShowErrorBox(FromUtf8(error.what()));
    }
}

void TAppForm::OfferToRemoveKeyringEntries() {
    std::vector<TModelConfig> kept;
    for (const TModelConfig& config : m_modelConfigs->Items())
        if (!config.KeyId.empty())
            kept.push_back(config);
    if (kept.empty())
        return;
    if (!AskYesNo(Tr("Also remove the API keys kept in the desktop's keyring?")))
        return;
    // Typed keys not sent yet would only bring entries back.
    Keyring().Clear();
    auto failures = std::make_shared<std::vector<std::string>>();
    auto left = std::make_shared<size_t>(kept.size());
    m_requestRunner->HoldUntil(
        [&](const std::function<void()>& done) {
            for (const TModelConfig& config : kept)
                m_vault->Remove(config.KeyId,
                                [name = config.Name, failures, left, done](const KeyVaultResult& result) {
                                    if (!result.Ok())
                                        failures->push_back(name + ": " + result.message);
                                    if (--*left == 0)
                                        done();
                                });
        },
        false);
    if (!failures->empty())
        ShowMessageDialog(Tr("These keyring entries could not be removed:") + Lines(*failures),
                          MessageType::Warning, DialogButton::Ok, FromUtf8(m_identity.productName));
}

void TAppForm::DropFileKey(const std::string& keyId) {
    bool dropped = false;
    for (size_t i = 0; i < m_modelConfigs->Count(); ++i) {
        TModelConfig config = (*m_modelConfigs)[i];
        if (config.KeyId != keyId || config.APIKey.empty())
            continue;
        config.APIKey.clear();
        m_modelConfigs->UpdateModelConfig(static_cast<int>(i), config);
        dropped = true;
    }
    if (!dropped)
        return;
    try {
        m_modelConfigs->SaveModelConfigs();
    } catch (const Error& error) {
        ShowKeyringFailure(FromUtf8(error.what()));
    }
}

void TAppForm::ShowKeyringFailure(const QString& text) {
    if (m_requestRunner->IsRunning()) {
        QTimer::singleShot(kFailureRetryMs, this, [this, text] { ShowKeyringFailure(text); });
        return;
    }
    ShowMessageDialog(text, MessageType::Error, DialogButton::Ok, FromUtf8(m_identity.productName));
}

void TAppForm::FinishKeyringWrites() {
    if (!m_keys || !m_keys->Busy())
        return;
    m_keys->StoreNow();
    QEventLoop loop;
    connect(m_keys, &KeyringKeys::Idle, &loop, &QEventLoop::quit);
    QTimer::singleShot(kClosingWaitMs, &loop, &QEventLoop::quit);
    if (m_keys->Busy())
        loop.exec();
}

} // namespace askwell
