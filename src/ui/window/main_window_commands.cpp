// The window's navigation and editing commands: the API Settings item, Load, Save, Exit, online
// help, the context menus' clipboard commands and dropped files.
#include "ui/window/main_window.h"

#include "platform/error.h"
#include "platform/file_util.h"
#include "platform/text_util.h"
#include "services/post_form.h"
#include "translation/text_decode.h"
#include "ui/dialogs/dialogs.h"
#include "ui/qt_text.h"
#include "ui/pages/api_settings_panel.h"
#include "ui/pages/chat_page.h"
#include "ui/pages/log_page.h"
#include "ui/pages/text_to_speech_page.h"
#include "ui/runtime/keyring_keys.h"
#include "ui/runtime/request_runner.h"
#include "ui/views/answer_panel.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QStatusBar>
#include <QLayout>
#include <QMimeData>
#include <QTabWidget>
#include <QUrl>

#include <string>

namespace askwell {

namespace {

constexpr int kChatPage = 0;
const QString kAnyFileFilter = "Any File (*.*)|*.*";

void ShowFileErrorBox(const QString& text) {
    ShowMessageDialog(text, MessageType::Error, DialogButton::Ok, ApplicationTitle());
}

} // namespace

void TAppForm::Settings1Click() {
    EnsureHiddenParts();
    // A menu click has already flipped the check mark; the panel's own state decides.
    const bool show = m_apiPanel->isHidden();
    Settings1->setChecked(show);
    m_apiPanel->setVisible(show);
    ApplyLayoutNow();
    ResizeChatBox();
}

void TAppForm::RevealApiSettings() {
    RevealApiSettings(ApiSettingsFocus::Key);
}

void TAppForm::RevealApiSettings(ApiSettingsFocus focus) {
    EnsureHiddenParts();
    Settings1->setChecked(true);
    m_apiPanel->setVisible(true);
    ApplyLayoutNow();
    ResizeChatBox();
    m_apiPanel->Focus(focus);
}

RequestRunner& TAppForm::SharedRunner() {
    EnsureHiddenParts();
    return *m_requestRunner;
}

std::string TAppForm::TrimApiKeyField() {
    EnsureHiddenParts();
    return m_apiPanel->TrimApiKeyField();
}

ApiSettings TAppForm::CurrentApiSettings() const {
    return m_apiPanel ? m_apiPanel->Current() : ApiSettings{};
}

const std::vector<TModelConfig>& TAppForm::Configurations() const {
    const KeyringKeys* keys = KeptKeys();
    if (!keys)
        return m_modelConfigs->Items();
    m_keyedConfigs = m_modelConfigs->Items();
    for (TModelConfig& config : m_keyedConfigs)
        config.APIKey = KeyOf(config, keys);
    return m_keyedConfigs;
}

void TAppForm::SetStatusText(int panel, const QString& text) {
    StatusPanels[panel]->setText(text);
    StatusPanels[panel]->setToolTip({});
}

void TAppForm::SetStatusHint(int panel, const QString& hint) {
    StatusPanels[panel]->setToolTip(hint);
}

void TAppForm::RepaintStatusBar() {
    StatusBar1->repaint();
}

void TAppForm::ResetStatusBar() {
    StatusBarSifirla();
}

void TAppForm::RefreshModelList() {
    m_apiPanel->RefreshModelList();
}

void TAppForm::SaveCurrentModel() {
    m_apiPanel->SaveCurrentModel();
}

void TAppForm::ListView1SelectItem(int row) {
    m_apiPanel->ListView1SelectItem(row);
}

void TAppForm::ListView1Edited(int row, const QString& text) {
    m_apiPanel->ListView1Edited(row, text);
}

void TAppForm::ButtonNewModelClick() {
    m_apiPanel->ButtonNewModelClick();
}

void TAppForm::ButtonDeleteModelClick() {
    m_apiPanel->ButtonDeleteModelClick();
}

void TAppForm::SpinEdit1Exit() {
    m_apiPanel->SpinEdit1Exit();
}

void TAppForm::Button4Click() {
    m_apiPanel->Button4Click();
}

void TAppForm::Button26Click() {
    m_apiPanel->Button26Click();
}

void TAppForm::Button24Click() {
    m_apiPanel->Button24Click();
}

void TAppForm::ApplyLayoutNow() {
    // The Chat page gets its new height only when the layout runs; the proportion needs it now.
    if (QLayout* layout = centralWidget()->layout()) {
        layout->activate();
    }
    if (QLayout* layout = PanelClient->layout()) {
        layout->activate();
    }
}

void TAppForm::Load1Click() {
    EnsureHiddenParts();
    FileDialogOptions options;
    options.defaultExtension = "txt";
    options.filter = kAnyFileFilter;
    const QString fileName = CurrentDialogs().OpenFile(this, options);
    if (fileName.isEmpty()) {
        return;
    }
    try {
        // UTF-8 when the bytes are, else by byte-order mark, else the legacy Windows code page.
        const std::string text = DecodeText(ReadFileBytes(Utf8ToPath(fileName.toStdString())));
        m_chatPage->SetPrompt(FromUtf8(text));
    } catch (const Error& error) {
        ShowFileErrorBox(QString::fromStdString(error.what()));
    }
}

void TAppForm::Save1Click() {
    EnsureHiddenParts();
    FileDialogOptions options;
    options.defaultExtension = "txt";
    options.filter = kAnyFileFilter;
    const QString fileName = CurrentDialogs().SaveFile(this, options);
    if (fileName.isEmpty()) {
        return;
    }
    const QString text =
        PageControl2->currentIndex() == kChatPage ? m_chatPage->Answer().Text() : m_logPage->Text();
    std::string bytes;
    for (const std::string& line : SplitLines(Utf8(text))) {
        bytes += line;
        bytes += "\r\n";
    }
    try {
        WriteFileAtomic(Utf8ToPath(fileName.toStdString()), bytes);
    } catch (const Error& error) {
        ShowFileErrorBox(QString::fromStdString(error.what()));
    }
}

void TAppForm::Exit1Click() {
    close();
}

void TAppForm::Help2Click() {
    if (m_environment.openUrl) {
        m_environment.openUrl(OnlineHelpUrl(DefaultMakerOrigin(), m_identity.productName));
    }
}

void TAppForm::DropFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        if (PageControl2->currentIndex() == kChatPage) {
            m_chatPage->SetAttachment(path); // whole: a cut path names another file, or none
        }
    }
}

