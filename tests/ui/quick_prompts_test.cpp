/*
 * Tests PopupMenuOpener and the quick-prompts menu. OpenerTest puts two buttons and two menus on a
 * shown host and feeds the opener a clock through SetClock, so the tests control time. The cases
 * show that reopening the same button and menu within 100 ms of the menu closing is swallowed
 * once. QuickPromptsTest uses the main window's PopupMenu2: its layout, the instruction line each
 * command writes into Memo1, undo, English wording under translated captions, and Button20 opening
 * the menu through the opener named QuickPromptsOpener.
 */
#include "window_fixture.h"

#include "ui/window/main_window.h"
#include "ui/views/popup_menu.h"

#include <QAction>
#include <QLineEdit>
#include <QList>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTextCursor>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace askwell::test {
namespace {

// A menu's entries as captions, separators as "-", submenus as "Caption>".
QStringList Entries(QMenu* menu) {
    QStringList entries;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            entries << "-";
        else if (action->menu() != nullptr)
            entries << action->text() + ">";
        else
            entries << action->text();
    }
    return entries;
}

// Walks one menu level per path entry; at each level the last action with matching text wins.
// Returns null for an empty path, a missing caption, or a step before the last that has no
// submenu.
QAction* FindAction(QMenu* menu, const QStringList& path) {
    for (qsizetype level = 0; level < path.size(); ++level) {
        QAction* found = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == path[level])
                found = action;
        }
        if (found == nullptr)
            return nullptr;
        if (level + 1 == path.size())
            return found;
        menu = found->menu();
        if (menu == nullptr)
            return nullptr;
    }
    return nullptr;
}

class OpenerTest : public ::testing::Test {
protected:
    // The host is shown so that mapToGlobal and popup positions are real screen positions. The
    // clock reads m_now, so a test moves time by changing m_now.
    OpenerTest() {
        m_host.setGeometry(100, 100, 200, 100);
        m_button = new QToolButton(&m_host);
        m_button->setGeometry(10, 20, 25, 25);
        m_otherButton = new QToolButton(&m_host);
        m_otherButton->setGeometry(50, 20, 25, 25);
        m_menu = new QMenu(&m_host);
        m_menu->addAction("One");
        m_otherMenu = new QMenu(&m_host);
        m_otherMenu->addAction("Two");
        m_host.show();
        m_opener.SetClock([this] { return m_now; });
    }

    // Hides the menus so no popup stays open once the host destroys them.
    ~OpenerTest() override {
        m_menu->hide();
        m_otherMenu->hide();
    }

    QWidget m_host;
    QToolButton* m_button = nullptr;
    QToolButton* m_otherButton = nullptr;
    QMenu* m_menu = nullptr;
    QMenu* m_otherMenu = nullptr;
    PopupMenuOpener m_opener;
    int64_t m_now = 1000;
};

TEST_F(OpenerTest, OpensWithItsTopLeftAtTheButtonsBottomLeft) {
    m_opener.ShowPopupBelowButton(m_button, m_menu);
    ASSERT_TRUE(m_menu->isVisible());
    EXPECT_EQ(m_menu->pos(), m_button->mapToGlobal(QPoint(0, m_button->height())));
}

