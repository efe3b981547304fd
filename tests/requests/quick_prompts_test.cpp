/*
 * Pins down the quick-prompt menu and what choosing one of its commands does to the prompt text.
 * The first test walks QuickPromptMenu entry by entry: two submenus that each hold one command per
 * tone, then plain commands split by separators. The second test picks commands by their menu
 * position, so it relies on the order the first test checks. It feeds those commands to
 * ApplyQuickPrompt and compares the text and caret that come back.
 */
#include "requests/quick_prompts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace askwell {
namespace {

using Kind = QuickPromptItem::Kind;
using Op = QuickPromptOperation;

TEST(QuickPrompts, MenuStructureAndWords) {
    // The tones in the order each submenu must list them. For every tone, the command's caption
    // and its word are the same string.
    const std::vector<std::string> tones = {"Informative", "Professional", "Friendly",     "Humorous",
                                            "Empathetic",  "Sarcastic",    "Authoritative"};
    struct Entry {
        Kind kind;
        std::string caption;
        Op operation;
    };
    // Separators carry AiTekKelime here only to fill the field; the loop never compares a
    // separator's operation.
    const Entry expected[] = {
        {Kind::Submenu, "Rewrite", Op::AiRewrite},       {Kind::Submenu, "Paraphrase", Op::AiParaphrase},
        {Kind::Separator, "", Op::AiTekKelime},          {Kind::Command, "Summarize", Op::AiTekKelime},
        {Kind::Command, "Simplify", Op::AiTekKelime},    {Kind::Separator, "", Op::AiTekKelime},
        {Kind::Command, "Expand", Op::AiTekKelime},      {Kind::Command, "Elaborate", Op::AiTekKelime},
        {Kind::Separator, "", Op::AiTekKelime},          {Kind::Command, "Formalize", Op::AiTekKelime},
        {Kind::Command, "Informalize", Op::AiTekKelime},
    };
    const auto& menu = QuickPromptMenu();
    ASSERT_EQ(menu.size(), std::size(expected));
    for (size_t i = 0; i < menu.size(); ++i) {
        SCOPED_TRACE(i);
        const QuickPromptItem& item = menu[i];
        const Entry& want = expected[i];
        EXPECT_EQ(item.kind, want.kind);
        EXPECT_EQ(item.caption, want.caption);
        // Only the expected kind decides which fields are compared. A command's word must equal
        // its caption and it has no children. A submenu's children must all be commands carrying
        // the submenu's operation.
        switch (want.kind) {
        case Kind::Submenu: {
            // ASSERT rather than EXPECT, so the loop below never indexes past a short child list.
            ASSERT_EQ(item.items.size(), tones.size());
            for (size_t t = 0; t < tones.size(); ++t) {
                EXPECT_EQ(item.items[t].kind, Kind::Command);
                EXPECT_EQ(item.items[t].caption, tones[t]);
                EXPECT_EQ(item.items[t].word, tones[t]);
                EXPECT_EQ(item.items[t].operation, want.operation);
            }
            break;
        }
        case Kind::Command:
            EXPECT_EQ(item.word, want.caption);
            EXPECT_EQ(item.operation, want.operation);
            EXPECT_TRUE(item.items.empty());
            break;
        case Kind::Separator:
            EXPECT_TRUE(item.items.empty());
            break;
        }
    }
}

TEST(QuickPrompts, InstructionGoesInFrontOfThePrompt) {
    // In the tone list, index 2 is Friendly and index 5 is Sarcastic. Top-level [3] and [10] are
    // Summarize and Informalize, counting the separators at positions 2, 5 and 8.
    const QuickPromptItem& rewriteFriendly = QuickPromptMenu()[0].items[2];
    const QuickPromptItem& paraphraseSarcastic = QuickPromptMenu()[1].items[5];
    const QuickPromptItem& summarize = QuickPromptMenu()[3];
    const QuickPromptItem& informalize = QuickPromptMenu()[10];
    struct Case {
        const QuickPromptItem& command;
        std::string prompt;
        std::string text;
        bool caretAtSecondLine;
    } cases[] = {
        {rewriteFriendly, "Hello", "Rewrite in Friendly tone:\r\nHello", true},
        {summarize, "", "Summarize:\r\n", false},
        {paraphraseSarcastic, "   ", "Paraphrase in Sarcastic tone:\r\n", true},
        {informalize, "\t\r\n \x01\x1F", "Informalize:\r\n", false},
        // Only a blank prompt is dropped; the text itself goes in untrimmed.
        {summarize, "  two\r\nlines \n", "Summarize:\r\n  two\r\nlines \n", false},
        {paraphraseSarcastic, "\xC2\xA0", "Paraphrase in Sarcastic tone:\r\n\xC2\xA0", true},
        // Commands stack, each in front of the lines already there.
        {summarize, "Rewrite in Friendly tone:\r\nHello", "Summarize:\r\nRewrite in Friendly tone:\r\nHello",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.word + " on [" + c.prompt + "]");
        // A prompt made only of spaces, tabs, line ends and control bytes such as \x01 counts as
        // blank, leaving just the instruction and its CR LF. A non-breaking space (UTF-8 C2 A0) is
        // kept as text.
        const QuickPromptEdit edit = ApplyQuickPrompt(c.command, c.prompt);
        EXPECT_EQ(edit.text, c.text);
        if (c.caretAtSecondLine) {
            EXPECT_EQ(edit.caret, (CaretPosition{1, 0}));
        } else {
            EXPECT_EQ(edit.caret, std::nullopt);
        }
    }
}

} // namespace
} // namespace askwell
