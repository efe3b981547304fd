/*
 * Tests of the main window built by WindowFixture, which keeps settings.ini, models.json and the
 * other data files in a temporary folder of its own. Each test writes those files first, creates
 * the window, drives it through its actions, buttons and handlers, and then checks the widgets,
 * the files the window wrote, and the calls recorded by m_dialogs, m_openedUrls and the restart
 * and quit counters. Message boxes and file dialogs take their answers from buttons and paths
 * queued on m_dialogs beforehand, so no test waits on a person. A window kept in m_window must be
 * reset before the next one is built from changed files.
 */
#include "window_fixture.h"

#include "config/settings.h"
#include "platform/file_util.h"
#include "ui/window/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDropEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace askwell::test {
namespace {

using MainWindowTest = WindowFixture;

// Gives the indices of the shown tabs in order. count() also counts hidden tabs, so a group is
// told by visibility, not by count.
std::vector<int> VisibleTabs(QTabWidget* pages) {
    std::vector<int> visible;
    for (int i = 0; i < pages->count(); ++i) {
        if (pages->isTabVisible(i)) {
            visible.push_back(i);
        }
    }
    return visible;
}

// The pictures of the Chat, Image and Audio group buttons, in that order. The active group's
// button shows its plain picture and the others their "(2)" one.
QStringList GroupPictures(TAppForm& window) {
    return {Button1(window)->property("picture").toString(), Button2(window)->property("picture").toString(),
            Button13(window)->property("picture").toString()};
}

TEST_F(MainWindowTest, FirstStartShowsDefaultsAndWritesPresets) {
    TAppForm& window = CreateWindow();

    EXPECT_EQ(window.windowTitle(), "ORVANTE - Askwell");
    EXPECT_TRUE(Find<QAction>("EnterkeyclicksSendbutton1")->isChecked());
    EXPECT_TRUE(Find<QAction>("MaintainConversationFlow1")->isChecked());
    EXPECT_TRUE(Find<QAction>("KeepHistory1")->isChecked());
    // These options start unchecked on a first start.
    for (const char* unchecked :
         {"ViewasMarkdown1", "ShowRawJSON1", "SaveImages1", "SaveLogs1", "Settings1"}) {
        SCOPED_TRACE(unchecked);
        EXPECT_FALSE(Find<QAction>(unchecked)->isChecked());
    }
    // The API settings panel stays hidden until Settings1 shows it.
    EXPECT_TRUE(Find<QTabWidget>("PageControl1")->isHidden());

    // The six presets are written and the first one is selected and shown.
    ASSERT_TRUE(FileExists(ModelsFile()));
    const ModelsFileContent written = ParseModelsFile(ReadFileBytes(ModelsFile()));
    ASSERT_EQ(written.configs.size(), 6u);
    auto* list = Find<QListWidget>("ListView1");
    ASSERT_EQ(list->count(), 6);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(Find<QLineEdit>("EditApiUrl")->text().toStdString(), written.configs[0].APIURL);
    // The first preset's name is stored as LastModel.
    EXPECT_NE(SettingsText().find("LastModel=" + written.configs[0].Name), std::string::npos);

    // Only the Chat group's tabs show; the hidden Help items stay hidden.
    auto* pages = Find<QTabWidget>("PageControl2");
    // All eight pages exist; a group shows only its own.
    EXPECT_EQ(pages->count(), 8);
    EXPECT_EQ(VisibleTabs(pages), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_FALSE(Find<QAction>("UpdateNotifications1")->isVisible());
    EXPECT_FALSE(Find<QAction>("UpdateNotificationsBar")->isVisible());

    // The image size list follows the first image model at start.
    EXPECT_GT(Find<QComboBox>("ComboBox2")->count(), 0);
    EXPECT_EQ(Find<QComboBox>("ComboBox2")->currentIndex(), 0);
}

TEST_F(MainWindowTest, TheWindowOpensWhereItWasClosedAndNeverOffScreen) {
    TAppForm& window = CreateShownWindow();
    const QRect area = window.screen()->availableGeometry();
    // A geometry well inside the available area, so the window manager has no reason to move it.
    window.setGeometry(area.left() + 40, area.top() + 30, 820, 660);
    // Gives the window manager time to apply the geometry before it is read back.
    QTest::qWait(50);
    const QRect kept = window.geometry();
    window.close();
    // Closing writes the geometry to settings.ini.
    EXPECT_NE(SettingsText().find("WindowGeometry="), std::string::npos);

    TAppForm& again = CreateShownWindow();
    EXPECT_EQ(again.geometry(), kept);
    // Closed on a screen that is not there the next time: it opens on one that is.
    again.move(area.right() + 4000, area.bottom() + 4000);
    QTest::qWait(50);
    again.close();
    const TAppForm& third = CreateShownWindow();
    // The third window's centre must lie on the available area, not at the stored spot.
    EXPECT_TRUE(area.contains(third.frameGeometry().center())) << third.frameGeometry().x();
}

TEST_F(MainWindowTest, LayoutCarriesNamesCaptionsAndDefaults) {
    TAppForm& window = CreateWindow();
    // The four status panels, left to right; panel 2 is the wide one.
    const std::vector<int> widths = {175, 175, 275, 175};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(StatusPanel(window, i)->width(), widths[static_cast<size_t>(i)]) << i;
    }
    EXPECT_EQ(Find<QWidget>("PanelLeft")->width(), 86);
    for (const char* name : {"Button1", "Button2", "Button13"}) {
        auto* button = Find<QToolButton>(name);
        EXPECT_EQ(button->size(), QSize(80, 90)) << name;
        // The group buttons show their caption as a tooltip too.
        EXPECT_EQ(button->toolTip(), button->text()) << name;
    }
    // The key is a secret: masked until the user asks to see it.
    auto* key = Find<QLineEdit>("EditApiKey");
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    Find<QToolButton>("ButtonShowApiKey")->click();
    EXPECT_EQ(key->echoMode(), QLineEdit::Normal);
    Find<QToolButton>("ButtonShowApiKey")->click();
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);

