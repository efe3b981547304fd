// The API Settings page: the configuration list bound to the fields, and the model list buttons.

#include "ui/window/main_window.h"

#include "ui/qt_text.h"

#include "config/model_store.h"
#include "platform/text_util.h"
#include "requests/model_list.h"
#include "ui/dialogs/dialogs.h"
#include "ui/runtime/request_runner.h"
#include "ui/pages/send_support.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QListWidgetItem>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>

#include <Qsci/qsciscintilla.h>

#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace askwell {

namespace {

constexpr const char* kSelectModelToDelete = "Please select a model to delete.";
// %1 is replaced with the model's name through QString::arg.
constexpr const char* kDeleteModelQuestion = "Delete model \"%1\"?";
constexpr const char* kConfirmTitle = "Confirm";

// A failure nothing else handles ends the event in the error box, as the toolkit's default handler
// would; Qt has none, and an exception must not cross its event dispatch.
void ShowUnexpectedError(const std::exception& error) {
    ShowErrorBox(QString::fromUtf8(error.what()));
}

// Leaving a field: only when the focus moves to another control of the window, not when the window
// itself loses it to another window or a popup.
class FocusLeaveFilter : public QObject {
public:
    // The filter is parented to the widget it watches, so it is deleted along with that widget.
    FocusLeaveFilter(QObject* parent, std::function<void()> onLeave)
        : QObject(parent), m_onLeave(std::move(onLeave)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // For example, switching to another application or opening the spin box's context menu
            // does not count as leaving the field.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                m_onLeave();
        }
        // The event is always passed on, so the spin box still runs its own focus-out handling
        // after the callback.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onLeave;
};

// A failed write (another entry's temperature that is no number, a full disk) is shown, and the caller
// goes on: the list must follow the entries even then, or its rows would load and store the wrong one.
void SaveShowingFailure(const ModelConfigs& configs) {
    try {
        configs.SaveModelConfigs();
    } catch (const std::exception& error) {
        ShowUnexpectedError(error);
    }
}

int SelectedRow(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    // With nothing selected the result is -1; otherwise it is the row of the first item that
    // selectedItems returns.
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

// Replaces the drop-down entries of an editable combo box without touching its text: adding the first
// entry to an empty list would otherwise make it the text.
void ReplaceDropDownList(QComboBox* combo, const std::vector<std::string>& entries) {
    // Blocking the combo keeps editTextChanged from firing during clear and addItems, since that
    // signal saves the current configuration.
    const QSignalBlocker blocker(combo);
    const QString text = combo->currentText();
    combo->clear();
    QStringList items;
    items.reserve(static_cast<qsizetype>(entries.size()));
    for (const std::string& entry : entries)
        items << FromUtf8(entry);
    combo->addItems(items);
    // clear() also empties the edit text of an editable combo, so the saved text is put back.
    combo->setEditText(text);
}

} // namespace

void TAppForm::ConnectModelPage() {
    connect(Button4, &QPushButton::clicked, this, &TAppForm::Button4Click);
    connect(ButtonShowApiKey, &QToolButton::toggled, this, [this](bool shown) {
        EditApiKey->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        ButtonShowApiKey->setText(shown ? "Hide" : "Show");
        ButtonShowApiKey->setToolTip(shown ? "Hide the key" : "Show the key");
    });
    // A selection change that leaves no row selected loads nothing, and the fields keep their
    // values.
    connect(ListView1, &QListWidget::itemSelectionChanged, this, [this] {
        const int row = SelectedRow(ListView1);
        if (row >= 0)
            ListView1SelectItem(row);
    });
    // The rename is handled once the editor has closed, so a box it shows does not interrupt the
    // list's own commit.
    connect(ListView1, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int row = ListView1->row(item);
        const QString text = item->text();
        // The row and text are captured by value, because the item may be gone by the time the
        // queued call runs.
        QMetaObject::invokeMethod(
            this, [this, row, text] { ListView1Edited(row, text); }, Qt::QueuedConnection);
    });

    // ListView1SelectItem fills the fields one at a time, and each setter fires its change signal.
    // Without this guard, setting the new URL would store it into the entry alongside the old key
    // and model.
    const auto save = [this] {
        if (!m_loadingModel)
            SaveCurrentModel();
    };
    connect(EditApiUrl, &QLineEdit::textChanged, this, save);
    // The tooltip always shows the full address, even when the field is too narrow for it.
    connect(EditApiUrl, &QLineEdit::textChanged, EditApiUrl, &QLineEdit::setToolTip);
    connect(EditApiKey, &QLineEdit::textChanged, this, save);
    connect(ComboBox1, &QComboBox::editTextChanged, this, save);
    connect(Edit2, &QLineEdit::textChanged, this, save);
    connect(SpinEditConnection, &QSpinBox::valueChanged, this, save);
    connect(SpinEditResponse, &QSpinBox::valueChanged, this, save);
    // Max tokens also refreshes the word estimate in Label4, but only outside loading, as with the
    // other fields.
    connect(SpinEdit1, &QSpinBox::valueChanged, this, [this](int value) {
        if (m_loadingModel)
            return;
        Label4->setText(FromUtf8(WordsEstimate(value)));
        SaveCurrentModel();
    });
    // Runs before the spin box's own focus-out handling, which would put back the last valid value.
    SpinEdit1->installEventFilter(new FocusLeaveFilter(SpinEdit1, [this] { SpinEdit1Exit(); }));

