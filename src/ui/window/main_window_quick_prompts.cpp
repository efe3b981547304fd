/*
 * Quick prompts rewrite the chat prompt in Memo1. ConnectQuickPrompts opens PopupMenu2 under
 * Button20 and binds each menu action, by position, to its entry in QuickPromptMenu(), descending
 * into submenus. A chosen command calls AiRewrite, AiParaphrase or AiTekKelime with the entry's
 * word. Each one passes Memo1's text and that word to the askwell function of the same name. The
 * returned text then replaces the prompt as a single edit, with the caret placed where the edit
 * asks.
 */
#include "ui/window/main_window.h"

#include "requests/quick_prompts.h"
#include "ui/window/popup_menu.h"

#include <QAction>
#include <QList>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace askwell {

namespace {

// Replaces the whole text as one edit, so Ctrl+Z brings the user's prompt back.
void WriteQuickPrompt(QPlainTextEdit* memo, const QuickPromptEdit& edit) {
    // The cursor spans the whole document, so insertText replaces everything in one step instead
    // of clearing first and then adding.
    QTextCursor cursor(memo->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(QString::fromStdString(edit.text));
    if (edit.caret) {
        const QTextBlock block = memo->document()->findBlockByNumber(edit.caret->line);
        if (block.isValid())
            cursor.setPosition(block.position() + std::min(edit.caret->column, block.length() - 1));
    }
    memo->setTextCursor(cursor);
    memo->setFocus();
}

void RunQuickPrompt(TAppForm* window, const QuickPromptItem& command) {
    const QString word = QString::fromStdString(command.word);
    switch (command.operation) {
    case QuickPromptOperation::AiRewrite:
        window->AiRewrite(word);
        break;
    case QuickPromptOperation::AiParaphrase:
        window->AiParaphrase(word);
        break;
    case QuickPromptOperation::AiTekKelime:
        window->AiTekKelime(word);
        break;
    }
}

// The menu was built from the same list in the same order; its captions may be translated, so the
// command is bound by position and carries its English word.
void ConnectQuickPromptItems(TAppForm* window, QMenu* menu, const std::vector<QuickPromptItem>& items) {
    const QList<QAction*> actions = menu->actions();
    // The smaller count is used, so entries without an action, or actions without an entry, stay
    // unbound.
    const size_t count = std::min(items.size(), static_cast<size_t>(actions.size()));
    for (size_t i = 0; i < count; ++i) {
        // Separators are actions too, so positions match only when the menu holds one action for
        // each entry, separators included.
        QAction* action = actions[static_cast<qsizetype>(i)];
        const QuickPromptItem& item = items[i];
        switch (item.kind) {
        case QuickPromptItem::Kind::Separator:
            break;
        case QuickPromptItem::Kind::Submenu:
            if (action->menu() != nullptr)
                ConnectQuickPromptItems(window, action->menu(), item.items);
            break;
        case QuickPromptItem::Kind::Command:
            QObject::connect(action, &QAction::triggered, window,
                             [window, &item] { RunQuickPrompt(window, item); });
            break;
        }
    }
}

} // namespace

void TAppForm::ConnectQuickPrompts() {
    auto* opener = new PopupMenuOpener(this);
    opener->setObjectName("QuickPromptsOpener");
    // The opener is parented to the window and is created once here, so every click reuses it.
    connect(Button20, &QToolButton::clicked, opener,
            [this, opener] { opener->ShowPopupBelowButton(Button20, PopupMenu2); });
    ConnectQuickPromptItems(this, PopupMenu2, QuickPromptMenu());
}

void TAppForm::AiRewrite(const QString& toneStr) {
    // The prompt and the word cross over as std::string through QString::toStdString, which yields
    // UTF-8.
    WriteQuickPrompt(Memo1, askwell::AiRewrite(Memo1->toPlainText().toStdString(), toneStr.toStdString()));
}

void TAppForm::AiParaphrase(const QString& toneStr) {
    WriteQuickPrompt(Memo1, askwell::AiParaphrase(Memo1->toPlainText().toStdString(), toneStr.toStdString()));
}

void TAppForm::AiTekKelime(const QString& kelimeStr) {
    WriteQuickPrompt(Memo1,
                     askwell::AiTekKelime(Memo1->toPlainText().toStdString(), kelimeStr.toStdString()));
}

} // namespace askwell
