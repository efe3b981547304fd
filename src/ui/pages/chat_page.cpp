// The Chat page's controls: the prompt area over the answer, the quick prompts, the attachment, the
// font sizes by Ctrl + wheel and the height split.
#include "ui/pages/chat_page.h"

#include "config/settings.h"
#include "platform/error.h"
#include "requests/quick_prompts.h"
#include "ui/desktop/icons.h"
#include "ui/pages/enter_key_filter.h"
#include "ui/pages/page_controls.h"
#include "ui/page_host.h"
#include "ui/qt_text.h"
#include "ui/views/answer_panel.h"
#include "ui/views/popup_menu.h"
#include "ui/views/text_editor.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace askwell {

namespace {

// Alternating caption and pattern pieces separated by '|', with ';' between the patterns of one
// caption; BrowseAttachment passes it to BrowseFileInto with "png" as the default extension.
constexpr const char* kAttachmentFilter =
    "Image/Audio Files|*.png;*.jpg;*.jpeg;*.webp;*.bmp;*.wav;*.mp3|Image "
    "Files|*.png;*.jpg;*.jpeg;*.webp;*.bmp|"
    "Audio Files|*.wav;*.mp3|Any File (*.*)|*.*";

// Each item adds exactly one action to the menu, in list order: a separator action, a submenu's
// menu action, or a command action. ConnectQuickPromptItems depends on this, because it pairs the
// menu's actions with the same list by index.
void AddQuickPromptItems(QMenu* menu, const std::vector<QuickPromptItem>& items) {
    for (const QuickPromptItem& item : items) {
        switch (item.kind) {
        case QuickPromptItem::Kind::Separator:
            menu->addSeparator();
            break;
        case QuickPromptItem::Kind::Submenu:
            // The submenu is filled from the item's own children by the same rule, so its actions
            // line up with item.items.
            AddQuickPromptItems(menu->addMenu(QString::fromStdString(item.caption)), item.items);
            break;
        case QuickPromptItem::Kind::Command:
            // Only the caption is set here; the action is bound to its command later, by position,
            // in ConnectQuickPromptItems.
            menu->addAction(QString::fromStdString(item.caption));
            break;
        }
    }
}

// Replaces the whole text as one edit, so Ctrl+Z brings the user's prompt back.
void WriteQuickPrompt(QPlainTextEdit* memo, const QuickPromptEdit& edit) {
    QTextCursor cursor(memo->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(QString::fromStdString(edit.text));
    if (edit.caret) {
        // The caret's line picks a block and its column is clamped to the block's text. For
        // example, line "abc" has a block length of 4 (the separator counts), so column 10 lands
        // at offset 3, the end of the line. A line past the text leaves the cursor at the end of
        // what was inserted.
        const QTextBlock block = memo->document()->findBlockByNumber(edit.caret->line);
        if (block.isValid())
            cursor.setPosition(block.position() + std::min(edit.caret->column, block.length() - 1));
    }
    // The cursor is applied only after the insert and the caret move, so the view shows the final
    // caret position.
    memo->setTextCursor(cursor);
    memo->setFocus();
}

// The command's word is handed on as it stands; an operation not listed here does nothing.
void RunQuickPrompt(ChatPage* page, const QuickPromptItem& command) {
    const QString word = QString::fromStdString(command.word);
    switch (command.operation) {
    case QuickPromptOperation::AiRewrite:
        page->AiRewrite(word);
        break;
    case QuickPromptOperation::AiParaphrase:
        page->AiParaphrase(word);
        break;
    case QuickPromptOperation::AiTekKelime:
        page->AiTekKelime(word);
        break;
    }
}

// The menu was built from the same list in the same order; its captions may be translated, so the
// command is bound by position and carries its English word.
void ConnectQuickPromptItems(ChatPage* page, QMenu* menu, const std::vector<QuickPromptItem>& items) {
    const QList<QAction*> actions = menu->actions();
    // The count is taken from the shorter of the two lists, so a menu and a list of different
    // lengths never index past either one.
    const size_t count = std::min(items.size(), static_cast<size_t>(actions.size()));
    for (size_t i = 0; i < count; ++i) {
        QAction* action = actions[static_cast<qsizetype>(i)];
        const QuickPromptItem& item = items[i];
        switch (item.kind) {
        case QuickPromptItem::Kind::Separator:
            break;
        case QuickPromptItem::Kind::Submenu:
            // A submenu item whose action carries no menu is skipped rather than followed.
            if (action->menu() != nullptr)
                ConnectQuickPromptItems(page, action->menu(), item.items);
            break;
        case QuickPromptItem::Kind::Command:
            QObject::connect(action, &QAction::triggered, page,
                             [page, &item] { RunQuickPrompt(page, item); });
            break;
        }
    }
}

} // namespace

ChatPage::ChatPage(PageHost& host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName("TabSheet2");
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);