    connect(ButtonNewModel, &QPushButton::clicked, this, [this] { ButtonNewModelClick(); });
    connect(ButtonDeleteModel, &QPushButton::clicked, this, [this] { ButtonDeleteModelClick(); });
    connect(Button26, &QToolButton::clicked, this, [this] { Button26Click(); });
    connect(Button24, &QPushButton::clicked, this, [this] { Button24Click(); });
}

void TAppForm::RefreshModelList() {
    // Signals are blocked, so clearing and refilling the list does not load or store any entry.
    const QSignalBlocker blocker(ListView1);
    ListView1->clear();
    for (const TModelConfig& config : m_modelConfigs->Items()) {
        auto* item = new QListWidgetItem(FromUtf8(config.Name));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
        ListView1->addItem(item);
    }
    // The list ends with no selection and no current row, so SaveCurrentModel stores nothing until
    // a row is picked.
    ListView1->clearSelection();
    ListView1->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
}

void TAppForm::ListView1SelectItem(int row) {
    // The row is checked against the configuration count, not the list count, because it indexes
    // m_modelConfigs next.
    if (row < 0 || static_cast<size_t>(row) >= m_modelConfigs->Count())
        return;
    if (SelectedRow(ListView1) != row) {
        // The selection is set with signals blocked, so itemSelectionChanged does not call back
        // into this method.
        const QSignalBlocker blocker(ListView1);
        ListView1->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    }
    const TModelConfig config = (*m_modelConfigs)[static_cast<size_t>(row)];

    m_loadingModel = true;
    EditApiUrl->setText(FromUtf8(config.APIURL));
    // A long address shows its start, where the host is, not its end.
    EditApiUrl->setCursorPosition(0);
    EditApiKey->setText(FromUtf8(config.APIKey));
    {
        const QSignalBlocker blocker(ComboBox1);
        // The blocker keeps the combo from saving while the previous model's fetched list is
        // dropped and the new model's text is set.
        ComboBox1->clear();
        ComboBox1->setEditText(FromUtf8(config.Model));
    }
    Edit2->setText(FromUtf8(config.Temperature));
    SpinEdit1->setValue(config.MaxTokens);
    SpinEditConnection->setValue(config.ConnectionTimeout);
    SpinEditResponse->setValue(config.ResponseTimeout);
    m_loadingModel = false;

    // The spin box handler skipped the estimate while loading, so it is refreshed here, after the
    // guard is lifted.
    Label4->setText(FromUtf8(WordsEstimate(SpinEdit1->value())));
    try {
        // A failure to remember the last model is shown, but the fields stay loaded.
        m_settings->SetLastModel(config.Name);
    } catch (const std::exception& error) {
        ShowUnexpectedError(error);
    }
}

void TAppForm::SaveCurrentModel() {
    const int row = SelectedRow(ListView1);
    if (row < 0)
        return;
    ModelPageTexts texts;
    // The name is read from the list row, so a rename made in the list is stored through this same
    // path.
    texts.name = Utf8(ListView1->item(row)->text());
    texts.apiUrl = Utf8(EditApiUrl->text());
    texts.apiKey = Utf8(EditApiKey->text());
    texts.model = Utf8(ComboBox1->currentText());
    texts.temperature = Utf8(Edit2->text());
    // cleanText drops any prefix or suffix, and the numbers go over as text so that
    // StoreCurrentModel can check them.
    texts.maxTokens = Utf8(SpinEdit1->cleanText());
    texts.connectionTimeout = Utf8(SpinEditConnection->cleanText());
    texts.responseTimeout = Utf8(SpinEditResponse->cleanText());

    ModelPageCheck check;
    try {
        check = m_modelConfigs->StoreCurrentModel(row, texts);
    } catch (const std::exception& error) {
        // The entry already holds the new values; the file keeps its previous content.
        ShowUnexpectedError(error);
        return;
    }
    if (check.Ok())
        return;
    ShowMessageDialog(FromUtf8(check.warning), MessageType::Warning, DialogButton::Ok,
                      FromUtf8(kWarningTitle), {"OK"});
    // The warning's focus target decides which control receives the cursor; any other target
    // leaves the focus where it is.
    if (check.focus == ModelPageFocus::ListView1)
        ListView1->setFocus();
    else if (check.focus == ModelPageFocus::EditApiUrl)
        EditApiUrl->setFocus();
}