    // 101 languages, English selected, and the list is disabled.
    EXPECT_EQ(Find<QComboBox>("ComboBox5")->count(), 101);
    EXPECT_EQ(Find<QComboBox>("ComboBox5")->currentText(), "English [en]");
    EXPECT_FALSE(Find<QComboBox>("ComboBox5")->isEnabled());
    EXPECT_EQ(Find<QComboBox>("ComboBox7")->count(), 13);
    EXPECT_TRUE(Find<QsciScintilla>("SynEditChat")->isReadOnly());
    EXPECT_FALSE(Find<QsciScintilla>("SynEditLog")->isReadOnly());
    // Shortcuts and captions as the menus define them.
    EXPECT_EQ(Find<QAction>("Save1")->shortcut(), QKeySequence("Ctrl+S"));
    EXPECT_EQ(Find<QAction>("Help2")->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(Find<QAction>("SendFeedback1")->text(), "Send &Feedback...");
}

TEST_F(MainWindowTest, LastModelSelectsItsRowOrTheFirst) {
    struct Case {
        const char* lastModel;
        int expectedRow;
    };
    // Two rows are named "Twin" (rows 2 and 3); the expected row 3 shows that the last of equal
    // names wins.
    const Case cases[] = {
        {"Zed", 0},  // gone: the first row
        {"Twin", 3}, // equal names: the last of them
        {"Solo", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastModel);
        // Each case needs a new window, built from the files written just below.
        m_window.reset();
        WriteModels({Config("First"), Config("Solo", "solo-model"), Config("Twin", "twin-a"),
                     Config("Twin", "twin-b")});
        WriteSettings({std::string("LastModel=") + c.lastModel});
        TAppForm& window = CreateWindow();
        EXPECT_EQ(ListView1(window)->currentRow(), c.expectedRow);
        // The model box must show the Model of the selected configuration, not its name.
        const std::string expectedModel = window.Models()[static_cast<size_t>(c.expectedRow)].Model;
        EXPECT_EQ(ComboBox1(window)->currentText().toStdString(), expectedModel);
    }
}

// The program makes what the first paint does not show right after it, in the state it would have
// had from the start; a command that needs those parts before then makes them at once.
TEST_F(MainWindowTest, HiddenPartsAreMadeAfterTheFirstPaintOrWhenNeeded) {
    WriteModels({Config("First"), Config("Solo", "solo-model")});
    WriteSettings({"LastModel=Solo"});
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "command first");
        m_window.reset();
        AppEnvironment environment = Environment();
        // Makes the window defer building its hidden parts, as the program does.
        environment.buildHiddenPartsLater = true;
        m_window = std::make_unique<TAppForm>(environment);
        TAppForm& window = Window();
        // Not made yet: looked for without expecting them.
        EXPECT_EQ(window.findChild<QTabWidget*>("PageControl1"), nullptr);
        EXPECT_EQ(window.findChild<QsciScintilla*>("SynEditLog"), nullptr);
        EXPECT_EQ(window.findChild<QPlainTextEdit*>("Memo3"), nullptr);
        // Only the Chat pages exist before the deferred parts are built.
        EXPECT_EQ(PageControl2(window)->count(), 2);
        if (shown) {
            window.show();
            // Showing the window lets the first paint pass; the deferred parts then come from the
            // event loop.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return window.findChild<QTabWidget*>("PageControl1") != nullptr; }, 5000));
            EXPECT_TRUE(PageControl1(window)->isHidden());
            EXPECT_EQ(PageControl2(window)->currentIndex(), 0);
        } else {
            // Button2 needs the Image pages, so it builds the deferred parts at once and shows
            // page 3.
            window.Button2Click();
            EXPECT_EQ(PageControl2(window)->currentIndex(), 3);
        }
        ASSERT_NE(PageControl1(window), nullptr);
        ASSERT_NE(SynEditLog(window), nullptr);
        EXPECT_EQ(SynEditLog(window)->parentWidget(), TabSheet3(window));
        // The parts built later still keep the start's choice: LastModel=Solo is row 1.
        EXPECT_EQ(ListView1(window)->currentRow(), 1);
        EXPECT_EQ(ComboBox1(window)->currentText(), "solo-model");
        ASSERT_EQ(PageControl2(window)->count(), 8);
        // The History page joins the Chat group's pages; the media pages follow it.
        EXPECT_EQ(PageControl2(window)->isTabVisible(2), shown);
        for (int page = 3; page < 8; ++page) {
            EXPECT_EQ(PageControl2(window)->isTabVisible(page), !shown && page < 6) << page;
        }
        EXPECT_GT(ComboBox2(window)->count(), 0);
        // The image prompt gets its start text even when it is built late.
        EXPECT_EQ(Memo3(window)->toPlainText(), "A teddy bear on a skateboard in Paris");
    }
}

