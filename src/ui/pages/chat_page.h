#pragma once

#include "history/history_types.h"
#include "requests/chat_request.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <string_view>

class QCheckBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QToolButton;

namespace askwell {

class AnswerPanel;
class PageHost;

// The Chat page (TabSheet2): the prompt box with its SEND, attachment and behaviour switch, the quick
// prompts, and the answer below; the running conversation and the chat request.
class ChatPage : public QWidget {
    Q_OBJECT

public:
    ChatPage(PageHost& host, QWidget* parent);

    // SEND (Button3): checks, logs the prompt, runs the request and shows and logs the answer.
    void Send();
    // "New Session": the answer views and the conversation emptied.
    void Clear();
    // Takes up a conversation of the history where its last exchange left it: that answer in view,
    // the chat state as it was sent, and the next exchange recorded into the same conversation.
    void Reopen(int64_t conversationId, const HistoryExchange& last);
    // Button22: picks the file to attach.
    void BrowseAttachment();

    // The quick prompts' commands, which rewrite the prompt box.
    void AiRewrite(const QString& toneStr);
    void AiParaphrase(const QString& toneStr);
    void AiTekKelime(const QString& kelimeStr);

    // The behaviour message and the conversation sent with each request.
    const ChatState& Chat() const { return m_chat; }
    AnswerPanel& Answer() const { return *m_answer; }

    void SetPrompt(const QString& text);
    void SetAttachment(const QString& path);
    // The first show: "Hello", selected, with the focus.
    void StartPrompt();
    // The stored font sizes of the prompt box and the answer's text view.
    void ApplyStoredFontSizes();
    // Keeps the prompt area at its stored share of the page.
    void ResizeChatBox();

signals:
    // A line for the conversation log, as it is.
    void LogLine(std::string_view line);
    // A text for the conversation log, whose line breaks become the log's own.
    void LogText(std::string_view text);
    // The exchange is in the log: time to bring the day's file up to date.
    void ExchangeLogged();

private:
    QWidget* BuildInputArea();
    void ConnectQuickPrompts();
    void ChangePromptFontSize(bool forward);
    void SplitterMoved();
    // The status bar and the log once a request has come back (chat_page_send.cpp).
    void ShowTokens(const ChatResult& answer, double elapsedSeconds);
    // Keeps the finished exchange in the history (chat_page_send.cpp).
    void KeepInHistory(HistoryExchange exchange);

    PageHost& m_host;
    QSplitter* m_splitter = nullptr;
    QToolButton* m_quickPromptsButton = nullptr;
    QMenu* m_quickPrompts = nullptr;
    QPlainTextEdit* m_prompt = nullptr;
    QLineEdit* m_attachment = nullptr;
    QPushButton* m_browseButton = nullptr;
    QPushButton* m_sendButton = nullptr;
    QCheckBox* m_setBehavior = nullptr;
    AnswerPanel* m_answer = nullptr;

    ChatState m_chat;
    // The history's conversation the last exchange went into (0: none), and whether "New Session"
    // came since.
    int64_t m_historyConversation = 0;
    bool m_newSessionSinceRecord = false;
};

} // namespace askwell
