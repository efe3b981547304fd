// The main menu and the wiring of the window's own commands; the pages make their context menus.
#include "ui/window/main_window.h"

#include "ui/desktop/icons.h"
#include "ui/pages/chat_page.h"
#include "ui/views/answer_panel.h"
#include "ui/window/option_items.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

namespace askwell {

namespace {

// A shortcut or icon is set only when one is given, so the defaults add an item with neither.
// Every item gets an object name.
QAction* AddItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut = {},
                 std::string_view icon = {}) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
    }
    if (!icon.empty()) {
        action->setIcon(AppIcon(icon));
    }
    return action;
}

// The check state of a plain check item is bound to no setting; its own handler or start-up code
// sets it.
QAction* AddCheckItem(QMenu* menu, const char* name, const QString& caption) {
    QAction* action = AddItem(menu, name, caption);
    action->setCheckable(true);
    return action;
}

// Separators are named and returned like items, so the caller can keep one and hide it, as is done
// with UpdateNotificationsBar.
QAction* AddSeparator(QMenu* menu, const char* name) {
    QAction* separator = menu->addSeparator();
    separator->setObjectName(name);
    return separator;
}

QMenu* AddMenu(QMenuBar* bar, const char* name, const QString& caption) {
    QMenu* menu = bar->addMenu(caption);
    menu->setObjectName(name);
    return menu;
}

} // namespace

// Only the option's address is stored, so the option must outlive the window. BindOptions reads
// this list, so BuildMenus must run before BindOptions.
QAction* TAppForm::AddOptionItem(QMenu* menu, const char* name, const QString& caption,
                                 const OnOffOption& option) {
    QAction* item = AddCheckItem(menu, name, caption);
    m_optionItems.emplace_back(item, &option);
    return item;
}

void TAppForm::BindOptions() {
    // Each recorded item has its check bound to its option in m_settings.
    for (const auto& [item, option] : m_optionItems)
        BindOption(item, *m_settings, *option);
    // What each option changes at once; the rest read their option when they act.
    FollowOption(*m_settings, kMaintainConversationFlowOption, this,
                 [this](bool on) { MaintainConversationFlowChanged(on); });
    FollowOption(*m_settings, kKeepHistoryOption, this, [this](bool on) { KeepHistoryChanged(on); });
    // The markdown switch goes straight to the chat page's answer panel, so m_chatPage must exist
    // before BindOptions runs.
    FollowOption(*m_settings, kViewAsMarkdownOption, this,
                 [this](bool on) { m_chatPage->Answer().ShowTextView(on); });
}

void TAppForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("MainMenu1");

    QMenu* file = AddMenu(bar, "File1", "File");
    Clear1 = AddItem(file, "Clear1", "New Session", QKeySequence("Ctrl+N"), "new");
    Load1 = AddItem(file, "Load1", "Load...", QKeySequence("Ctrl+O"), "open");
    Save1 = AddItem(file, "Save1", "Save...", QKeySequence("Ctrl+S"), "save");
    AddSeparator(file, "N1");
    // Exit is on Ctrl+W, not Ctrl+Q.
    Exit1 = AddItem(file, "Exit1", "Exit", QKeySequence("Ctrl+W"), "exit");

    QMenu* view = AddMenu(bar, "View1", "View");
    Settings1 = AddCheckItem(view, "Settings1", "API Settings");

    QMenu* options = AddMenu(bar, "Options1", "Options");
    // Submenus are added with QMenu::addMenu and named by hand, because AddMenu only accepts a
    // menu bar.
    QMenu* chat = options->addMenu("Chat");
    chat->setObjectName("Chat1");
    EnterkeyclicksSendbutton1 = AddOptionItem(
        chat, "EnterkeyclicksSendbutton1", "Enter Key Clicks Send Button", kEnterKeyClicksSendButtonOption);
    MaintainConversationFlow1 = AddOptionItem(chat, "MaintainConversationFlow1", "Maintain Conversation Flow",
                                              kMaintainConversationFlowOption);
    // Save Logs is a plain check item: EnsureHiddenParts checks it once the log view has been
    // made.
    SaveLogs1 = AddCheckItem(chat, "SaveLogs1", "Save Logs");
    KeepHistory1 = AddOptionItem(chat, "KeepHistory1", "Keep History", kKeepHistoryOption);
    AddSeparator(chat, "N8");
    ShowRawJSON1 = AddOptionItem(chat, "ShowRawJSON1", "Show Raw JSON", kShowRawJsonOption);
    StreamAnswers1 = AddOptionItem(chat, "StreamAnswers1", "Stream Answers", kStreamAnswersOption);
    ViewasMarkdown1 = AddOptionItem(chat, "ViewasMarkdown1", "View as Markdown", kViewAsMarkdownOption);
    QMenu* image = options->addMenu("Image");
    image->setObjectName("Image4");
    SaveImages1 = AddCheckItem(image, "SaveImages1", "Save Images");
    // The keyring item is not an option item; FormCreate checks it from kKeysInKeyringOption, and
    // KeysInKeyring1Click handles clicks on it.
    KeysInKeyring1 = AddCheckItem(options, "KeysInKeyring1", "Store API Keys in the Keyring");
    AddSeparator(options, "N4");
    ResettoDefaults1 = AddItem(options, "ResettoDefaults1", "Reset to Defaults");

    QMenu* help = AddMenu(bar, "Help1", "Help");
    Help2 = AddItem(help, "Help2", "Online Help", QKeySequence(Qt::Key_F1), "help");
    AddSeparator(help, "N3");
    // The update item and its separator exist but start hidden, disabled and checked, so the Help
    // menu shows only Online Help, Send Feedback and About.
    UpdateNotifications1 = AddCheckItem(help, "UpdateNotifications1", "Update Notifications");
    UpdateNotifications1->setChecked(true);
    UpdateNotifications1->setEnabled(false);
    UpdateNotifications1->setVisible(false);
    UpdateNotificationsBar = AddSeparator(help, "UpdateNotificationsBar");
    UpdateNotificationsBar->setVisible(false);
    // The & marks the mnemonic letter in the caption.
    SendFeedback1 = AddItem(help, "SendFeedback1", "Send &Feedback...", {}, "feedback");
    About1 = AddItem(help, "About1", "&About...", {}, "about");
}

void TAppForm::ConnectCommands() {
    // These connections cover the three group buttons and the File, View and reset commands.
    // SaveImages1 is connected in BuildMediaPages, and option items are connected through
    // BindOptions.
    connect(Button1, &QToolButton::clicked, this, &TAppForm::Button1Click);
    connect(Button2, &QToolButton::clicked, this, &TAppForm::Button2Click);
    connect(Button13, &QToolButton::clicked, this, &TAppForm::Button13Click);
    connect(Settings1, &QAction::triggered, this, &TAppForm::Settings1Click);
    connect(Load1, &QAction::triggered, this, &TAppForm::Load1Click);
    connect(Save1, &QAction::triggered, this, &TAppForm::Save1Click);
    connect(Exit1, &QAction::triggered, this, &TAppForm::Exit1Click);
    connect(Help2, &QAction::triggered, this, &TAppForm::Help2Click);
    connect(ResettoDefaults1, &QAction::triggered, this, &TAppForm::ResettoDefaults1Click);
    connect(KeysInKeyring1, &QAction::triggered, this, &TAppForm::KeysInKeyring1Click);
}

} // namespace askwell