TEST_F(MainWindowTest, StoredOptionsSetTheCheckMarksAndLoadTodaysLog) {
    const std::filesystem::path logs = m_temp / "logs";
    std::filesystem::create_directories(logs);
    // The window loads the log named after today's date, so the file takes that name.
    const std::string today = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
    WriteFileAtomic(logs / (today + ".txt"), "> Hello\r\nCaf\xE9\r\n"); // not UTF-8: Windows-1252
    WriteSettings({"EnterKeyClicksSendButton=off", "MaintainConversationFlow=OFF", "ViewAsMarkdown=ON",
                   "ShowRawJSON=on", "ImageDirectory=" + PathToUtf8(m_temp / "missing"),
                   "LogDirectory=" + PathToUtf8(logs), "ChatInputFontSize=abc", "ChatOutputFontSize=14",
                   "KeepHistory=OFF"});
    TAppForm& window = CreateWindow();

    EXPECT_TRUE(EnterkeyclicksSendbutton1(window)->isChecked()); // only exactly "OFF" switches it off
    EXPECT_FALSE(MaintainConversationFlow1(window)->isChecked());
    EXPECT_FALSE(Find<QAction>("KeepHistory1")->isChecked());
    EXPECT_TRUE(ViewasMarkdown1(window)->isChecked());
    EXPECT_FALSE(ShowRawJSON1(window)->isChecked()); // only exactly "ON" switches it on
    EXPECT_FALSE(SaveImages1(window)->isChecked());
    // The folder does not exist, yet its setting is kept in settings.ini as written.
    EXPECT_NE(SettingsText().find("ImageDirectory=" + PathToUtf8(m_temp / "missing")), std::string::npos);
    // A given LogDirectory turns log saving on, and today's log is loaded from it.
    EXPECT_TRUE(SaveLogs1(window)->isChecked());
    EXPECT_EQ(SynEditLog(window)->text(), QString::fromUtf8("> Hello\r\nCaf\u00E9\r\n"));
    // "abc" is not a number, so the chat prompt keeps its 10-point font.
    EXPECT_EQ(Memo1(window)->font().pointSize(), 10);
    EXPECT_EQ(SynEditChat(window)->font().pointSize(), 14);
}