// 99 ms is swallowed and 100 ms opens, so the window is under 100 ms. A different button or a
// different menu is never swallowed, even at once.
TEST_F(OpenerTest, ASecondOpeningRightAfterTheMenuClosedIsSwallowedOnce) {
    struct Case {
        const char* name;
        int64_t delay;
        bool otherButton;
        bool otherMenu;
        bool opens;
    };
    const Case cases[] = {
        {"same pair at once", 0, false, false, false},
        {"same pair after 99 ms", 99, false, false, false},
        {"same pair after 100 ms", 100, false, false, true},
        {"same pair much later", 5000, false, false, true},
        {"another menu at once", 0, false, true, true},
        {"another button at once", 0, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh opener per case keeps one case's close from swallowing the next case's click.
        PopupMenuOpener opener;
        int64_t now = 1000;
        opener.SetClock([&now] { return now; });
        opener.ShowPopupBelowButton(m_button, m_menu);
        ASSERT_TRUE(m_menu->isVisible());
        m_menu->hide();
        now += c.delay;
        QMenu* menu = c.otherMenu ? m_otherMenu : m_menu;
        opener.ShowPopupBelowButton(c.otherButton ? m_otherButton : m_button, menu);
        EXPECT_EQ(menu->isVisible(), c.opens);
        menu->hide();
    }
}

// After 10 ms the click is swallowed; after 10 ms more the next click opens, because the swallow
// is used up.
TEST_F(OpenerTest, TheClickAfterASwallowedOneOpensTheMenu) {
    m_opener.ShowPopupBelowButton(m_button, m_menu);
    m_menu->hide();
    m_now += 10;
    m_opener.ShowPopupBelowButton(m_button, m_menu);
    ASSERT_FALSE(m_menu->isVisible());
    m_now += 10;
    m_opener.ShowPopupBelowButton(m_button, m_menu);
    EXPECT_TRUE(m_menu->isVisible());
}

// Triggering an item and then closing still counts as a close, so a click 50 ms later is
// swallowed.
TEST_F(OpenerTest, ChoosingAnItemCountsAsClosing) {
    m_opener.ShowPopupBelowButton(m_button, m_menu);
    m_menu->actions().front()->trigger();
    m_menu->hide();
    m_now += 50;
    m_opener.ShowPopupBelowButton(m_button, m_menu);
    EXPECT_FALSE(m_menu->isVisible());
}

// If the opener still remembered the dead button's pointer, a new button at the same address would
// match it and its click would be swallowed.
TEST_F(OpenerTest, ADestroyedButtonIsForgotten) {
    auto* doomed = new QToolButton(&m_host);
    m_opener.ShowPopupBelowButton(doomed, m_menu);
    delete doomed;
    m_menu->hide();
    // A new button may take the dead one's address; it must still open the menu.
    auto* fresh = new QToolButton(&m_host);
    m_opener.ShowPopupBelowButton(fresh, m_menu);
    EXPECT_TRUE(m_menu->isVisible());
}

using QuickPromptsTest = WindowFixture;

// Expects both tone submenus to hold the same seven tones in the same order.
TEST_F(QuickPromptsTest, MenuShowsTheCommandsInOrder) {
    CreateWindow();
    QMenu* menu = Find<QMenu>("PopupMenu2");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Entries(menu), QStringList({"Rewrite>", "Paraphrase>", "-", "Summarize", "Simplify", "-",
                                          "Expand", "Elaborate", "-", "Formalize", "Informalize"}));
    const QStringList tones = {"Informative", "Professional", "Friendly",     "Humorous",
                               "Empathetic",  "Sarcastic",    "Authoritative"};
    for (const char* submenu : {"Rewrite", "Paraphrase"}) {
        SCOPED_TRACE(submenu);
        QAction* action = FindAction(menu, {submenu});
        ASSERT_NE(action, nullptr);
        ASSERT_NE(action->menu(), nullptr);
        EXPECT_EQ(Entries(action->menu()), tones);
    }
}

