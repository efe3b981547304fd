// The chat session's place in the window: the Chat menu's options, the chat page's log lines into
// the log page, a conversation reopened from the History page, and the handlers of the pages'
// controls, which forward to the pages.
#include "ui/window/main_window.h"

#include "platform/file_util.h"
#include "requests/service_hosts.h"
#include "ui/dialogs/dialogs.h"
#include "ui/pages/api_settings_panel.h"
#include "ui/pages/chat_page.h"
#include "ui/pages/history_page.h"
#include "ui/pages/log_page.h"
#include "ui/qt_text.h"
#include "ui/runtime/history_keeper.h"
#include "ui/views/answer_panel.h"

#include <QAction>
#include <QLabel>

namespace askwell {

void TAppForm::ConnectChat() {
    connect(Clear1, &QAction::triggered, this, &TAppForm::Clear1Click);
    // The menu has already flipped the check mark; the command sets it itself, as tests and other
    // callers expect of it.
    connect(SaveLogs1, &QAction::triggered, this, [this] {
        SaveLogs1->setChecked(!SaveLogs1->isChecked());
        SaveLogs1Click();
    });

    connect(m_chatPage, &ChatPage::LogLine, m_logPage, &LogPage::AppendLogLine);
    connect(m_chatPage, &ChatPage::LogText, m_logPage, &LogPage::AppendLogText);
    connect(m_chatPage, &ChatPage::ExchangeLogged, this,
            [this] { m_logPage->SaveAfterExchange(SaveLogs1->isChecked()); });
}

void TAppForm::Button3Click() {
    m_chatPage->Send();
}

void TAppForm::StatusBarSifirla() {
    for (QLabel* panel : StatusPanels) {
        panel->clear();
        panel->setToolTip({});
    }
}

void TAppForm::Clear1Click() {
    EnsureHiddenParts();
    m_chatPage->Clear();
}

const ChatState& TAppForm::Chat() const {
    return m_chatPage->Chat();
}

void TAppForm::MaintainConversationFlowChanged(bool on) {
    if (!on)
        return;
    // The conversation model is OpenAI's; another server may not know it, so its model stays.
    EnsureHiddenParts();
    if (ProviderOfHost(CurrentApiSettings().url, m_environment.hosts) == ApiProvider::OpenAi)
        m_apiPanel->SetModel("gpt-4-turbo");
}

void TAppForm::KeepHistoryChanged(bool on) {
    m_history->SetEnabled(on);
    // Nothing more is kept from now on; what was kept goes only when the user says so.
    if (on || !FileExists(m_history->File()))
        return;
    if (!AskYesNo(Tr("Delete the conversations kept so far?")))
        return;
    m_history->DeleteAll();
}

HistoryKeeper& TAppForm::History() {
    return *m_history;
}

// Reopen in the History page: the conversation goes on in the Chat page.
void TAppForm::ConnectHistory() {
    connect(m_historyPage, &HistoryPage::Reopened, this,
            [this](int64_t conversationId, const HistoryExchange& last) {
                PageControl2->setCurrentWidget(m_chatPage);
                m_chatPage->Reopen(conversationId, last);
            });
}

QString TAppForm::PickRememberedFolder() {
    FolderDialogOptions options;
    options.title = "Select folder:";
    options.acceptCaption = "Select";
    options.initialFolder = m_lastPickedFolder;
    const QString folder = CurrentDialogs().PickFolder(this, options);
    if (!folder.isEmpty())
        m_lastPickedFolder = folder;
    return folder;
}

void TAppForm::SaveLogs1Click() {
    if (SaveLogs1->isChecked()) {
        SaveLogs1->setChecked(false);
        m_settings->SetLogDirectory("");
        return;
    }
    const QString folder = PickRememberedFolder();
    if (folder.isEmpty())
        return;
    m_settings->SetLogDirectory(Utf8(folder));
    SaveLogs1->setChecked(true);
}

void TAppForm::Button22Click() {
    m_chatPage->BrowseAttachment();
}

void TAppForm::ChatMemoGoster(const QString& answer) {
    const std::string bytes = answer.toStdString();
    ShowAnswerText(bytes);
}

void TAppForm::ShowAnswerText(std::string_view answer, bool jsonText) {
    m_chatPage->Answer().ShowAnswerText(answer, jsonText);
}

void TAppForm::Button25Click() {
    m_chatPage->Answer().Button25Click();
}

void TAppForm::Button21Click() {
    m_chatPage->Answer().Button21Click();
}

int TAppForm::GetBrowserZoom() const {
    return m_chatPage->Answer().GetBrowserZoom();
}

void TAppForm::MenuItem2Click() {
    m_chatPage->Answer().Copy();
}

void TAppForm::MenuItem6Click() {
    m_chatPage->Answer().SelectAll();
}

void TAppForm::AiRewrite(const QString& toneStr) {
    m_chatPage->AiRewrite(toneStr);
}

void TAppForm::AiParaphrase(const QString& toneStr) {
    m_chatPage->AiParaphrase(toneStr);
}

void TAppForm::AiTekKelime(const QString& kelimeStr) {
    m_chatPage->AiTekKelime(kelimeStr);
}

void TAppForm::ResizeChatBox() {
    if (!m_settings) {
        return; // a resize during construction, before the settings are open
    }
    m_chatPage->ResizeChatBox();
}

void TAppForm::Cut1Click() {
    m_logPage->Cut();
}

void TAppForm::Copy1Click() {
    m_logPage->Copy();
}

void TAppForm::Paste1Click() {
    m_logPage->Paste();
}

void TAppForm::Delete1Click() {
    m_logPage->Delete();
}

void TAppForm::SelectAll1Click() {
    m_logPage->SelectAll();
}

} // namespace askwell