// Files of the user's that cannot be read in full are kept before anything replaces them, and the
// user is told once where; what saves killed during the last run left behind is tidied away.
TEST_F(MainWindowTest, FilesThatCouldNotBeReadAreKeptAndTheUserIsToldOnce) {
    // Byte 0xF6 is not valid UTF-8, so the whole file is refused and every option takes its
    // default.
    const std::string settings = "[Settings]\r\nViewAsMarkdown=ON\r\nLogDirectory=C:\\J\xF6rg\r\n";
    WriteFileAtomic(SettingsFile(), settings);
    TModelConfig complete = Config("complete");
    complete.APIKey = "sk-kept";
    // Two equal configurations with a key, so only the second gets the fault.
    std::string models = RenderModelsFile({complete, complete});
    // rfind finds the second configuration's maxTokens. The replaced length of 18 is that of
    // "\"maxTokens\": 10000": 11 + 2 + 5 characters.
    const size_t second = models.rfind("\"maxTokens\": 10000");
    models.replace(second, 18, "\"maxTokens\": \"1000\""); // the one fault of the second
    WriteFileAtomic(ModelsFile(), models);
    // Stands for a temporary file left by a save that was killed half-way; the start must remove
    // it.
    WriteFileAtomic(DataFolder() / ".models.json.k1lled00.tmp", "a save killed half-way");

    // Reads the recorded calls again on each use, so a count after ClearCalls is current.
    const auto boxes = [&] { return m_dialogs.CallsOf(DialogKind::Message); };
    {
        TAppForm& window = CreateWindow();
        // Two warnings, one for each file that could not be read.
        ASSERT_EQ(boxes().size(), 2u);
        for (const DialogCall& box : boxes())
            EXPECT_EQ(box.type, MessageType::Warning);
        const std::string settingsBackup = PathToUtf8(DataFolder() / "settings.ini.bak");
        const std::string modelsBackup = PathToUtf8(DataFolder() / "models.json.bak");
        EXPECT_EQ(boxes()[0].text.toStdString(),
                  "The options in \"" + PathToUtf8(SettingsFile()) +
                      "\" could not be read (not valid UTF-8). Every option has "
                      "its default value. The file as it was is kept as \"" +
                      settingsBackup + "\".");
        EXPECT_NE(boxes()[1].text.toStdString().find(modelsBackup), std::string::npos);
        // The backups hold the files' exact bytes from before the start.
        EXPECT_EQ(ReadFileBytes(DataFolder() / "settings.ini.bak"), settings);
        EXPECT_EQ(ReadFileBytes(DataFolder() / "models.json.bak"), models);
        EXPECT_FALSE(ViewasMarkdown1(window)->isChecked());

        // Both configurations are there; the second keeps its key and takes the default token limit.
        ASSERT_EQ(ListView1(window)->count(), 2);
        ListView1(window)->setCurrentRow(1);
        EXPECT_EQ(EditApiKey(window)->text(), "sk-kept");
        // The number given as a string is refused, so the second configuration takes the default
        // limit of 10000.
        EXPECT_EQ(SpinEdit1(window)->value(), 10000);
        EXPECT_FALSE(std::filesystem::exists(DataFolder() / ".models.json.k1lled00.tmp"));
    }
    m_window.reset();
    // Clears the calls, so boxes() holds only what the second start shows.
    m_dialogs.ClearCalls();
    CreateWindow(); // nothing new to tell
    EXPECT_TRUE(boxes().empty());
}