namespace {

// The local files of a drag, in the order the drag lists them; empty when it carries none.
QStringList DroppedLocalFiles(const QMimeData* mime) {
    QStringList paths;
    if (mime == nullptr || !mime->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    return paths;
}

} // namespace

void TAppForm::AcceptFileDropsEverywhere() {
    // Files dropped anywhere on the window go to the window, not to the text box or view under the
    // pointer (which would insert the file's address as text or navigate to it). An application
    // filter also sees the children the HTML view makes for itself later.
    qApp->installEventFilter(this);
}

bool TAppForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
        return QMainWindow::eventFilter(watched, event);
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget == this || widget->window() != this) {
        return QMainWindow::eventFilter(watched, event);
    }
    switch (type) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!DroppedLocalFiles(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = DroppedLocalFiles(drop->mimeData());
        if (!paths.isEmpty()) {
            drop->acceptProposedAction();
            DropFiles(paths);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TAppForm::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedLocalFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TAppForm::dropEvent(QDropEvent* event) {
    const QStringList paths = DroppedLocalFiles(event->mimeData());
    if (!paths.isEmpty()) {
        event->acceptProposedAction();
        DropFiles(paths);
    }
}

void TAppForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The audio pages may not be made yet; they size the button themselves when they are.
    if (m_hiddenPartsBuilt) {
        m_textToSpeechPage->ResizePlayButton();
    }
    ResizeChatBox();
}

} // namespace askwell
