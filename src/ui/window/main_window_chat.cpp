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
    // The page follows the menu's marks, however they change.
    connect(EnterkeyclicksSendbutton1, &QAction::toggled, m_chatPage, &ChatPage::SetEnterSends);
    connect(MaintainConversationFlow1, &QAction::toggled, m_chatPage, &ChatPage::SetMaintainConversation);
    connect(ShowRawJSON1, &QAction::toggled, m_chatPage, &ChatPage::SetShowRawJson);
    connect(StreamAnswers1, &QAction::toggled, m_chatPage, &ChatPage::SetStreamAnswers);
    connect(KeepHistory1, &QAction::toggled, this, [this](bool on) { m_history->SetEnabled(on); });
    connect(Clear1, &QAction::triggered, this, &TAppForm::Clear1Click);
    // The menu has already flipped the check mark; the commands flip it themselves, as tests and
    // other callers expect of them.
    const auto connectToggle = [this](QAction* action, void (TAppForm::*command)()) {
        connect(action, &QAction::triggered, this, [this, action, command] {
            action->setChecked(!action->isChecked());
            (this->*command)();
        });
    };
    connectToggle(EnterkeyclicksSendbutton1, &TAppForm::EnterkeyclicksSendbutton1Click);
    connectToggle(MaintainConversationFlow1, &TAppForm::MaintainConversationFlow1Click);
    connectToggle(SaveLogs1, &TAppForm::SaveLogs1Click);
    connectToggle(KeepHistory1, &TAppForm::KeepHistory1Click);
    connectToggle(ViewasMarkdown1, &TAppForm::ViewasMarkdown1Click);
    connectToggle(ShowRawJSON1, &TAppForm::ShowRawJSON1Click);
    connectToggle(StreamAnswers1, &TAppForm::StreamAnswers1Click);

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

void TAppForm::EnterkeyclicksSendbutton1Click() {
    const bool on = !EnterkeyclicksSendbutton1->isChecked();
    EnterkeyclicksSendbutton1->setChecked(on);
    m_settings->SetEnterKeyClicksSendButton(on);
}

void TAppForm::MaintainConversationFlow1Click() {
    const bool on = !MaintainConversationFlow1->isChecked();
    MaintainConversationFlow1->setChecked(on);
    // The conversation model is OpenAI's; another server may not know it, so its model stays.
    if (on)
        EnsureHiddenParts();
    if (on && ProviderOfHost(CurrentApiSettings().url, m_environment.hosts) == ApiProvider::OpenAi)
        m_apiPanel->SetModel("gpt-4-turbo");
    m_settings->SetMaintainConversationFlow(on);
}

void TAppForm::KeepHistory1Click() {
    const bool on = !KeepHistory1->isChecked();
    KeepHistory1->setChecked(on);
    m_settings->SetKeepHistory(on);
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

void TAppForm::ShowRawJSON1Click() {
    const bool on = !ShowRawJSON1->isChecked();
    ShowRawJSON1->setChecked(on);
    m_settings->SetShowRawJSON(on);
}

void TAppForm::StreamAnswers1Click() {
    const bool on = !StreamAnswers1->isChecked();
    StreamAnswers1->setChecked(on);
    m_settings->SetStreamAnswers(on);
}

void TAppForm::ViewasMarkdown1Click() {
    // Checked: the text view is on view; the command switches to the other view.
    const bool text = !ViewasMarkdown1->isChecked();
    m_chatPage->Answer().ShowTextView(text);
    ViewasMarkdown1->setChecked(text);
    m_settings->SetViewAsMarkdown(text);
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