// A panel clips what does not fit; hovering it shows the whole text, and nothing when it fits.
TEST_F(MainWindowTest, StatusPanelsShowTheirWholeTextWhenHovered) {
    TAppForm& window = CreateWindow();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QLabel* panel = StatusPanel(window, 2);
    // Sends a tooltip help event straight to the panel and returns the tip shown, or an empty
    // string when none shows.
    const auto hover = [panel] {
        QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), panel->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(panel, &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // A short text needs no tip (checked first: a shown tip fades out with a delay).
    panel->setText("Saved: /a.png");
    EXPECT_EQ(hover(), QString());
    // Sixty 'p's make this wider than panel 2's 275 pixels, so it is clipped.
    const QString saved = "Saved: /home/someone/Pictures/" + QString(60, 'p') + "/image (12).png";
    panel->setText(saved);
    EXPECT_EQ(hover(), saved);
    // A hint goes below the text, clipped or not; a new text drops it.
    panel->setToolTip("First piece after 0.115 sec");
    EXPECT_EQ(hover(), saved + "\nFirst piece after 0.115 sec");
    // Hides the tip, so the next hover starts with none shown.
    QToolTip::hideText();
    // Setting a new text drops the hint; the hint set again after it shows alone, because the
    // short text fits.
    panel->setText("Saved: /a.png");
    panel->setToolTip("First piece after 0.115 sec");
    EXPECT_EQ(hover(), "First piece after 0.115 sec");
}

TEST_F(MainWindowTest, FirstShowFillsThePromptsAndFocusesTheChatPrompt) {
    TAppForm& window = CreateWindow();
    window.show();
    EXPECT_EQ(Memo1(window)->toPlainText(), "Hello");
    // The prompt text is selected, so typing replaces it.
    EXPECT_EQ(Memo1(window)->textCursor().selectedText(), "Hello");
    EXPECT_EQ(window.focusWidget(), Memo1(window));
    EXPECT_EQ(Memo3(window)->toPlainText(), "A teddy bear on a skateboard in Paris");
}

// The icon is drawn once the window is on screen; windows and dialogs take it from the application.
TEST_F(MainWindowTest, WindowIconArrivesAfterTheFirstPaint) {
    // Clears the application icon, so the test can see it appear.
    QApplication::setWindowIcon(QIcon());
    TAppForm& window = CreateWindow();
    EXPECT_TRUE(QApplication::windowIcon().isNull());
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::windowIcon().isNull(); }, 5000));
    EXPECT_FALSE(window.windowIcon().isNull());
}

TEST_F(MainWindowTest, GroupButtonsShowTheirTabsAndPictures) {
    struct Case {
        const char* button;
        std::vector<int> tabs;
        int page;
        QStringList pictures;
    };
    // Button2 and Button13 come before Button1, so the Chat group is checked after another group
    // was active.
    const Case cases[] = {
        {"Button2", {3, 4, 5}, 3, {"chat128 (2)", "image128", "audio128 (2)"}},
        {"Button13", {6, 7}, 6, {"chat128 (2)", "image128 (2)", "audio128"}},
        {"Button1", {0, 1, 2}, 0, {"chat128", "image128 (2)", "audio128 (2)"}},
    };
    TAppForm& window = CreateWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        Find<QToolButton>(c.button)->click();
        EXPECT_EQ(VisibleTabs(PageControl2(window)), c.tabs);
        EXPECT_EQ(PageControl2(window)->currentIndex(), c.page);
        EXPECT_EQ(GroupPictures(window), c.pictures);
    }
    // The active group's button brings its first page back to the front; pages keep their content.
    window.Button2Click();
    Edit4(window)->setText("kept.png");
    PageControl2(window)->setCurrentIndex(5);
    window.Button2Click();
    EXPECT_EQ(PageControl2(window)->currentIndex(), 3);
    EXPECT_EQ(Edit4(window)->text(), "kept.png");
}

