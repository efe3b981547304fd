/*
 * Describes the quick-prompt menu and turns a chosen command into an edit of the prompt text.
 * QuickPromptMenu builds a static tree once: two tone submenus whose items each carry a tone as
 * their word, then single-word commands, with separators between groups. ApplyQuickPrompt
 * dispatches on the item's operation to AiRewrite, AiParaphrase or AiTekKelime. Each of these puts
 * an instruction line in front of the prompt through PutInFront.
 */
#include "requests/quick_prompts.h"

#include "platform/text_util.h"

#include <array>
#include <utility>

namespace askwell {

namespace {

constexpr std::array<std::string_view, 7> kTones = {
    "Informative", "Professional", "Friendly", "Humorous", "Empathetic", "Sarcastic", "Authoritative",
};

// Caption and word are the same text, so the menu label is exactly what gets inserted.
QuickPromptItem Command(QuickPromptOperation operation, std::string_view word) {
    QuickPromptItem item;
    item.caption = word;
    item.operation = operation;
    item.word = word;
    return item;
}

QuickPromptItem Submenu(std::string_view caption, QuickPromptOperation operation) {
    QuickPromptItem item;
    item.kind = QuickPromptItem::Kind::Submenu;
    item.caption = caption;
    for (const std::string_view tone : kTones)
        item.items.push_back(Command(operation, tone));
    return item;
}

QuickPromptItem Separator() {
    QuickPromptItem item;
    item.kind = QuickPromptItem::Kind::Separator;
    return item;
}

// The instruction always ends with CRLF, and a prompt that is blank after trimming is dropped,
// e.g. "   " gives just "Summarize:\r\n". Otherwise the prompt follows untrimmed, and caretToText
// sets the caret to CaretPosition{1, 0}.
QuickPromptEdit PutInFront(std::string_view promptText, std::string instruction, bool caretToText) {
    QuickPromptEdit edit;
    edit.text = std::move(instruction) + "\r\n";
    if (!Trim(promptText).empty())
        edit.text += promptText;
    if (caretToText)
        edit.caret = CaretPosition{1, 0};
    return edit;
}

} // namespace

const std::vector<QuickPromptItem>& QuickPromptMenu() {
    using Op = QuickPromptOperation;
    // Built on the first call and returned by reference afterwards.
    static const std::vector<QuickPromptItem> menu = {
        Submenu("Rewrite", Op::AiRewrite),     Submenu("Paraphrase", Op::AiParaphrase), Separator(),
        Command(Op::AiTekKelime, "Summarize"), Command(Op::AiTekKelime, "Simplify"),    Separator(),
        Command(Op::AiTekKelime, "Expand"),    Command(Op::AiTekKelime, "Elaborate"),   Separator(),
        Command(Op::AiTekKelime, "Formalize"), Command(Op::AiTekKelime, "Informalize"),
    };
    return menu;
}

QuickPromptEdit AiRewrite(std::string_view promptText, std::string_view toneStr) {
    // Example: tone "Friendly" and prompt "hello" give "Rewrite in Friendly tone:\r\nhello".
    return PutInFront(promptText, "Rewrite in " + std::string(toneStr) + " tone:", true);
}

QuickPromptEdit AiParaphrase(std::string_view promptText, std::string_view toneStr) {
    return PutInFront(promptText, "Paraphrase in " + std::string(toneStr) + " tone:", true);
}

QuickPromptEdit AiTekKelime(std::string_view promptText, std::string_view kelimeStr) {
    return PutInFront(promptText, std::string(kelimeStr) + ":", false);
}

QuickPromptEdit ApplyQuickPrompt(const QuickPromptItem& command, std::string_view promptText) {
    switch (command.operation) {
    case QuickPromptOperation::AiRewrite:
        return AiRewrite(promptText, command.word);
    case QuickPromptOperation::AiParaphrase:
        return AiParaphrase(promptText, command.word);
    case QuickPromptOperation::AiTekKelime:
        // Breaking out lets the fallback below also cover any value outside the enum, since the
        // switch has no default.
        break;
    }
    return AiTekKelime(promptText, command.word);
}

} // namespace askwell
