// The History page and the recording of each SEND, on the real window against the fake provider:
// what is kept and how it is grouped, search with the matched words marked, Reopen continuing a
// conversation, Export, Delete, "Keep History" and a damaged history file.
#include "window_fixture.h"

#include "history/history_store.h"
#include "platform/file_util.h"
#include "support/fake_server.h"
#include "ui/pages/history_page.h"
#include "ui/runtime/history_keeper.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace askwell {
namespace {

using namespace test::parts;

using test::DialogCall;
using test::DialogKind;
using test::FakeServer;

// Builds the body of a chat-completions answer with one assistant message. `text` goes between the
// quotes unescaped, so callers pass text already escaped for JSON, as the script test does with
// its `\\n` and `\\\"`.
std::string ChatAnswerJson(const std::string& text) {
    return "{\"choices\":[{\"message\":{\"role\":\"assistant\",\"content\":\"" + text + "\"}}]}";
}

// One user turn, spelled with the same spacing as the request body ("role": with a space). The
// Reopen test can then find it in the sent body by plain substring search.
std::string UserMessage(const std::string& text) {
    return "{\"role\": \"user\", \"content\": \"" + text + "\"}";
}

// Runs the real window against a local FakeServer. Each test starts the window through Start,
// SENDs through Send, then reads the history either from the page's widgets or straight from
// history.db.
class HistoryPageTest : public test::WindowFixture {
protected:
    // Writes two configurations that differ only in name, both aimed at the fake server, and
    // selects "Fake" at start. "Other" is row 1 of ListView1, so a test can switch configuration
    // in the middle of a conversation. The key is a marker that the first test searches for in the
    // database files.
    TAppForm& Start(std::vector<std::string> settings = {}) {
        TModelConfig config = test::Config("Fake");
        config.APIURL = m_server.Origin() + "/v1/chat/completions";
        config.APIKey = "sk-never-kept";
        TModelConfig other = config;
        other.Name = "Other";
        WriteModels({config, other});
        settings.push_back("LastModel=Fake");
        WriteSettings(settings);
        return CreateShownWindow();
    }

    // SEND, and wait until its exchange is kept.
    void Send(const QString& prompt, const std::string& answer) {
        // The reply is queued before the click, so the request that Button3Click sends finds its
        // answer waiting.
        m_server.Reply(200, ChatAnswerJson(answer));
        Memo1(Window())->setPlainText(prompt);
        Window().Button3Click();
        // Without Settle, a test could read the store before the background writer has committed
        // the exchange.
        Settle();
    }

    // Waits until what the history's writer was handed (on a thread of its own) is done and told.
    void Settle() {
        // ASSERT inside a void helper returns from Settle only, not from the test. The wait uses
        // QTest::qWaitFor's default timeout.
        auto* keeper = Window().findChild<HistoryKeeper*>();
        ASSERT_NE(keeper, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([keeper] { return keeper->Idle(); }));
    }

    QListWidget* List() { return Find<QListWidget>("HistoryList"); }

    void OpenHistory() {
        // Showing the History tab is what makes the page fill its list. processEvents lets that
        // happen before the test counts rows.
        PageControl2(Window())->setCurrentWidget(Find<QWidget>("TabSheetHistory"));
        QApplication::processEvents();
    }

    // Selects the row whose text starts with `title`.
    void Select(const QString& title) {
        // The first row whose text starts with `title` wins, so titles sharing a prefix pick the
        // upper row.
        for (int row = 0; row < List()->count(); ++row) {
            if (List()->item(row)->text().startsWith(title)) {
                List()->setCurrentRow(row);
                return;
            }
        }
        // A non-fatal failure that leaves the current row as it was, so the caller's next click
        // acts on whatever was already selected.
        ADD_FAILURE() << "no row " << title.toStdString();
    }