    // The vertical splitter holds the input area above the answer, and neither pane can be dragged
    // shut.
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName("Splitter1");
    m_splitter->setHandleWidth(5);
    m_splitter->setChildrenCollapsible(false);
    page->addWidget(m_splitter);

    // BuildInputArea parents its panel to m_splitter, so the splitter must exist first. It also
    // creates the buttons that the connections below use.
    QWidget* input = BuildInputArea();
    m_answer = new AnswerPanel(host, m_splitter);
    m_splitter->addWidget(input);
    m_splitter->addWidget(m_answer);
    // Only the answer takes extra height when the page grows; the 100/400 sizes hold until
    // ResizeChatBox applies the stored share.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({100, 400});

    // This needs m_quickPromptsButton, which BuildInputArea created.
    ConnectQuickPrompts();
    connect(m_sendButton, &QPushButton::clicked, this, &ChatPage::Send);
    connect(m_browseButton, &QPushButton::clicked, this, &ChatPage::BrowseAttachment);
    connect(m_splitter, &QSplitter::splitterMoved, this, &ChatPage::SplitterMoved);
    OnCtrlWheel(m_prompt, this, [this](bool forward) { ChangePromptFontSize(forward); });
    // The option is read on every key press through this lambda, so a change in Options applies
    // without rebuilding the filter.
    auto* enterKey = new EnterKeyFilter(
        this, [this] { return m_host.AppSettings().Get(kEnterKeyClicksSendButtonOption); });
    enterKey->Watch(m_prompt, m_sendButton);
}

// Quick-prompt strip | prompt box over the attachment row | SEND column.
QWidget* ChatPage::BuildInputArea() {
    auto* panel = new QWidget(m_splitter);
    panel->setObjectName("Panel1");
    auto* input = new QGridLayout(panel);
    input->setContentsMargins(0, 0, 0, 0);
    input->setSpacing(0);

    auto* strip = new QVBoxLayout;
    strip->setSpacing(0);
    m_quickPromptsButton = MakeIconButton(panel, "Button20", "Item35", "Quick prompts");
    strip->addWidget(m_quickPromptsButton);
    strip->addStretch(1);
    // The quick-prompts strip spans both rows of column 0, beside the prompt box and the
    // attachment row.
    input->addLayout(strip, 0, 0, 2, 1);

    m_prompt = MakeTextBox(panel, "Memo1");
    input->addWidget(m_prompt, 0, 1);

    auto* sendColumn = new QVBoxLayout;
    sendColumn->setContentsMargins(3, 0, 0, 0);
    sendColumn->setSpacing(4);
    m_sendButton = MakeSendButton(panel, "Button3", 49);
    m_setBehavior = new QCheckBox("Set the behavior", panel);
    m_setBehavior->setObjectName("CheckBox1");
    m_setBehavior->setToolTip("Set the behavior of the assistant");
    sendColumn->addWidget(m_sendButton);
    sendColumn->addWidget(m_setBehavior);
    sendColumn->addStretch(1);
    // The SEND column sits beside the prompt box only, at a fixed width, so the attachment row
    // below runs the prompt's width.
    input->addWidget(MakeColumnHolder(panel, sendColumn, kSendColumnWidth), 0, 2);

    auto* attachment = new QHBoxLayout;
    attachment->setContentsMargins(0, 2, 0, 0);
    attachment->setSpacing(4);
    m_attachment = MakeEdit(panel, "EditVision");
    m_browseButton = MakeButton(panel, "Button22", "Browse...", 73);
    auto* attachmentLabel = new QLabel("Image/Audio:", panel);
    attachmentLabel->setBuddy(m_attachment);
    attachment->addWidget(attachmentLabel);
    attachment->addWidget(m_attachment, 1);
    attachment->addWidget(m_browseButton);
    auto* attachmentHolder = new QWidget(panel);
    attachmentHolder->setFixedHeight(24);
    attachmentHolder->setLayout(attachment);
    input->addWidget(attachmentHolder, 1, 1);
    // Column 1 and row 0 take all spare space, so the prompt box grows and the attachment row
    // keeps its fixed 24 pixels.
    input->setColumnStretch(1, 1);
    input->setRowStretch(0, 1);
    return panel;
}