void TAppForm::ListView1Edited(int row, const QString& text) {
    // The list may have been rebuilt between queuing and running, so the row is checked again.
    if (row < 0 || row >= ListView1->count())
        return;
    {
        const QSignalBlocker blocker(ListView1);
        // Setting the text with signals blocked keeps itemChanged from queuing yet another edit.
        ListView1->item(row)->setText(text);
    }
    SaveCurrentModel();
}

void TAppForm::ButtonNewModelClick() {
    // The new entry is appended, so it becomes the last row. For example, with three entries it
    // lands at row 3, the count becomes 4, and row 3 is then selected and loaded.
    m_modelConfigs->AddModelConfig(NewModelConfig());
    SaveShowingFailure(*m_modelConfigs);
    RefreshModelList();
    ListView1SelectItem(ListView1->count() - 1);
}

void TAppForm::ButtonDeleteModelClick() {
    const int row = SelectedRow(ListView1);
    if (row < 0) {
        ShowPlainMessage(kSelectModelToDelete);
        return;
    }
    const QString question =
        QString(kDeleteModelQuestion).arg(FromUtf8((*m_modelConfigs)[static_cast<size_t>(row)].Name));
    if (ShowMessageDialog(question, MessageType::Confirmation, DialogButton::Yes | DialogButton::No,
                          kConfirmTitle) != DialogButton::Yes)
        return;
    m_modelConfigs->DeleteModelConfig(row);
    SaveShowingFailure(*m_modelConfigs);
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

void TAppForm::SpinEdit1Exit() {
    // Text that does not parse as a 32-bit whole number is replaced with kWholeNumberMax, not with
    // the spin box's last value.
    if (!ParseDecimalInt32(Utf8(SpinEdit1->cleanText())))
        SpinEdit1->setValue(kWholeNumberMax);
}

void TAppForm::Button26Click() {
    // Only a blank address is refused here; the untrimmed field text is what gets sent.
    if (Trim(Utf8(EditApiUrl->text())).empty()) {
        ShowMessageDialog(FromUtf8(kEnterApiUrlWarning), MessageType::Warning, DialogButton::Ok,
                          FromUtf8(kWarningTitle), {"OK"});
        EditApiUrl->setFocus();
        return;
    }
    const std::string apiUrlField = Utf8(EditApiUrl->text());
    ModelListRequest request;
    request.apiKey = Utf8(EditApiKey->text());
    request.connectionTimeoutSeconds = SpinEditConnection->value();
    request.responseTimeoutSeconds = SpinEditResponse->value();
    request.caFile = m_environment.caFile;
    const ServiceHosts hosts = m_environment.hosts;

    // The busy cursor is pushed once and popped once, after the catch, so it is restored even when
    // the request throws.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    try {
        auto run = m_requestRunner->Run([&](const std::atomic<bool>& cancel) {
            // Each run copies the request and points the copy's cancel at the runner's flag, so
            // the request built above stays unchanged.
            ModelListRequest cancellable = request;
            cancellable.cancel = &cancel;
            return FetchModelList(apiUrlField, cancellable, hosts);
        });
        // If the run never started, or the window is closing, nothing is shown.
        if (run.started && !run.closeRequested) {
            const ModelListResult& result = *run.value;
            // Outcomes are tried in order: a list fills the combo, then a cancellation shows its
            // box, then a warning is shown, and finally an error shows only when showError is set.
            if (result.obtained)
                ReplaceDropDownList(ComboBox1, result.models);
            else if (run.cancelled)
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

void TAppForm::Button24Click() {
    // The list is OpenAI's whatever the selected configuration, so it goes with an OpenAI key.
    const OpenAiKeyChoice key = ChooseOpenAiKeyOf(*this);
    // Source None means no key was chosen, so nothing is sent.
    if (key.source == OpenAiKeyChoice::Source::None)
        return;
    ModelListRequest request;
    // With Selected, the key comes from the key field on the page; otherwise it is the key
    // returned by the choice.
    request.apiKey = key.source == OpenAiKeyChoice::Source::Selected ? Utf8(EditApiKey->text()) : key.apiKey;
    request.connectionTimeoutSeconds = SpinEditConnection->value();
    request.responseTimeoutSeconds = SpinEditResponse->value();
    request.caFile = m_environment.caFile;
    const ServiceHosts hosts = m_environment.hosts;

    try {
        auto run = m_requestRunner->Run([&](const std::atomic<bool>& cancel) {
            ModelListRequest cancellable = request;
            cancellable.cancel = &cancel;
            return ListApiModels(cancellable, hosts);
        });
        if (!run.started || run.closeRequested)
            return;
        const HttpResponse& response = *run.value;
        if (response.Failed()) {
            // On failure, the status panels are cleared before the error is shown.
            for (QLabel* panel : StatusPanels)
                panel->clear();
            ShowErrorBox(run.cancelled ? QString(kRequestCancelledText) : FromUtf8(response.error));
            return;
        }
        // On success, the raw response body goes to the answer view.
        ShowAnswerText(response.body);
    } catch (const std::exception& error) {
        ShowUnexpectedError(error);
    }
}

} // namespace askwell