    // The store as another program would read it.
    std::vector<HistoryConversation> Conversations() {
        // Opens a second connection to the file the window writes. It sees what was committed, not
        // what the page shows. An empty filter lists every conversation. EXPECT is used because
        // the function returns a value, and it gives an empty vector when opening fails.
        HistoryOpenResult opened = HistoryStore::Open(DataFolder() / "history.db");
        EXPECT_NE(opened.store, nullptr) << opened.error;
        if (!opened.store)
            return {};
        return opened.store->Conversations({}).value;
    }

    // Only message boxes count here. File and folder dialogs are read through CallsOf with their
    // own kinds.
    std::vector<DialogCall> Messages() const { return m_dialogs.CallsOf(DialogKind::Message); }

    // A new run with an empty history.
    void Restart(std::vector<std::string> settings) {
        // The window is destroyed first so it lets go of history.db. The two companion files are
        // removed as well, so the next run starts with no history at all. remove returns false,
        // without throwing, for a file that is not there.
        m_window.reset();
        for (const char* file : {"history.db", "history.db-wal", "history.db-shm"})
            std::filesystem::remove(DataFolder() / file);
        // Recorded dialog calls are cleared so Messages() sees only the new run's boxes.
        m_dialogs.ClearCalls();
        Start(std::move(settings));
    }