TEST_F(QuickPromptsTest, CommandsWriteTheInstructionAndPlaceTheCaret) {
    struct Case {
        const char* name;
        QString prompt;
        QStringList path;
        QString text;                // as the box returns it: a line break is "\n"
        std::optional<QPoint> caret; // x column, y line; none: not placed by the command
    };
    const Case cases[] = {
        {"text kept after a tone",
         "Hello",
         {"Rewrite", "Friendly"},
         "Rewrite in Friendly tone:\nHello",
         QPoint(0, 1)},
        {"empty box", "", {"Summarize"}, "Summarize:\n", std::nullopt},
        {"blank box dropped",
         "   ",
         {"Paraphrase", "Sarcastic"},
         "Paraphrase in Sarcastic tone:\n",
         QPoint(0, 1)},
        {"blank lines dropped",
         " \n\t\n",
         {"Rewrite", "Authoritative"},
         "Rewrite in Authoritative tone:\n",
         QPoint(0, 1)},
        {"text kept untrimmed",
         "  two\nlines ",
         {"Paraphrase", "Informative"},
         "Paraphrase in Informative tone:\n  two\nlines ",
         QPoint(0, 1)},
        {"one word before text", "Hello", {"Informalize"}, "Informalize:\nHello", std::nullopt},
    };
    TAppForm& window = CreateWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Memo1(window)->setPlainText(c.prompt);
        EditVision(window)->setFocus();
        QAction* action = FindAction(PopupMenu2(window), c.path);
        ASSERT_NE(action, nullptr);
        action->trigger();
        EXPECT_EQ(Memo1(window)->toPlainText(), c.text);
        EXPECT_EQ(window.focusWidget(), Memo1(window));
        if (c.caret) {
            const QTextCursor cursor = Memo1(window)->textCursor();
            EXPECT_EQ(cursor.blockNumber(), c.caret->y());
            EXPECT_EQ(cursor.positionInBlock(), c.caret->x());
            EXPECT_FALSE(cursor.hasSelection());
        }
    }
}

// Each command puts its line above the existing text, and a single undo removes only the last
// command's line.
TEST_F(QuickPromptsTest, CommandsStackAndUndoAsOneEdit) {
    TAppForm& window = CreateWindow();
    Memo1(window)->setPlainText("Hello");
    window.AiRewrite("Friendly");
    window.AiTekKelime("Summarize");
    window.AiParaphrase("Humorous");
    EXPECT_EQ(Memo1(window)->toPlainText(),
              "Paraphrase in Humorous tone:\nSummarize:\nRewrite in Friendly tone:\nHello");
    Memo1(window)->undo();
    EXPECT_EQ(Memo1(window)->toPlainText(), "Summarize:\nRewrite in Friendly tone:\nHello");
}

// The captions are changed, yet the written text stays in English, so commands cannot be building
// it from the action's text.
TEST_F(QuickPromptsTest, TheWordStaysEnglishWhenTheMenuIsTranslated) {
    TAppForm& window = CreateWindow();
    QAction* friendly = FindAction(PopupMenu2(window), {"Rewrite", "Friendly"});
    QAction* simplify = FindAction(PopupMenu2(window), {"Simplify"});
    ASSERT_NE(friendly, nullptr);
    ASSERT_NE(simplify, nullptr);
    friendly->setText("Amical");
    simplify->setText("Simplifier");
    Memo1(window)->setPlainText("Bonjour");
    friendly->trigger();
    simplify->trigger();
    EXPECT_EQ(Memo1(window)->toPlainText(), "Simplify:\nRewrite in Friendly tone:\nBonjour");
}

// With the clock at 5000, a click 30 ms after the close is swallowed, and the next one 30 ms later
// opens the menu again.
TEST_F(QuickPromptsTest, ButtonOpensTheMenuBelowItselfAndItsClosingClickDoesNotReopen) {
    TAppForm& window = CreateWindow();
    auto* opener = window.findChild<PopupMenuOpener*>("QuickPromptsOpener");
    ASSERT_NE(opener, nullptr);
    int64_t now = 5000;
    opener->SetClock([&now] { return now; });

    Button20(window)->click();
    ASSERT_TRUE(PopupMenu2(window)->isVisible());
    EXPECT_EQ(PopupMenu2(window)->pos(),
              Button20(window)->mapToGlobal(QPoint(0, Button20(window)->height())));

    // The second click's press closes the menu, then the click reaches the button.
    PopupMenu2(window)->hide();
    now += 30;
    Button20(window)->click();
    EXPECT_FALSE(PopupMenu2(window)->isVisible());

    now += 30;
    Button20(window)->click();
    EXPECT_TRUE(PopupMenu2(window)->isVisible());
    PopupMenu2(window)->hide();
}

} // namespace
} // namespace askwell::test
