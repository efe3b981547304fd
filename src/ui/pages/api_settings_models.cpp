// The API Settings panel's configurations: the list bound to the model store, and the buttons that
// fetch model lists.
#include "ui/pages/api_settings_panel.h"

#include "config/key_moves.h"
#include "config/model_store.h"
#include "config/settings.h"
#include "platform/text_util.h"
#include "platform/tr_later.h"
#include "requests/model_list.h"
#include "ui/app_environment.h"
#include "ui/dialogs/dialogs.h"
#include "ui/pages/send_support.h"
#include "ui/qt_text.h"
#include "ui/runtime/keyring_keys.h"
#include "ui/runtime/request_runner.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QListWidgetItem>
#include <QSignalBlocker>
#include <QSpinBox>

#include <atomic>
#include <exception>
#include <string>
#include <vector>

namespace askwell {

namespace {

constexpr const char* kSelectModelToDelete = "Please select a model to delete.";
constexpr const char* kDeleteModelQuestion = "Delete model \"%1\"?";
constexpr const char* kConfirmTitle = "Confirm";
// The first status panel after a refresh filled the model list.
constexpr const char* kModelsFoundText = TrLater("Models found: %1");

// A failure nothing else handles ends the event in the error box, as the toolkit's default handler
// would; Qt has none, and an exception must not cross its event dispatch.
void ShowUnexpectedError(const std::exception& error) {
    ShowErrorBox(QString::fromUtf8(error.what()));
}

// A failed write (another entry's temperature that is no number, a full disk) is shown, and the caller
// goes on: the list must follow the entries even then, or its rows would load and store the wrong one.
void SaveShowingFailure(const ModelConfigs& configs) {
    try {
        configs.SaveModelConfigs();
    } catch (const std::exception& error) {
        ShowUnexpectedError(error);
    }
}

// Replaces the drop-down entries of an editable combo box without touching its text: adding the first
// entry to an empty list would otherwise make it the text.
void ReplaceDropDownList(QComboBox* combo, const std::vector<std::string>& entries) {
    const QSignalBlocker blocker(combo);
    const QString text = combo->currentText();
    combo->clear();
    QStringList items;
    items.reserve(static_cast<qsizetype>(entries.size()));
    for (const std::string& entry : entries)
        items << FromUtf8(entry);
    combo->addItems(items);
    combo->setEditText(text);
}

} // namespace

int ApiSettingsPanel::SelectedRow() const {
    const QList<QListWidgetItem*> selected = ListView1->selectedItems();
    return selected.isEmpty() ? -1 : ListView1->row(selected.first());
}

void ApiSettingsPanel::SelectLastModel() {
    RefreshModelList();
    // Every row named as the last used one is selected in turn, so of equal names the last wins.
    const QString lastModel = QString::fromStdString(m_host.AppSettings().LastModel());
    if (!lastModel.isEmpty()) {
        for (int row = 0; row < ListView1->count(); ++row) {
            if (ListView1->item(row)->text() == lastModel) {
                ListView1->setCurrentRow(row);
            }
        }
    }
    if (ListView1->currentRow() < 0 && ListView1->count() > 0) {
        ListView1->setCurrentRow(0);
    }
}

void ApiSettingsPanel::RefreshModelList() {
    const QSignalBlocker blocker(ListView1);
    ListView1->clear();
    for (const TModelConfig& config : m_configs.Items()) {
        auto* item = new QListWidgetItem(FromUtf8(config.Name));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
        ListView1->addItem(item);
    }
    ListView1->clearSelection();
    ListView1->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
}

void ApiSettingsPanel::ListView1SelectItem(int row) {
    if (row < 0 || static_cast<size_t>(row) >= m_configs.Count())
        return;
    if (SelectedRow() != row) {
        const QSignalBlocker blocker(ListView1);
        ListView1->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    }
    const TModelConfig config = m_configs[static_cast<size_t>(row)];

    m_loadingModel = true;
    EditApiUrl->setText(FromUtf8(config.APIURL));
    // A long address shows its start, where the host is, not its end.
    EditApiUrl->setCursorPosition(0);
    EditApiKey->setText(FromUtf8(KeyOf(config, m_host.KeptKeys())));
    {
        const QSignalBlocker blocker(ComboBox1);
        ComboBox1->clear();
        ComboBox1->setEditText(FromUtf8(config.Model));
    }
    Edit2->setText(FromUtf8(config.Temperature));
    SpinEdit1->setValue(config.MaxTokens);
    SpinEditConnection->setValue(config.ConnectionTimeout);
    SpinEditResponse->setValue(config.ResponseTimeout);
    m_loadingModel = false;

    Label4->setText(FromUtf8(WordsEstimate(SpinEdit1->value())));
    try {
        m_host.AppSettings().SetLastModel(config.Name);
    } catch (const std::exception& error) {
        ShowUnexpectedError(error);
    }
}

void ApiSettingsPanel::ShowKeptKey() {
    const int row = SelectedRow();
    if (row < 0 || static_cast<size_t>(row) >= m_configs.Count())
        return;
    const QString key = FromUtf8(KeyOf(m_configs[static_cast<size_t>(row)], m_host.KeptKeys()));
    // Only a change: setting the same text would move the cursor of someone typing.
    if (EditApiKey->text() == key)
        return;
    m_loadingModel = true;
    EditApiKey->setText(key);
    m_loadingModel = false;
}

void ApiSettingsPanel::SaveCurrentModel() {
    const int row = SelectedRow();
    if (row < 0)
        return;
    ModelPageTexts texts;
    texts.name = Utf8(ListView1->item(row)->text());
    texts.apiUrl = Utf8(EditApiUrl->text());
    texts.apiKey = Utf8(EditApiKey->text());
    texts.model = Utf8(ComboBox1->currentText());
    texts.temperature = Utf8(Edit2->text());
    texts.maxTokens = Utf8(SpinEdit1->cleanText());
    texts.connectionTimeout = Utf8(SpinEditConnection->cleanText());
    texts.responseTimeout = Utf8(SpinEditResponse->cleanText());

    KeyringKeys* keys = m_host.KeptKeys();
    const std::string typedKey = Trim(texts.apiKey);
    if (keys) {
        TModelConfig config = m_configs[static_cast<size_t>(row)];
        // A key the file still holds goes only once the keyring holds what replaces it.
        texts.apiKey = config.APIKey;
        if (config.KeyId.empty() && !typedKey.empty() && typedKey != config.APIKey) {
            config.KeyId = NewKeyId();
            m_configs.UpdateModelConfig(row, config);
        }
    }

    ModelPageCheck check;
    try {
        check = m_configs.StoreCurrentModel(row, texts);
    } catch (const std::exception& error) {
        // The entry already holds the new values; the file keeps its previous content.
        ShowUnexpectedError(error);
        return;
    }
    if (check.Ok()) {
        const TModelConfig& stored = m_configs[static_cast<size_t>(row)];
        if (keys && !stored.KeyId.empty() && typedKey != KeyOf(stored, keys))
            keys->Set(stored.KeyId, stored.Name, typedKey);
        return;
    }
    ShowMessageDialog(FromUtf8(check.warning), MessageType::Warning, DialogButton::Ok,
                      FromUtf8(kWarningTitle), {"OK"});
    if (check.focus == ModelPageFocus::ListView1)
        ListView1->setFocus();
    else if (check.focus == ModelPageFocus::EditApiUrl)
        EditApiUrl->setFocus();
}

void ApiSettingsPanel::ListView1Edited(int row, const QString& text) {
    if (row < 0 || row >= ListView1->count())
        return;
    {
        const QSignalBlocker blocker(ListView1);
        ListView1->item(row)->setText(text);
    }
    SaveCurrentModel();
}

void ApiSettingsPanel::ButtonNewModelClick() {
    m_configs.AddModelConfig(NewModelConfig());
    SaveShowingFailure(m_configs);
    RefreshModelList();
    ListView1SelectItem(ListView1->count() - 1);
}

void ApiSettingsPanel::ButtonDeleteModelClick() {
    const int row = SelectedRow();
    if (row < 0) {
        ShowPlainMessage(kSelectModelToDelete);
        return;
    }
    const QString question =
        QString(kDeleteModelQuestion).arg(FromUtf8(m_configs[static_cast<size_t>(row)].Name));
    if (ShowMessageDialog(question, MessageType::Confirmation, DialogButton::Yes | DialogButton::No,
                          kConfirmTitle) != DialogButton::Yes)
        return;
    const TModelConfig deleted = m_configs[static_cast<size_t>(row)];
    m_configs.DeleteModelConfig(row);
    SaveShowingFailure(m_configs);
    if (KeyringKeys* keys = m_host.KeptKeys(); keys && !deleted.KeyId.empty())
        keys->Remove(deleted.KeyId, deleted.Name);
    RefreshModelList();

    // No row is selected now, so the change handlers that fire store nothing.
    EditApiUrl->clear();
    EditApiKey->clear();
    ComboBox1->clear();
    ComboBox1->clearEditText();
    Edit2->clear();
    SpinEdit1->setValue(kDefaultMaxTokens);
    Label4->clear();
    SpinEditConnection->setValue(kDefaultConnectionTimeout);
    SpinEditResponse->setValue(kDefaultResponseTimeout);
}

void ApiSettingsPanel::SpinEdit1Exit() {
    if (!ParseDecimalInt32(Utf8(SpinEdit1->cleanText())))
        SpinEdit1->setValue(kWholeNumberMax);
}

void ApiSettingsPanel::Button26Click() {
    if (Trim(Utf8(EditApiUrl->text())).empty()) {
        ShowMessageDialog(FromUtf8(kEnterApiUrlWarning), MessageType::Warning, DialogButton::Ok,
                          FromUtf8(kWarningTitle), {"OK"});
        EditApiUrl->setFocus();
        return;
    }
    if (!m_host.AwaitApiKeys())
        return;
    const std::string apiUrlField = Utf8(EditApiUrl->text());
    ModelListRequest request;
    request.apiKey = Utf8(EditApiKey->text());
    request.connectionTimeoutSeconds = SpinEditConnection->value();
    request.responseTimeoutSeconds = SpinEditResponse->value();
    request.caFile = m_host.Environment().caFile;
    const ServiceHosts hosts = m_host.Environment().hosts;

    QApplication::setOverrideCursor(Qt::BusyCursor);
    try {
        auto run = m_host.SharedRunner().Run([&](const std::atomic<bool>& cancel) {
            ModelListRequest cancellable = request;
            cancellable.cancel = &cancel;
            return FetchModelList(apiUrlField, cancellable, hosts);
        });
        if (run.started && !run.closeRequested) {
            const ModelListResult& result = *run.value;
            if (result.obtained) {
                ReplaceDropDownList(ComboBox1, result.models);
                // The field keeps its text; the count says the list is there to choose from.
                m_host.SetStatusText(0, Tr(kModelsFoundText).arg(ComboBox1->count()));
            } else if (run.cancelled)
                ShowErrorBox(kRequestCancelledText);
            else if (!result.warning.empty())
                ShowMessageDialog(FromUtf8(result.warning), MessageType::Warning, DialogButton::Ok,
                                  FromUtf8(kWarningTitle), {"OK"});
            else if (result.showError)
                ShowErrorBox(FromUtf8(result.errorText));
        }
    } catch (const std::exception& error) {
        ShowUnexpectedError(error);
    }
    QApplication::restoreOverrideCursor();
}

void ApiSettingsPanel::Button24Click() {
    if (!m_host.AwaitApiKeys())
        return;
    // The list is OpenAI's whatever the selected configuration, so it goes with an OpenAI key.
    const OpenAiKeyChoice key = ChooseOpenAiKeyOf(m_host);
    if (key.source == OpenAiKeyChoice::Source::None)
        return;
    ModelListRequest request;
    request.apiKey = key.source == OpenAiKeyChoice::Source::Selected ? Utf8(EditApiKey->text()) : key.apiKey;
    request.connectionTimeoutSeconds = SpinEditConnection->value();
    request.responseTimeoutSeconds = SpinEditResponse->value();
    request.caFile = m_host.Environment().caFile;
    const ServiceHosts hosts = m_host.Environment().hosts;

    try {
        auto run = m_host.SharedRunner().Run([&](const std::atomic<bool>& cancel) {
            ModelListRequest cancellable = request;
            cancellable.cancel = &cancel;
            return ListApiModels(cancellable, hosts);
        });
        if (!run.started || run.closeRequested)
            return;
        const HttpResponse& response = *run.value;
        if (response.Failed()) {
            m_host.ResetStatusBar();
            ShowErrorBox(run.cancelled ? QString(kRequestCancelledText) : FromUtf8(response.error));
            return;
        }
        emit ModelListArrived(response.body);
    } catch (const std::exception& error) {
        ShowUnexpectedError(error);
    }
}

void ApiSettingsPanel::Button4Click() {
    if (m_host.Environment().openUrl) {
        m_host.Environment().openUrl(QUrl(
            QString::fromStdString(m_host.Environment().hosts.openAiAccountOrigin) + "/account/api-keys"));
    }
}

} // namespace askwell