TEST_F(MainWindowTest, ApiSettingsItemTogglesThePanelAndKeepsTheChatProportion) {
    // The chat box takes 30 percent of the page's height.
    WriteSettings({"ChatBoxPercent=30"});
    TAppForm& window = CreateWindow();
    window.show();
    QAction* item = Settings1(window);
    for (bool expectShown : {true, false}) {
        SCOPED_TRACE(expectShown);
        // trigger() flips the check mark as a menu click would, so the handler sees the new state.
        item->trigger(); // as from the menu: the action flips its own mark first
        EXPECT_EQ(item->isChecked(), expectShown);
        EXPECT_EQ(PageControl1(window)->isHidden(), !expectShown);
        // Lets the layout settle before the heights are read.
        QApplication::processEvents();
        const int pageHeight = TabSheet2(window)->height();
        // 30 percent of the page height, within one pixel for rounding.
        EXPECT_NEAR(Splitter1(window)->sizes().at(0), pageHeight * 0.3, 1.0);
    }
}

TEST_F(MainWindowTest, LoadDecodesLegacyTextIntoTheChatPromptOnAnyPage) {
    const std::filesystem::path file = m_temp / "legacy.txt";
    // Windows-1252 bytes: 0xE9, 0x80 and 0xEF give é, € and ï, and the CRLF becomes a single line
    // feed.
    WriteFileAtomic(file, "Caf\xE9 \x80 5\r\nna\xEFve");
    TAppForm& window = CreateWindow();
    window.Button2Click(); // an Image page is active: the prompt still receives the text

    m_dialogs.QueuePath(QString::fromStdString(PathToUtf8(file)));
    Load1(window)->trigger();
    EXPECT_EQ(Memo1(window)->toPlainText(), QString::fromUtf8("Caf\u00E9 \u20AC 5\nna\u00EFve"));
    const std::vector<DialogCall> opens = m_dialogs.CallsOf(DialogKind::OpenFile);
    ASSERT_EQ(opens.size(), 1u);
    // The open dialog suggests .txt and lists every file.
    EXPECT_EQ(opens[0].file.defaultExtension, "txt");
    EXPECT_EQ(opens[0].file.filter, "Any File (*.*)|*.*");

    // Cancelled: nothing changes. A vanished file: an error box, the prompt keeps its text.
    m_dialogs.QueuePath("");
    window.Load1Click();
    m_dialogs.QueuePath(QString::fromStdString(PathToUtf8(m_temp / "gone.txt")));
    window.Load1Click();
    EXPECT_EQ(Memo1(window)->toPlainText(), QString::fromUtf8("Caf\u00E9 \u20AC 5\nna\u00EFve"));
    const std::vector<DialogCall> boxes = m_dialogs.CallsOf(DialogKind::Message);
    // Only the missing file shows a box; the cancel shows none.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, MessageType::Error);
}