    FakeServer m_server;
};

TEST_F(HistoryPageTest, ASendIsKeptListedFoundWithItsWordsMarkedAndExported) {
    Start();
    Send("Tell me about zebras\nin short", "Zebras <i>have</i> stripes.");
    // No message box at all: the SEND and its recording produced no warning.
    EXPECT_TRUE(Messages().empty());

    // Kept as sent, without the key anywhere in the file or its log.
    HistoryOpenResult opened = HistoryStore::Open(DataFolder() / "history.db");
    ASSERT_NE(opened.store, nullptr);
    // The exchanges of the only conversation. at(0) throws if nothing was recorded.
    const auto exchanges = opened.store->Exchanges(opened.store->Conversations({}).value.at(0).id).value;
    ASSERT_EQ(exchanges.size(), 1u);
    const HistoryExchange& kept = exchanges[0].exchange;
    EXPECT_EQ(kept.configuration, "Fake");
    // Only the host of APIURL is stored, not the whole address.
    EXPECT_EQ(kept.host, "127.0.0.1");
    EXPECT_EQ(kept.model, "gpt-5.5");
    EXPECT_EQ(kept.prompt, "Tell me about zebras\nin short");
    EXPECT_EQ(kept.answer, "Zebras <i>have</i> stripes.");
    EXPECT_FALSE(kept.failed);
    // The stored chat conversation equals the window's running one, which is what Reopen later
    // puts back.
    EXPECT_EQ(kept.chatConversation, Window().Chat().Conversation);
    // The test's own connection is closed before the raw bytes are read. history.db-wal may be
    // absent after that, hence the FileExists guard.
    opened.store.reset();
    for (const char* file : {"history.db", "history.db-wal"}) {
        if (FileExists(DataFolder() / file)) {
            EXPECT_EQ(ReadFileBytes(DataFolder() / file).find("sk-never-kept"), std::string::npos) << file;
        }
    }

    OpenHistory();
    ASSERT_EQ(List()->count(), 1);
    // The row title is only the prompt's first line: "in short" is dropped.
    EXPECT_EQ(List()->item(0)->text(), "Tell me about zebras");
    // Only the end of the detail line is fixed: a middle dot, a space and the configuration name.
    // What comes before it is not checked.
    EXPECT_TRUE(List()->item(0)->data(kHistoryDetailRole).toString().endsWith(" \u00B7 Fake"))
        << List()->item(0)->data(kHistoryDetailRole).toString().toStdString();
    List()->setCurrentRow(0);
    // Selecting a row fills HistoryText with that conversation's exchanges.
    EXPECT_TRUE(Find<QPlainTextEdit>("HistoryText")->toPlainText().contains("Zebras <i>have</i> stripes."));

    // Results follow the typing once it pauses: the matched word marked, everything else escaped.
    Find<QLineEdit>("HistorySearch")->setText("strip");
    // The search runs only after the typing pauses. The test therefore waits up to 3 s for the
    // row's snippet role to be set instead of checking at once.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return List()->count() == 1 && !List()->item(0)->data(kHistorySnippetRole).isNull(); }, 3000));
    const QString hit = List()->item(0)->data(kHistorySnippetRole).toString();
    // "strip" was typed but the whole word "stripes" is wrapped in the mark span. The answer's own
    // HTML comes back escaped, so the mark is the only live markup.
    EXPECT_TRUE(hit.contains("\">stripes</span>")) << hit.toStdString();
    EXPECT_TRUE(hit.contains("&lt;i&gt;have&lt;/i&gt;")) << hit.toStdString();
    EXPECT_FALSE(hit.contains("<i>"));
    // A row is selected before a search that matches nothing, so the next checks can see that the
    // pane is emptied when its conversation drops out of the list.
    List()->setCurrentRow(0);
    Find<QLineEdit>("HistorySearch")->setText("giraffes");
    ASSERT_TRUE(QTest::qWaitFor([&] { return List()->count() == 0; }, 3000));
    // The conversation left the list: the pane is emptied with it, and the list says what to do.
    EXPECT_EQ(Find<QPlainTextEdit>("HistoryText")->toPlainText(), "");
    EXPECT_TRUE(Find<QLabel>("HistoryEmptyNote")->isVisible());
    EXPECT_TRUE(Find<QLabel>("HistoryEmptyNote")->text().startsWith("Nothing matches."));

    Find<QLineEdit>("HistorySearch")->clear();
    // Clearing the search brings the full list back. A row is then selected because Export acts on
    // the selected conversation.
    ASSERT_TRUE(QTest::qWaitFor([&] { return List()->count() == 1; }, 3000));
    List()->setCurrentRow(0);
    const std::filesystem::path exported = m_temp / "zebras.md";
    // The fake dialog answers the next SaveFile call with this path.
    m_dialogs.QueuePath(QString::fromStdString(PathToUtf8(exported)));
    Find<QPushButton>("HistoryExport")->click();
    // The file is read right after the click, so the test relies on the export being finished when
    // click() returns.
    const std::string markdown = ReadFileBytes(exported);
    EXPECT_NE(markdown.find("Tell me about zebras"), std::string::npos) << markdown;
    EXPECT_NE(markdown.find("Zebras <i>have</i> stripes."), std::string::npos) << markdown;
    // The user's words are theirs alone; the dialog proposes a name and starts at home, then where the
    // last export went.
    EXPECT_EQ(test::ModeOf(exported), 0600u);
    const FileDialogOptions first = m_dialogs.CallsOf(DialogKind::SaveFile).at(0).file;
    EXPECT_EQ(first.defaultExtension, "md");
    EXPECT_EQ(first.initialFolder, QDir::homePath());
    // The proposed name is the title, a space, today's date as yyyy-MM-dd and ".md", for example
    // "Tell me about zebras YYYY-MM-DD.md".
    EXPECT_EQ(first.fileName, "Tell me about zebras " + QDate::currentDate().toString("yyyy-MM-dd") + ".md");
    // An empty path cancels this second dialog. Only its starting folder matters: the folder of
    // the previous export.
    m_dialogs.QueuePath({});
    Find<QPushButton>("HistoryExport")->click();
    EXPECT_EQ(m_dialogs.CallsOf(DialogKind::SaveFile).at(1).file.initialFolder,
              QString::fromStdString(PathToUtf8(m_temp.Path())));
}

TEST_F(HistoryPageTest, RowsKeepTheirDateUnderALongTitleAndScrollingListsTheOlderOnes) {
    Start();
    OpenHistory();
    EXPECT_TRUE(Find<QLabel>("HistoryEmptyNote")->isVisible());
    EXPECT_TRUE(Find<QLabel>("HistoryEmptyNote")->text().startsWith("No conversations yet"));
    // The window is closed so the test can fill the store directly, then start again over 250
    // ready-made conversations.
    m_window.reset();
    {
        HistoryOpenResult opened = HistoryStore::Open(DataFolder() / "history.db");
        ASSERT_NE(opened.store, nullptr) << opened.error;
        for (int i = 0; i < 250; ++i) {
            HistoryExchange e;
            // Exchanges are one minute apart from a fixed start, so i == 249 is the newest. Only
            // that one gets a 400-character title.
            e.timeMs = 1'796'428'800'000 + i * 60'000;
            e.configuration = "Fake";
            e.prompt = i == 249 ? std::string(400, 'w') : "prompt " + std::to_string(i);
            e.answer = "answer";
            // The list later counts 250 rows, so each Record here makes a conversation of its own.
            ASSERT_TRUE(opened.store->Record(e, {}).Ok());
        }
    }
    Start();
    OpenHistory();
    EXPECT_FALSE(Find<QLabel>("HistoryEmptyNote")->isVisible());
    // Only the newest 100 rows are loaded at first.
    ASSERT_EQ(List()->count(), 100);
    // The newest title is far wider than the list: its row stays one block of the list's width, with
    // room for the date line, and nothing scrolls sideways.
    EXPECT_EQ(List()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    const QRect row = List()->visualItemRect(List()->item(0));
    EXPECT_LE(row.width(), List()->viewport()->width());
    EXPECT_GE(row.height(), 2 * List()->fontMetrics().height());
    // Each scroll to the bottom loads up to 100 more: 100 → 200 → 250. The third scroll finds
    // nothing left and the count stays at 250.
    for (const int expected : {200, 250, 250}) {
        List()->scrollToBottom();
        EXPECT_EQ(List()->count(), expected);
    }
    // The bottom row is the oldest exchange, so the list runs newest first.
    EXPECT_EQ(List()->item(249)->text(), "prompt 0");
}

TEST_F(HistoryPageTest, NewSessionAnotherConfigurationAndAnUnmaintainedFlowStartConversations) {
    struct Case {
        const char* name;
        bool maintained;
        const char* between;         // what happens before the third SEND
        std::vector<int64_t> counts; // exchanges per conversation, newest first
    };
    // Expected groupings. Kept flow: all three SENDs in one conversation. Clear1: a new one for
    // the third SEND, listed first. Switching to "Other": still one conversation. Flow off: each
    // SEND its own conversation.
    const Case cases[] = {
        {"maintained", true, "", {3}},
        {"new session", true, "Clear1", {1, 2}},
        // Its earlier turns go with the next prompt: the conversation goes on under the other one.
        {"other configuration", true, "Other", {3}},
        {"not maintained", false, "", {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restart empties the history for each case, so the counts see only that case's three
        // SENDs.
        Restart({c.maintained ? "MaintainConversationFlow=ON" : "MaintainConversationFlow=OFF"});
        Send("one", "A1");
        Send("two", "A2");
        if (std::string(c.between) == "Clear1")
            Clear1(Window())->trigger();
        else if (std::string(c.between) == "Other")
            ListView1(Window())->setCurrentRow(1);
        Send("three", "A3");
        std::vector<int64_t> counts;
        // Conversations() is newest first, the same order as the table's counts.
        for (const HistoryConversation& conversation : Conversations())
            counts.push_back(conversation.exchangeCount);
        EXPECT_EQ(counts, c.counts);
    }
}

TEST_F(HistoryPageTest, AReopenedConversationContinuesWithExactlyItsEarlierTurns) {
    Start({"MaintainConversationFlow=ON"});
    Send("one", "A1");
    Send("two", "A2");
    // A snapshot of the chat state after two turns, which Reopen must restore exactly.
    const ChatState afterTwo = Window().Chat();
    ASSERT_FALSE(afterTwo.Conversation.empty());
    // Clearing and sending again makes a second conversation, so Reopen has to pick the right one.
    Clear1(Window())->trigger();
    Send("elsewhere", "X");

    OpenHistory();
    ASSERT_EQ(List()->count(), 2);
    Select("one");
    Find<QPushButton>("HistoryReopen")->click();
    // Reopen switches to the chat tab and shows that conversation's last answer.
    EXPECT_EQ(PageControl2(Window())->currentWidget(), TabSheet2(Window()));
    EXPECT_EQ(SynEditChat(Window())->text(), "A2");
    EXPECT_EQ(Window().Chat().Conversation, afterTwo.Conversation);
    EXPECT_EQ(Window().Chat().SystemMessage, afterTwo.SystemMessage);

    Send("three", "A3");
    const std::string body = m_server.LastRequest().body;
    // The next request's messages array must be the restored turns followed by the new user turn,
    // with nothing added, dropped or repeated.
    EXPECT_NE(body.find("\"messages\": [" + afterTwo.Conversation + "," + UserMessage("three") + "]"),
              std::string::npos)
        << body;
    // Kept in the conversation it continues.
    const std::vector<HistoryConversation> conversations = Conversations();
    // Still two conversations. The continued one now comes first even though "elsewhere" was
    // started after it.
    ASSERT_EQ(conversations.size(), 2u);
    EXPECT_EQ(conversations[0].title, "one");
    EXPECT_EQ(conversations[0].exchangeCount, 3);
}

TEST_F(HistoryPageTest, DeleteAndDeleteAllAskFirst) {
    Start({"MaintainConversationFlow=OFF"});
    Send("first", "A1");
    Send("second", "A2");
    OpenHistory();
    ASSERT_EQ(List()->count(), 2);
    Select("first");
    // The first click is answered No and deletes nothing; the second is answered Yes. Settle after
    // each so a deletion handed to the writer is finished before the checks.
    for (const DialogButton answer : {DialogButton::No, DialogButton::Yes}) {
        m_dialogs.QueueButton(answer);
        Find<QPushButton>("HistoryDelete")->click();
        Settle();
    }
    // Two confirmations, one per click, both asking the same question.
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[0].type, MessageType::Confirmation);
    EXPECT_EQ(Messages()[0].text, "Delete this conversation from the history?");
    ASSERT_EQ(List()->count(), 1);
    EXPECT_TRUE(List()->item(0)->text().startsWith("second"));
    EXPECT_EQ(Conversations().size(), 1u);

    // Delete All answered No keeps the row. Answered Yes, it empties the list, the store and the
    // text pane.
    m_dialogs.QueueButton(DialogButton::No);
    Find<QPushButton>("HistoryDeleteAll")->click();
    EXPECT_EQ(List()->count(), 1);
    m_dialogs.QueueButton(DialogButton::Yes);
    Find<QPushButton>("HistoryDeleteAll")->click();
    Settle();
    EXPECT_EQ(List()->count(), 0);
    EXPECT_TRUE(Conversations().empty());
    EXPECT_TRUE(Find<QPlainTextEdit>("HistoryText")->toPlainText().isEmpty());
}

TEST_F(HistoryPageTest, KeepHistoryOffAsksAboutWhatIsKeptAndKeepsNothingMore) {
    // The whole scenario runs twice: No keeps what was already recorded, Yes deletes it.
    for (const DialogButton answer : {DialogButton::No, DialogButton::Yes}) {
        SCOPED_TRACE(answer == DialogButton::Yes ? "delete" : "keep");
        // No KeepHistory entry in the settings, and the item starts checked.
        Restart({});
        QAction* item = Find<QAction>("KeepHistory1");
        EXPECT_TRUE(item->isChecked());
        Send("kept", "A1");
        m_dialogs.QueueButton(answer);
        // Switching history off asks about what is already kept before anything else.
        item->trigger();
        Settle();
        EXPECT_FALSE(item->isChecked());
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0].type, MessageType::Confirmation);
        EXPECT_EQ(Messages()[0].text, "Delete the conversations kept so far?");
        // The setting is written at once, with a CRLF line end.
        EXPECT_NE(SettingsText().find("KeepHistory=OFF\r\n"), std::string::npos);
        // Whatever the answer, this SEND is not recorded, so the count stays at 0 or 1.
        Send("not kept", "A2");
        EXPECT_EQ(Conversations().size(), answer == DialogButton::Yes ? 0u : 1u);

        // Off as stored: nothing is kept in the next run either.
        m_window.reset();
        // A new run that reads KeepHistory=OFF from the settings.
        Start({"KeepHistory=OFF"});
        EXPECT_FALSE(Find<QAction>("KeepHistory1")->isChecked());
        Send("still not kept", "A3");
        EXPECT_EQ(Conversations().size(), answer == DialogButton::Yes ? 0u : 1u);
    }
}

TEST_F(HistoryPageTest, ADamagedHistoryIsKeptAsideWithOneNoticeAndTheChatGoesOn) {
    // Plain text followed by 4096 'x' bytes: not a readable database.
    const std::string damaged = "This is no database, only words." + std::string(4096, 'x');
    WriteFileAtomic(DataFolder() / "history.db", damaged);
    Start();
    Send("one", "A1");
    EXPECT_EQ(SynEditChat(Window())->text(), "A1");
    Send("two", "A2");
    EXPECT_EQ(SynEditChat(Window())->text(), "A2");
    // One warning across two SENDs: the second SEND does not warn again.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].type, MessageType::Warning);
    EXPECT_TRUE(Messages()[0].text.contains("history.db.bak")) << Messages()[0].text.toStdString();
    // The damaged bytes are moved aside unchanged. The new file then holds both exchanges in one
    // conversation.
    EXPECT_EQ(ReadFileBytes(DataFolder() / "history.db.bak"), damaged);
    ASSERT_EQ(Conversations().size(), 1u);
    EXPECT_EQ(Conversations()[0].exchangeCount, 2);
}

// The conversation in view is rendered by the answers' own locked-down view.
class LiveAnswerViewInHistoryTest : public HistoryPageTest {};

TEST_F(LiveAnswerViewInHistoryTest, ScriptShowsAsTextAndRemotePicturesNeverLoad) {
    // createHtmlView makes the window build the real web view. Start does not set it, so the
    // window is built by hand here.
    AppEnvironment environment = Environment();
    environment.createHtmlView = true;
    TModelConfig config = test::Config("Fake");
    config.APIURL = m_server.Origin() + "/v1/chat/completions";
    config.APIKey = "sk-test";
    WriteModels({config});
    WriteSettings({"LastModel=Fake"});
    m_window = std::make_unique<TAppForm>(environment);
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    const std::string origin = m_server.Origin();
    // The answer holds a script, a markdown picture and a raw img tag, both pictures pointing at
    // the fake server. Quotes and line breaks are escaped because ChatAnswerJson does not escape.
    Send("Show me", "<script>document.title='ran'</script>\\n\\n![pic](" + origin +
                        "/md.gif)\\n\\n<img src=\\\"" + origin + "/raw.gif\\\">");
    // Only the chat request has reached the server, so any later request would be a picture fetch.
    ASSERT_EQ(m_server.RequestCount(), 1u);

    OpenHistory();
    ASSERT_EQ(List()->count(), 1);
    List()->setCurrentRow(0);
    auto* view = Window().findChild<QWebEngineView*>("HistoryBrowser");
    ASSERT_NE(view, nullptr);
    // Waits up to 15 s for the view to load temp_history.html.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->url().fileName() == "temp_history.html"; }, 15000));
    QString text;
    bool done = false;
    // toPlainText answers through a callback. readPage resets `done`, starts one read and waits up
    // to 5 s for that read's result.
    const auto readPage = [&] {
        done = false;
        view->page()->toPlainText([&](const QString& result) {
            text = result;
            done = true;
        });
        return QTest::qWaitFor([&] { return done; }, 5000);
    };
    // Reads are retried until the script's source shows up, since the loaded page may not have its
    // content yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return readPage() && text.contains("document.title"); }, 15000));
    EXPECT_TRUE(text.contains("<script>document.title='ran'</script>")) << text.toStdString();
    // The title is unchanged, so the script never ran.
    EXPECT_NE(view->title(), "ran");
    // No second request within 1.5 s: neither picture was fetched.
    EXPECT_FALSE(m_server.WaitForRequests(2, std::chrono::milliseconds(1500)));
    EXPECT_EQ(m_server.RequestCount(), 1u);
}

} // namespace
} // namespace askwell