void ChatPage::ConnectQuickPrompts() {
    // The menu is built once, from QuickPromptMenu(), and is bound afterwards from the same list.
    m_quickPrompts = new QMenu(this);
    m_quickPrompts->setObjectName("PopupMenu2");
    AddQuickPromptItems(m_quickPrompts, QuickPromptMenu());
    auto* opener = new PopupMenuOpener(this);
    opener->setObjectName("QuickPromptsOpener");
    connect(m_quickPromptsButton, &QToolButton::clicked, opener,
            [this, opener] { opener->ShowPopupBelowButton(m_quickPromptsButton, m_quickPrompts); });
    ConnectQuickPromptItems(this, m_quickPrompts, QuickPromptMenu());
}

// The current prompt and the tone go to the request helper; its result replaces the prompt as one
// undoable edit.
void ChatPage::AiRewrite(const QString& toneStr) {
    WriteQuickPrompt(m_prompt,
                     askwell::AiRewrite(m_prompt->toPlainText().toStdString(), toneStr.toStdString()));
}

void ChatPage::AiParaphrase(const QString& toneStr) {
    WriteQuickPrompt(m_prompt,
                     askwell::AiParaphrase(m_prompt->toPlainText().toStdString(), toneStr.toStdString()));
}

void ChatPage::AiTekKelime(const QString& kelimeStr) {
    WriteQuickPrompt(m_prompt,
                     askwell::AiTekKelime(m_prompt->toPlainText().toStdString(), kelimeStr.toStdString()));
}

// The flag is handed to the history with the next recorded exchange and is cleared when that
// exchange is kept.
void ChatPage::Clear() {
    m_answer->Clear();
    m_chat = ChatState{};
    m_newSessionSinceRecord = true;
}

// The flag is set to false so the next exchange goes into conversationId rather than starting a
// new one.
void ChatPage::Reopen(int64_t conversationId, const HistoryExchange& last) {
    m_answer->ShowAnswerText(last.answer, /*jsonText=*/false);
    m_chat = ChatState{last.chatSystemMessage, last.chatConversation};
    m_historyConversation = conversationId;
    m_newSessionSinceRecord = false;
}

void ChatPage::BrowseAttachment() {
    BrowseFileInto(m_attachment, kAttachmentFilter, "png");
}

void ChatPage::SetPrompt(const QString& text) {
    m_prompt->setPlainText(text);
}

void ChatPage::SetAttachment(const QString& path) {
    m_attachment->setText(path);
}

void ChatPage::StartPrompt() {
    m_prompt->setPlainText("Hello");
    m_prompt->selectAll();
    m_prompt->setFocus();
}

void ChatPage::ApplyStoredFontSizes() {
    // A stored size that is missing or not positive leaves the prompt's font as it is. The answer
    // panel applies its own stored size either way.
    if (const std::optional<int> points = m_host.AppSettings().ChatInputFontSize(); points && *points > 0) {
        QFont font = m_prompt->font();
        font.setPointSize(*points);
        m_prompt->setFont(font);
    }
    m_answer->ApplyStoredFontSize();
}

void ChatPage::ChangePromptFontSize(bool forward) {
    // StepFontSize changes the box's font and returns the new point size, which is then stored.
    const int points = StepFontSize(m_prompt, forward);
    try {
        m_host.AppSettings().SetChatInputFontSize(points);
    } catch (const Error&) {
        // The new size stays for this run even when it cannot be stored.
    }
}

void ChatPage::ResizeChatBox() {
    const int percent = m_host.AppSettings().ChatBoxPercentClamped();
    const int pageHeight = height();
    // This is pageHeight × percent / 100, rounded half to even. For example, a 500-pixel page at
    // 25 gives 125 for the input and 500 − 125 − 5 = 370 for the answer, with a 5-pixel handle.
    const int inputHeight = RoundHalfEven(pageHeight / (100.0 / percent));
    m_splitter->setSizes({inputHeight, std::max(0, pageHeight - inputHeight - m_splitter->handleWidth())});
}

void ChatPage::SplitterMoved() {
    const int pageHeight = height();
    // A page with no height yet would divide by zero, so nothing is stored.
    if (pageHeight <= 0) {
        return;
    }
    try {
        // The input pane's share of the page is stored as a rounded percent. For example, 130 of
        // 520 pixels gives 25. An empty sizes list counts as 0.
        m_host.AppSettings().SetChatBoxPercent(
            RoundHalfEven(m_splitter->sizes().value(0) * 100.0 / pageHeight));
    } catch (const Error&) {
        // The split is a convenience; a failure to store it is not worth a box.
    }
}

} // namespace askwell