TEST_F(MainWindowTest, SaveWritesTheChatTextOnTheChatPageAndTheLogElsewhere) {
    TAppForm& window = CreateWindow();
    // No trailing newline here; the saved file ends in CRLF all the same.
    SynEditChat(window)->setText(QString::fromUtf8("answer \u00E9\nsecond"));
    SynEditLog(window)->setText("> prompt\nlog line\n");
    struct Case {
        int page;
        const char* fileName;
        std::string expected;
    };
    // Page 0 saves the chat view in UTF-8 with CRLF line ends; pages 1 and 6 both save the log.
    const Case cases[] = {
        {0, "chat.txt", "answer \xC3\xA9\r\nsecond\r\n"},
        {1, "log1.txt", "> prompt\r\nlog line\r\n"},
        {6, "log6.txt", "> prompt\r\nlog line\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        PageControl2(window)->setCurrentIndex(c.page);
        m_dialogs.QueuePath(QString::fromStdString(PathToUtf8(m_temp / c.fileName)));
        Save1(window)->trigger();
        EXPECT_EQ(ReadFileBytes(m_temp / c.fileName), c.expected);
    }
    EXPECT_EQ(m_dialogs.CallsOf(DialogKind::SaveFile).at(0).file.defaultExtension, "txt");
}

TEST_F(MainWindowTest, DroppedFilesReachTheAttachmentOnlyOnTheChatPage) {
    TAppForm& window = CreateWindow();
    // The attachment field takes only the last dropped file.
    window.DropFiles({"/tmp/one.png", "/tmp/two.png", "/tmp/three.png"});
    EXPECT_EQ(EditVision(window)->text(), "/tmp/three.png");

    // A long path is kept whole: cut, it would name another file or none.
    const QString longPath = "/" + QString(300, QChar(0x00E9));
    window.DropFiles({longPath});
    EXPECT_EQ(EditVision(window)->text(), longPath);

    // On any page but the chat page a drop is ignored.
    for (int page : {1, 2, 3, 7}) {
        SCOPED_TRACE(page);
        PageControl2(window)->setCurrentIndex(page);
        window.DropFiles({"/tmp/ignored.png"});
        EXPECT_EQ(EditVision(window)->text(), longPath);
    }

    // A drop over the prompt box is the window's too; the box would otherwise take the file's
    // address as text.
    PageControl2(window)->setCurrentIndex(0);
    const QString promptBefore = Memo1(window)->toPlainText();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/tmp/a b.mp3"), QUrl::fromLocalFile("/tmp/last.mp3")});
    // A drop event like the one the prompt's viewport would get.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The window's filter takes the event, so it returns true and the prompt never sees the drop.
    EXPECT_TRUE(window.eventFilter(Memo1(window)->viewport(), &drop));
    EXPECT_TRUE(drop.isAccepted());
    // The last of the two dropped files wins, as with DropFiles.
    EXPECT_EQ(EditVision(window)->text(), "/tmp/last.mp3");
    EXPECT_EQ(Memo1(window)->toPlainText(), promptBefore);
}

TEST_F(MainWindowTest, ResetToDefaultsDeletesTheFilesAndRestartsOnlyOnYes) {
    TAppForm& window = CreateWindow();
    ASSERT_TRUE(FileExists(ModelsFile()));
    ASSERT_TRUE(FileExists(SettingsFile()));

    // With No, both files stay and nothing restarts.
    m_dialogs.QueueButton(DialogButton::No);
    ResettoDefaults1(window)->trigger();
    EXPECT_TRUE(FileExists(ModelsFile()));
    EXPECT_TRUE(FileExists(SettingsFile()));
    EXPECT_EQ(m_restarts, 0);
    EXPECT_EQ(m_quits, 0);
    const DialogCall box = m_dialogs.CallsOf(DialogKind::Message).at(0);
    EXPECT_EQ(box.text, "Restart Application?");
    EXPECT_EQ(box.title, "Confirmation");
    EXPECT_EQ(box.type, MessageType::Confirmation);
    EXPECT_EQ(box.buttons, DialogButton::Yes | DialogButton::No);
    // The box's buttons carry the captions "Yes" and "No".
    EXPECT_EQ(box.captions, (QStringList{"Yes", "No"}));

    m_dialogs.QueueButton(DialogButton::Yes);
    window.ResettoDefaults1Click();
    EXPECT_FALSE(FileExists(ModelsFile()));
    EXPECT_FALSE(FileExists(SettingsFile()));
    // Yes deletes both files, then restarts and quits once each.
    EXPECT_EQ(m_restarts, 1);
    EXPECT_EQ(m_quits, 1);
    // The way out skips the close handling, which would write settings.ini again.
    window.close();
    EXPECT_FALSE(FileExists(SettingsFile()));
}

TEST_F(MainWindowTest, ClosingStoresTheZoom) {
    WriteSettings({"BrowserZoom=150"});
    TAppForm& window = CreateWindow();
    window.show();
    // Exit1 closes the window and stores the zoom as read at start.
    Exit1(window)->trigger();
    EXPECT_FALSE(window.isVisible());
    EXPECT_NE(SettingsText().find("BrowserZoom=150\r\n"), std::string::npos);

    m_window.reset();
    // Without settings.ini the zoom starts at 100, and closing writes that value.
    std::filesystem::remove(SettingsFile());
    CreateWindow().close();
    EXPECT_NE(SettingsText().find("BrowserZoom=100\r\n"), std::string::npos);
}

TEST_F(MainWindowTest, HelpAndKeyPageOpenTheirAddresses) {
    // The key page is opened at this origin.
    m_hosts.openAiAccountOrigin = "https://accounts.test";
    TAppForm& window = CreateWindow();
    // Button4 opens the key page, Help2 the online help.
    Button4(window)->click();
    Help2(window)->trigger();
    ASSERT_EQ(m_openedUrls.size(), 2u);
    EXPECT_EQ(m_openedUrls[0].toString(), "https://accounts.test/account/api-keys");
    EXPECT_EQ(m_openedUrls[1].scheme(), "https");
    EXPECT_EQ(m_openedUrls[1].path(), "/help/askwell/");
}

TEST(OnlineHelpUrlTest, LowersLettersAndTurnsBlanksIntoDashes) {
    struct Case {
        const char* product;
        const char* path;
    };
    // Only ASCII letters are lowered: "Ärger X2" becomes "Ärger-x2", with Ä kept as it is.
    const Case cases[] = {{"Askwell", "/help/askwell/"},
                          {"My Tool", "/help/my-tool/"},
                          {"\xC3\x84rger X2", "/help/\xC3\x84rger-x2/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        const QUrl url = OnlineHelpUrl("https://maker.example", c.product);
        EXPECT_EQ(url.host(), "maker.example");
        EXPECT_EQ(url.path(), QString::fromUtf8(c.path));
    }
}

TEST_F(MainWindowTest, ContextMenusEditOnlyTheirOwnView) {
    TAppForm& window = CreateWindow();
    QClipboard* clipboard = QApplication::clipboard();
    SynEditLog(window)->setText("log text");
    SynEditChat(window)->setText("chat text");

    // These items of the log's menu act on the log view alone.
    SelectAll1(window)->trigger();
    Cut1(window)->trigger();
    EXPECT_EQ(clipboard->text(), "log text");
    EXPECT_EQ(SynEditLog(window)->text(), "");
    Paste1(window)->trigger();
    Paste1(window)->trigger();
    EXPECT_EQ(SynEditLog(window)->text(), "log textlog text");
    // Selects the first four characters, "log ", so the delete leaves "textlog text".
    SynEditLog(window)->setSelection(0, 0, 0, 4);
    Delete1(window)->trigger();
    EXPECT_EQ(SynEditLog(window)->text(), "textlog text");

    // These two items of the chat view's menu copy its text and change neither view.
    MenuItem6(window)->trigger();
    MenuItem2(window)->trigger();
    EXPECT_EQ(clipboard->text(), "chat text");
    EXPECT_EQ(SynEditChat(window)->text(), "chat text");
    EXPECT_EQ(SynEditLog(window)->text(), "textlog text");
    // The chat view's menu holds just these two items.
    EXPECT_EQ(PopupMenu4(window)->actions().size(), 2);
}

} // namespace
} // namespace askwell::test
