#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace askwell {

enum class QuickPromptOperation { AiRewrite, AiParaphrase, AiTekKelime };

// One entry of the quick-prompt menu. Captions are English and go through the translation when
// shown; the word written into the prompt stays English whatever the menu's language.
struct QuickPromptItem {
    enum class Kind { Command, Submenu, Separator };

    Kind kind = Kind::Command;
    std::string caption;
    QuickPromptOperation operation = QuickPromptOperation::AiTekKelime; // commands
    std::string word;                                                   // commands
    std::vector<QuickPromptItem> items;                                 // submenus

    bool operator==(const QuickPromptItem&) const = default;
};

// The menu in display order: "Rewrite" and "Paraphrase" with the seven tones each, then the six
// one-word commands in pairs between separators.
const std::vector<QuickPromptItem>& QuickPromptMenu();

struct CaretPosition {
    int line = 0;
    int column = 0;

    bool operator==(const CaretPosition&) const = default;
};

// The prompt box after a command: its whole new text and, when the command places it, the caret.
struct QuickPromptEdit {
    std::string text;
    std::optional<CaretPosition> caret;
};

// Each puts its instruction line and CR LF in front of the prompt text. A prompt that is blank
// (only characters of code 32 or less) is dropped.
QuickPromptEdit AiRewrite(std::string_view promptText, std::string_view toneStr);
QuickPromptEdit AiParaphrase(std::string_view promptText, std::string_view toneStr);
// Leaves the caret where the box puts it.
QuickPromptEdit AiTekKelime(std::string_view promptText, std::string_view kelimeStr);

// The command of a menu item applied to the prompt text.
QuickPromptEdit ApplyQuickPrompt(const QuickPromptItem& command, std::string_view promptText);

} // namespace askwell
