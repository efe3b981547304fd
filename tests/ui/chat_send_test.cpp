// SEND on the real window against the fake provider: the checks before a request, the dialects,
// the conversation, the log and its daily file, the status panels, the chat options and Esc.
#include "window_fixture.h"

#include "config/settings.h"
#include "platform/file_util.h"
#include "support/fake_server.h"
#include "support/file_faults.h"
#include "ui/runtime/request_runner.h"
#include "ui/window/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <Qsci/qsciscintilla.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace askwell {
namespace {

using namespace test::parts;

using test::DialogCall;
using test::DialogKind;
using test::FakeReply;
using test::FakeServer;

// The text is pasted into the JSON as it is, so callers pass it already escaped. For example, the
// C++ literal "A \\\"1\\\"" becomes the JSON text A \"1\", which decodes to A "1".
std::string ChatAnswerJson(const std::string& text) {
    return "{\"choices\":[{\"message\":{\"role\":\"assistant\",\"content\":\"" + text + "\"}}]}";
}

// Local date as yyyy-MM-dd, the form the tests expect in the day's log file name.
std::string Today() {
    return QDate::currentDate().toString("yyyy-MM-dd").toStdString();
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    // Paint events are only counted, and every event is passed on to the base filter, so the
    // widget still paints.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

class ChatSendTest : public test::WindowFixture {
protected:
    // The window with one configuration pointing at the fake server and the given settings lines.
    TAppForm& Start(const std::string& path = "/v1/chat/completions", const std::string& model = "gpt-5.5",
                    std::vector<std::string> settings = {}) {
        // The models and settings files are written before the window is created. "LastModel=Fake"
        // is appended to every settings list so the window starts on this one configuration, whose
        // URL points at the fake server.
        TModelConfig config = test::Config("Fake", model);
        config.APIURL = m_server.Origin() + path;
        config.APIKey = "sk-test";
        WriteModels({config});
        settings.push_back("LastModel=Fake");
        WriteSettings(settings);
        return CreateShownWindow();
    }

    // The handler is called directly rather than by clicking the button. The tests check the
    // results right after it returns, so they rely on the handler returning only after the reply
    // has been handled.
    TAppForm& Send(const QString& prompt) {
        Memo1(Window())->setPlainText(prompt);
        Window().Button3Click();
        return Window();
    }

    std::string LogText() const { return SynEditLog(*m_window)->text().toStdString(); }
    std::vector<DialogCall> Messages() const { return m_dialogs.CallsOf(DialogKind::Message); }
    std::string Panel(int index) const { return StatusPanel(*m_window, index)->text().toStdString(); }

    FakeServer m_server;
    test::TempDir m_logs;
};

TEST_F(ChatSendTest, EachDialectShowsItsAnswerAndLogsTheExchange) {
    struct Case {
        const char* name;
        std::string path;
        std::string model;
        std::string reply;
        std::string answer;
    };
    // Every case must come out as the same kind of answer. The legacy answer is trimmed. Reasoning
    // items and thinking blocks are left out, and text parts are joined. The native chat reply is
    // newline-separated JSON lines, read until "done" is true.
    const std::vector<Case> cases = {
        {"chat completions", "/v1/chat/completions", "gpt-5.5", ChatAnswerJson("Hi from chat"),
         "Hi from chat"},
        {"legacy completions", "/v1/completions", "gpt-3.5-turbo-instruct",
         "{\"choices\":[{\"text\":\"  Hi legacy\\n\"}]}", "Hi legacy"},
        {"responses", "/v1/responses", "gpt-5.5",
         "{\"output\":[{\"type\":\"reasoning\"},{\"type\":\"message\",\"content\":[{\"type\":\"output_text\","
         "\"text\":\"Hi responses\"}]}]}",
         "Hi responses"},
        {"messages", "/v1/messages", "claude-x",
         "{\"content\":[{\"type\":\"thinking\",\"thinking\":\"hm\"},{\"type\":\"text\",\"text\":\"Hi \"},"
         "{\"type\":\"text\",\"text\":\"messages\"}]}",
         "Hi messages"},
        {"native chat", "/api/chat", "gemma4:e2b",
         "{\"message\":{\"role\":\"assistant\",\"content\":\"Hi \"},\"done\":false}\n"
         // An escape is decoded once: the text the model wrote as backslash-u003c stays so.
         "{\"message\":{\"role\":\"assistant\",\"content\":\"native \\u003ci\\u003e "
         "\\\\u003c\"},\"done\":false}\n"
         "{\"message\":{\"role\":\"assistant\",\"content\":\"\"},\"done\":true}\n",
         "Hi native <i> \\u003c"},
    };
    Start();
    // One window serves all cases. Only the URL field and the model change, so the URL's path is
    // what selects the dialect.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is taken before each send so that the next assertion proves exactly one
        // request per send.
        const size_t before = m_server.RequestCount();
        m_server.Reply(200, c.reply);
        EditApiUrl(Window())->setText(QString::fromStdString(m_server.Origin() + c.path));
        ComboBox1(Window())->setEditText(QString::fromStdString(c.model));
        Send("Hello");
        ASSERT_EQ(m_server.RequestCount(), before + 1);
        EXPECT_EQ(m_server.LastRequest().target, c.path);
        EXPECT_EQ(SynEditChat(Window())->text().toStdString(), c.answer);
        // Each exchange is logged as the prompt line after "> ", then the answer, with CR LF line
        // ends.
        EXPECT_TRUE(LogText().ends_with("> Hello\r\n" + c.answer + "\r\n")) << LogText();
    }
    EXPECT_TRUE(Messages().empty());
    // The log is the exchanges joined by CR LF, each ended by its empty line.
    EXPECT_EQ(LogText().substr(0, 29), "> Hello\r\nHi from chat\r\n\r\n> He");
}

TEST_F(ChatSendTest, MissingCredentialsOrPromptRefuseTheSend) {
    struct Case {
        const char* name;
        const char* url; // null: the fake server's
        QString key;
        QString model;
        QString prompt;
        const char* refusal; // null: the send goes out
        MessageType type;
    };
    const char* const kOpenAi = "https://api.openai.com/v1/chat/completions";
    const char* const kElsewhere = "https://api.anthropic.com/v1/messages";
    // Cases with a null refusal must reach the server. Each refusal has its own text, box type and
    // title.
    const Case cases[] = {
        {"key needed by gpt", kOpenAi, "", "gpt-5.5", "Hi", "Please enter your API credentials.",
         MessageType::Information},
        {"key needed by o3", kOpenAi, "  \t", "o3-mini", "Hi", "Please enter your API credentials.",
         MessageType::Information},
        {"gpt on another provider's host", kElsewhere, "", "gpt-5.5", "Hi",
         "Please enter your API credentials.", MessageType::Information},
        // The fake server is on this machine, as a local model server is.
        {"local model without key", nullptr, "", "gemma4:e2b", "Hi", nullptr, MessageType::None},
        {"gpt-named local model without key", nullptr, "", "gpt-oss:20b", "Hi", nullptr, MessageType::None},
        {"o3-named local model without key", nullptr, " ", "o3-local", "Hi", nullptr, MessageType::None},
        {"empty prompt", nullptr, "k", "gpt-5.5", "", "Please enter any text.", MessageType::Warning},
        {"a space is a prompt", nullptr, "k", "gpt-5.5", " ", nullptr, MessageType::None},
    };
    Start();
    // The fake server's URL, kept so that cases with a null url can go back to it.
    const QString local = EditApiUrl(Window())->text();
    m_server.Reply(200, ChatAnswerJson("ok"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dialogs.ClearCalls();
        // The log is cleared so that a refused send can be shown to log nothing.
        SynEditLog(Window())->clear();
        // The settings panel is closed before each case, so any panel that is open afterwards was
        // opened by that case's refusal.
        if (Settings1(Window())->isChecked())
            Window().Settings1Click();
        const size_t before = m_server.RequestCount();
        EditApiUrl(Window())->setText(c.url ? QString(c.url) : local);
        EditApiKey(Window())->setText(c.key);
        ComboBox1(Window())->setEditText(c.model);
        Send(c.prompt);
        if (!c.refusal) {
            EXPECT_EQ(m_server.RequestCount(), before + 1);
            EXPECT_TRUE(Messages().empty());
            continue;
        }
        EXPECT_EQ(m_server.RequestCount(), before);
        EXPECT_EQ(LogText(), "");
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0].text, c.refusal);
        EXPECT_EQ(Messages()[0].type, c.type);
        // A warning box is titled "WARNING" and every other refusal "CREDENTIALS".
        EXPECT_EQ(Messages()[0].title, c.type == MessageType::Warning ? "WARNING" : "CREDENTIALS");
        // Only the credentials refusal opens the API Settings panel.
        EXPECT_EQ(Settings1(Window())->isChecked(), c.type == MessageType::Information);
        EXPECT_EQ(PageControl1(Window())->isVisible(), c.type == MessageType::Information);
    }
}

TEST_F(ChatSendTest, KeyIsTrimmedInItsFieldAndSent) {
    Start();
    m_server.Reply(200, ChatAnswerJson("ok"));
    // The key has leading and trailing blanks of several kinds; the test expects both the field
    // and the Authorization header to hold the trimmed key.
    EditApiKey(Window())->setText(" \tsk-x \n");
    Send("Hi");
    EXPECT_EQ(EditApiKey(Window())->text(), "sk-x");
    EXPECT_EQ(m_server.LastRequest().Header("Authorization"), "Bearer sk-x");
}

TEST_F(ChatSendTest, ConversationGrowsOverTwoSendsOnlyWhenMaintained) {
    const std::string user1 = "{\"role\": \"user\", \"content\": \"one\\r\\ntwo\"}";
    const std::string assistant1 = "{\"role\": \"assistant\", \"content\": \"A \\\"1\\\"\"}";
    const std::string user2 = "{\"role\": \"user\", \"content\": \"three\"}";
    const std::string assistant2 = "{\"role\": \"assistant\", \"content\": \"A2\"}";
    for (bool maintained : {true, false}) {
        SCOPED_TRACE(maintained ? "maintained" : "not maintained");
        // A fresh window for each pass, so it starts from that pass's MaintainConversationFlow
        // setting and an empty conversation.
        m_window.reset();
        Start("/v1/chat/completions", "gpt-5.5",
              {maintained ? "MaintainConversationFlow=ON" : "MaintainConversationFlow=OFF"});
        m_server.Reply(200, ChatAnswerJson("A \\\"1\\\""));
        // The prompt's LF is expected in the request as CR LF, matching "one\\r\\ntwo" in user1.
        Send("one\ntwo");
        m_server.Reply(200, ChatAnswerJson("A2"));
        Send("three");
        const std::vector<test::RecordedRequest> requests = m_server.Requests();
        ASSERT_GE(requests.size(), 2u);
        const std::string& second = requests.back().body;
        // With the flow maintained, the second request carries the first exchange before the new
        // prompt, and afterwards Conversation holds all four messages without brackets. Without
        // it, only the new prompt is sent and Conversation stays empty.
        if (maintained) {
            EXPECT_NE(second.find("\"messages\": [" + user1 + "," + assistant1 + "," + user2 + "]"),
                      std::string::npos)
                << second;
            EXPECT_EQ(Window().Chat().Conversation,
                      user1 + "," + assistant1 + "," + user2 + "," + assistant2);
        } else {
            EXPECT_NE(second.find("\"messages\": [" + user2 + "]"), std::string::npos) << second;
            EXPECT_EQ(Window().Chat().Conversation, "");
        }
        // The log shows the prompt's lines one by one.
        EXPECT_TRUE(LogText().starts_with("> one\r\n> two\r\nA \"1\"\r\n\r\n> three\r\n")) << LogText();
    }
}

TEST_F(ChatSendTest, BehaviourMessageActsOnceAndLeadsLaterSendsWhenNotMaintained) {
    const std::string system = "{\"role\": \"system\", \"content\": \"Be brief\"}";
    const std::string assistant = "{\"role\": \"assistant\", \"content\": \"OK\"}";
    const std::string user = "{\"role\": \"user\", \"content\": \"Hi\"}";
    for (bool maintained : {true, false}) {
        SCOPED_TRACE(maintained ? "maintained" : "not maintained");
        m_window.reset();
        Start("/v1/chat/completions", "gpt-5.5",
              {maintained ? "MaintainConversationFlow=ON" : "MaintainConversationFlow=OFF"});
        m_server.Reply(200, ChatAnswerJson("OK"));
        // CheckBox1 turns the next prompt into a system message; the test expects the box to be
        // cleared after one send.
        CheckBox1(Window())->setChecked(true);
        Send("Be brief");
        EXPECT_FALSE(CheckBox1(Window())->isChecked());
        EXPECT_NE(m_server.LastRequest().body.find("\"messages\": [" + system + "]"), std::string::npos);
        Send("Hi");
        // The system message leads every later request either way; only a maintained flow also
        // carries the assistant's earlier reply.
        const std::string expected = maintained ? system + "," + assistant + "," + user : system + "," + user;
        EXPECT_NE(m_server.LastRequest().body.find("\"messages\": [" + expected + "]"), std::string::npos)
            << m_server.LastRequest().body;
        EXPECT_EQ(Window().Chat().SystemMessage, system);
    }
}

// A request that fails keeps the previous answer in view, logs what failed, and times only itself.
TEST_F(ChatSendTest, FailedSendKeepsThePreviousAnswerAndLogsTheFailure) {
    Start("/v1/chat/completions", "gpt-5.5", {"MaintainConversationFlow=ON"});
    m_server.Reply(200, ChatAnswerJson("Hi from chat"));
    Send("Hi");
    const std::string before = LogText();
    const std::string conversation = Window().Chat().Conversation;
    ASSERT_FALSE(conversation.empty());

    // Nothing listens on the unused port, so the connection fails and an error box opens.
    EditApiUrl(Window())->setText(QString("http://127.0.0.1:%1/v1/chat/completions").arg(test::UnusedPort()));
    CheckBox1(Window())->setChecked(true);
    // The box stays open for 1.5 s. An elapsed time below 1 s at the end shows that the clock
    // stopped before the box opened.
    m_dialogs.WhileMessageOpen([] { QTest::qSleep(1500); }); // the user reads the box
    Send("Hello");
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].title, "ERROR");
    EXPECT_EQ(Messages()[0].type, MessageType::Error);
    ASSERT_FALSE(Messages()[0].text.isEmpty());
    EXPECT_FALSE(CheckBox1(Window())->isChecked());
    // The behaviour message was never answered, so it did not take.
    EXPECT_EQ(Window().Chat().Conversation, conversation);
    EXPECT_EQ(Window().Chat().SystemMessage, "");
    EXPECT_EQ(SynEditChat(Window())->text(), "Hi from chat");
    EXPECT_EQ(LogText(), before + "\r\n> Hello\r\nERROR: " + Messages()[0].text.toStdString() + "\r\n");
    EXPECT_EQ(Panel(0), "");
    EXPECT_EQ(Panel(2), "");
    // The decimal separator may be a dot or a comma, depending on the locale.
    const QRegularExpressionMatch seconds =
        QRegularExpression("([0-9]+)[.,]([0-9]+)").match(QString::fromStdString(Panel(3)));
    ASSERT_TRUE(seconds.hasMatch()) << Panel(3);
    EXPECT_LT(seconds.captured(1).toInt(), 1) << "the clock ran on while the box was open: " << Panel(3);
}

TEST_F(ChatSendTest, AFailedExchangeIsShownButStaysOutOfTheConversation) {
    const std::string answered =
        "{\"role\": \"user\", \"content\": \"one\"},{\"role\": \"assistant\", \"content\": \"A1\"}";
    const std::string overloaded =
        "{\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}";
    const std::string tokenLimit =
        "The answer stopped at the token limit (Max Tokens) before any text came; a reasoning "
        "model may have spent it all on reasoning. Raise Max Tokens in API Settings and send again.";
    struct Case {
        const char* name;
        // Status 0 sends to an unused port instead of replying, so no connection is made.
        int status; // 0: no connection
        std::string body;
        std::string shown;
        std::string panel;
        bool box;
    };
    // In the no-connection case the view keeps the previous case's text, so its "shown" is that
    // text. Only this case opens a box.
    const Case cases[] = {
        {"overloaded", 529, overloaded, overloaded, "HTTP 529 Overloaded", false},
        {"unauthorized", 401, "{\"error\":{\"message\":\"bad key\"}}",
         "{\"error\":{\"message\":\"bad key\"}}", "HTTP 401 Unauthorized", false},
        {"no text before the token limit", 200,
         "{\"choices\":[{\"message\":{\"content\":\"\"},\"finish_reason\":\"length\"}]}", tokenLimit, "",
         false},
        // The previous answer stays in view; the log says what failed.
        {"no connection", 0, "", tokenLimit, "", true},
    };
    Start("/v1/chat/completions", "gpt-5.5", {"MaintainConversationFlow=ON"});
    const QString url = EditApiUrl(Window())->text();
    m_server.Reply(200, ChatAnswerJson("A1"));
    Send("one");
    ASSERT_EQ(Window().Chat().Conversation, answered);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dialogs.ClearCalls();
        if (c.status == 0)
            EditApiUrl(Window())->setText(
                QString("http://127.0.0.1:%1/v1/chat/completions").arg(test::UnusedPort()));
        else
            m_server.Reply(c.status, c.body);
        Send("two");
        // The URL is put back after each send so that the next case reaches the server again.
        EditApiUrl(Window())->setText(url);

        EXPECT_EQ(SynEditChat(Window())->text().toStdString(), c.shown);
        EXPECT_EQ(Panel(0), c.panel);
        EXPECT_EQ(Messages().size(), c.box ? 1u : 0u);
        EXPECT_EQ(Window().Chat().Conversation, answered);
        // A case with a box logs "ERROR: " and the box's text; every other case logs the text
        // shown.
        const std::string logged = c.box ? "ERROR: " + Messages().at(0).text.toStdString() : c.shown;
        EXPECT_TRUE(LogText().ends_with("> two\r\n" + logged + "\r\n")) << LogText();
    }
    // The next prompt follows the last answered exchange.
    m_server.Reply(200, ChatAnswerJson("A3"));
    Send("three");
    const std::string three = "{\"role\": \"user\", \"content\": \"three\"}";
    // The body must contain the messages array ending right after "three" and closing the object,
    // with none of the failed exchanges in it.
    EXPECT_NE(m_server.LastRequest().body.find("\"messages\": [" + answered + "," + three + "]}"),
              std::string::npos)
        << m_server.LastRequest().body;
    EXPECT_EQ(Panel(0), "");
}

TEST_F(ChatSendTest, ProviderErrorDocumentIsTheAnswerWithoutABox) {
    Start();
    // A provider's error document with status 401 is expected as the answer text, with no box.
    m_server.Reply(401, "{\"error\":{\"message\":\"bad key\"}}");
    Send("Hello");
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(SynEditChat(Window())->text().toStdString(), "{\"error\":{\"message\":\"bad key\"}}");
}

TEST_F(ChatSendTest, TwoSendsOnOneDayLeaveOneLogFileWithBoth) {
    const std::string folder = PathToUtf8(m_logs.Path());
    Start("/v1/chat/completions", "gpt-5.5", {"LogDirectory=" + folder});
    ASSERT_TRUE(SaveLogs1(Window())->isChecked());
    // The JSON "\n" in the answer is expected as CR LF in the file, so "A1" and "more" are written
    // on separate lines.
    m_server.Reply(200, ChatAnswerJson("A1\\nmore"));
    Send("one");
    m_server.Reply(200, ChatAnswerJson("A2"));
    Send("two");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(m_logs.Path()))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), Today() + ".txt");
    EXPECT_EQ(ReadFileBytes(files[0]), "> one\r\nA1\r\nmore\r\n\r\n> two\r\nA2\r\n");
}

// The day's file and the answer page hold the user's conversation: theirs alone, whatever the umask.
TEST_F(ChatSendTest, ConversationFilesAreTheUsersAlone) {
    // Under umask 022 a new file would normally be 0644, so the 0600 checks show the files are
    // made owner-only anyway. The previous umask is restored after the send.
    const mode_t umask = ::umask(022);
    Start("/v1/chat/completions", "gpt-5.5", {"LogDirectory=" + PathToUtf8(m_logs.Path())});
    m_server.Reply(200, ChatAnswerJson("A1"));
    Send("one");
    ::umask(umask);
    EXPECT_EQ(test::ModeOf(m_logs.Path() / (Today() + ".txt")), 0600u);
    EXPECT_EQ(test::ModeOf(DataFolder() / "temp.html"), 0600u);
}

// An append killed half-way is finished before the log is read again, so the view and the file
// hold the whole exchange.
TEST_F(ChatSendTest, AnAppendCutShortIsFinishedAtTheNextStart) {
    const std::filesystem::path file = m_logs.Path() / (Today() + ".txt");
    WriteFileAtomic(file, std::string(190, 'x'));
    const std::string entry = "\r\n> two\r\nA2\r\n";
    // Only the first 5 bytes of the entry, "\r\n> t", reach the file, as the next assertion
    // confirms.
    ASSERT_TRUE(test::CutAppendShort(file, entry, 5));
    ASSERT_EQ(ReadFileBytes(file), std::string(190, 'x') + entry.substr(0, 5));
    Start("/v1/chat/completions", "gpt-5.5", {"LogDirectory=" + PathToUtf8(m_logs.Path())});
    // Starting the window is expected to complete the entry both in the log view and on disk.
    EXPECT_EQ(LogText(), std::string(190, 'x') + entry);
    EXPECT_EQ(ReadFileBytes(file), std::string(190, 'x') + entry);
}

TEST_F(ChatSendTest, LogFileKeepsTheLineBreakOfTheLoadedFile) {
    WriteFileAtomic(m_logs.Path() / (Today() + ".txt"), "> old\nX\n");
    Start("/v1/chat/completions", "gpt-5.5", {"LogDirectory=" + PathToUtf8(m_logs.Path())});
    m_server.Reply(200, ChatAnswerJson("A"));
    Send("new");
    // The loaded file uses LF, so the appended exchange uses LF too, including the empty
    // separating line.
    EXPECT_EQ(ReadFileBytes(m_logs.Path() / (Today() + ".txt")), "> old\nX\n\n> new\nA\n");
}

// A send appends its lines to the day's file while the file holds what the view held; whatever
// happened in between, the file always equals what a whole rewrite of the view would give.
TEST_F(ChatSendTest, DayFileAlwaysEqualsTheWholeLogAcrossAppendsAndRewrites) {
    const std::filesystem::path file = m_logs.Path() / (Today() + ".txt");
    // A loaded file with mixed breaks: the log takes the first (LF) and a whole rewrite evens them out.
    WriteFileAtomic(file, "> old\nX\r\nY\rZ\n");
    Start("/v1/chat/completions", "gpt-5.5", {"LogDirectory=" + PathToUtf8(m_logs.Path())});
    // The log view uses CR LF and the file uses the loaded file's LF, so both CR LF and a lone CR
    // are turned into LF before comparing.
    const auto wholeLog = [&] {
        const QString text = SynEditLog(Window())->text();
        return QString(text).replace("\r\n", "\n").replace('\r', '\n').toStdString();
    };
    int sends = 0;
    const auto send = [&] {
        m_server.Reply(200, ChatAnswerJson("answer " + std::to_string(++sends) + "\\r\\nsecond line"));
        Send("prompt " + QString::number(sends));
    };
    // The inode tells an append, which keeps the same file, from a rewrite. A missing file or a
    // failed stamp gives 0.
    const auto inode = [&] {
        return std::filesystem::exists(file) ? StampOf(file).value_or(FileStamp{}).inode : 0;
    };

    send(); // the first save of the run rewrites the loaded file whole
    EXPECT_EQ(ReadFileBytes(file), wholeLog());
    // The rewrite evens out the mixed breaks: "X\r\nY\rZ" comes back as "X\nY\nZ".
    EXPECT_TRUE(ReadFileBytes(file).starts_with("> old\nX\nY\nZ\n\n> prompt 1\nanswer 1\nsecond line\n"));
    const uint64_t rewritten = inode();
    send(); // appended: the same file, grown
    EXPECT_EQ(ReadFileBytes(file), wholeLog());
    EXPECT_EQ(inode(), rewritten);

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // Each step disturbs the agreement between the view and the file, and the send after it must
    // still leave the file equal to the whole log.
    const std::vector<Step> steps = {
        {"the user edits the log", [&] { SynEditLog(Window())->insertAt("edited ", 0, 0); }},
        {"the file is removed", [&] { std::filesystem::remove(file); }},
        {"someone else appends to the file", [&] { AppendToFile(file, "theirs\n"); }},
        {"the file is replaced", [&] { WriteFileAtomic(file, "replaced\n"); }},
        {"Save Logs is off for a send",
         [&] {
             // The send is made while Save Logs is off. Turning it back on asks for a folder
             // again, so the folder is queued first.
             SaveLogs1(Window())->trigger();
             send();
             m_dialogs.QueuePath(QString::fromStdString(PathToUtf8(m_logs.Path())));
             SaveLogs1(Window())->trigger();
             ASSERT_TRUE(SaveLogs1(Window())->isChecked());
         }},
        {"nothing", [] {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        send();
        EXPECT_EQ(ReadFileBytes(file), wholeLog());
    }
    EXPECT_TRUE(Messages().empty());
}

// A save that fails shows its box, loses nothing, and the next send writes the whole log again.
TEST_F(ChatSendTest, FailedDayFileSaveIsReportedAndTheNextSendWritesTheWholeLog) {
    const std::filesystem::path file = m_logs.Path() / (Today() + ".txt");
    Start("/v1/chat/completions", "gpt-5.5", {"LogDirectory=" + PathToUtf8(m_logs.Path())});
    m_server.Reply(200, ChatAnswerJson("A1"));
    Send("one");
    // A folder where the file should be: neither an append nor a whole write can succeed.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    m_server.Reply(200, ChatAnswerJson("A2"));
    Send("two");
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].type, MessageType::Error);
    // The failed save loses nothing from the log view.
    EXPECT_EQ(LogText(), "> one\r\nA1\r\n\r\n> two\r\nA2\r\n");

    std::filesystem::remove(file);
    m_server.Reply(200, ChatAnswerJson("A3"));
    Send("three");
    EXPECT_EQ(ReadFileBytes(file), "> one\r\nA1\r\n\r\n> two\r\nA2\r\n\r\n> three\r\nA3\r\n");
    // The count includes the earlier box, which was never cleared, so the third send opened no new
    // box.
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(ChatSendTest, StatusPanelsShowTokensAndElapsedTimeInTheLocale) {
    // The current default is saved so that the German locale affects only the first send.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Start();
    m_server.Reply(200, "{\"choices\":[{\"message\":{\"content\":\"ok\"}}],"
                        "\"usage\":{\"prompt_tokens\":12,\"completion_tokens\":45,\"total_tokens\":57}}");
    Send("Hello");
    // The earlier default is restored before the second send; the test expects a dot as its
    // decimal separator.
    QLocale::setDefault(previous);
    EXPECT_EQ(Panel(0), "Prompt Tokens: 12");
    EXPECT_EQ(Panel(1), "Completion Tokens: 45");
    EXPECT_EQ(Panel(2), "Total Tokens: 57 (gpt-5.5)");
    // With the German locale the elapsed time is expected with a decimal comma and three decimals.
    EXPECT_TRUE(QRegularExpression("^Elapsed Time: \\d+,\\d{3} sec$")
                    .match(QString::fromStdString(Panel(3)))
                    .hasMatch())
        << Panel(3);

    // Without usage the token panels stay empty.
    m_server.Reply(200, ChatAnswerJson("ok"));
    Send("Hello");
    EXPECT_EQ(Panel(0), "");
    EXPECT_EQ(Panel(1), "");
    EXPECT_EQ(Panel(2), "");
    EXPECT_TRUE(QRegularExpression("^Elapsed Time: \\d+\\.\\d{3} sec$")
                    .match(QString::fromStdString(Panel(3)))
                    .hasMatch())
        << Panel(3);
}

TEST_F(ChatSendTest, WrappedPromptLinesAreLoggedAsTheBoxShowsThem) {
    Start();
    m_server.Reply(200, ChatAnswerJson("ok"));
    // At 200 px the long line wraps into several visual lines in the prompt box.
    Memo1(Window())->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1(Window())->setFixedWidth(200);
    QString longLine;
    for (int i = 0; i < 40; ++i)
        longLine += QString("word%1 ").arg(i);
    longLine = longLine.trimmed();
    Send(longLine + "\nend");
    const QStringList lines = SynEditLog(Window())->text().split("\r\n");
    QString joined;
    int promptLines = 0;
    // Prompt lines are read until the first one without "> ", which is the answer.
    for (const QString& line : lines) {
        if (!line.startsWith("> "))
            break;
        ++promptLines;
        if (line != "> end")
            joined += line.mid(2);
    }
    EXPECT_GT(promptLines, 3);
    // The wrapped pieces, joined with nothing between them, must give back the original line, so
    // no characters are added or lost at the wrap points.
    EXPECT_EQ(joined, longLine);
    EXPECT_EQ(lines[promptLines - 1], "> end");
    // The request keeps the prompt's own line breaks only.
    EXPECT_NE(m_server.LastRequest().body.find(longLine.toStdString() + "\\r\\nend"), std::string::npos);
}

TEST_F(ChatSendTest, AttachmentIsLoggedAfterThePrompt) {
    Start();
    m_server.Reply(200, ChatAnswerJson("a cat"));
    EditVision(Window())->setText("https://example.com/cat.png");
    Send("What is it?");
    EXPECT_EQ(LogText(), "> What is it?\r\n> https://example.com/cat.png\r\na cat\r\n");
}

TEST_F(ChatSendTest, InputNoProviderCouldTakeIsRefusedBeforeAnythingIsLogged) {
    const struct {
        const char* name;
        const char* path;
        QString temperature;
        QString attachment;
        const char* refusal;
        bool opensApiSettings;
        // The token limit is 100 unless a case sets it.
        int maxTokens = 100;
    } cases[] = {
        {"temperature that is no number", "/v1/chat/completions", "abc", "",
         "The temperature must be a number, such as 0.7, or empty.", true},
        {"picture address for the native chat path", "/api/chat", "0.1", "https://example.com/cat.png",
         "The /api/chat endpoint only accepts image files, not URLs.", false},
        {"temperature above the endpoint's range", "/v1/chat/completions", "07", "",
         "The temperature must be a number from 0 to 2 for this endpoint.", true},
        {"Anthropic's range", "/v1/messages", "1.5", "",
         "The temperature must be a number from 0 to 1 for this endpoint.", true},
        {"a responses token limit below 16", "/v1/responses", "", "",
         "Max Tokens must be at least 16 for the /v1/responses endpoint.", true, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.path, "gemma4:e2b");
        // "07" is read as 7, which is above the 0 to 2 range, and 1.5 is above the 0 to 1 range of
        // the messages endpoint.
        Edit2(Window())->setText(c.temperature); // "abc" is not stored: a box says so
        SpinEdit1(Window())->setValue(c.maxTokens);
        EditVision(Window())->setText(c.attachment);
        m_dialogs.ClearCalls();
        Send("What is it?");
        EXPECT_EQ(m_server.RequestCount(), 0u);
        EXPECT_EQ(LogText(), "");
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0].text, c.refusal);
        EXPECT_EQ(Messages()[0].type, MessageType::Warning);
        EXPECT_EQ(Messages()[0].title, "WARNING");
        EXPECT_EQ(Settings1(Window())->isChecked(), c.opensApiSettings);
    }
}

TEST_F(ChatSendTest, MessagesEndpointSendsAPictureAddressWithoutABox) {
    Start("/v1/messages", "claude-x");
    m_server.Reply(200, "{\"content\":[{\"type\":\"text\",\"text\":\"a cat\"}]}");
    EditVision(Window())->setText("https://example.com/cat.png");
    Send("What is it?");
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(m_server.RequestCount(), 1u);
    EXPECT_NE(
        m_server.LastRequest().body.find(R"("source":{"type":"url", "url":"https://example.com/cat.png"})"),
        std::string::npos);
    EXPECT_EQ(SynEditChat(Window())->text(), "a cat");
}

TEST_F(ChatSendTest, EnterSendsOnlyWithTheOption) {
    Start();
    m_server.Reply(200, ChatAnswerJson("ok"));
    Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
    // The Enter option is on when the window starts with these settings.
    ASSERT_TRUE(EnterkeyclicksSendbutton1(Window())->isChecked());

    Memo1(Window())->setPlainText("Hi");
    QTest::keyClick(Memo1(Window()), Qt::Key_Return);
    EXPECT_EQ(m_server.RequestCount(), 1u);
    // The Return that sends inserts no line break.
    EXPECT_EQ(Memo1(Window())->toPlainText(), "Hi");

    // Shift+Enter breaks the line and sends nothing, with the option on or off.
    Memo1(Window())->moveCursor(QTextCursor::End);
    QTest::keyClick(Memo1(Window()), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(Memo1(Window()), "there");
    EXPECT_EQ(m_server.RequestCount(), 1u);
    EXPECT_EQ(Memo1(Window())->toPlainText(), "Hi\nthere");

    // The Create Image page's box clicks its own page's SEND, not the hidden Chat page's.
    Window().Button2Click(); // the Image group: its pages are made and shown
    // The image SEND loses its handlers so that no image request goes out; the spy still counts
    // its clicks.
    QObject::disconnect(Button5(Window()), &QPushButton::clicked, nullptr, nullptr);
    QSignalSpy pictureSends(Button5(Window()), &QPushButton::clicked);
    // No chat request follows, so the Return in Memo3 clicked Button5 and not the hidden chat
    // page's button.
    QTest::keyClick(Memo3(Window()), Qt::Key_Return);
    EXPECT_EQ(pictureSends.count(), 1);
    EXPECT_EQ(m_server.RequestCount(), 1u);

    EnterkeyclicksSendbutton1(Window())->trigger();
    // Turning the option off is stored at once in the settings file.
    EXPECT_NE(SettingsText().find("EnterKeyClicksSendButton=OFF"), std::string::npos);
    Memo1(Window())->setPlainText("Hi");
    Memo1(Window())->moveCursor(QTextCursor::End);
    QTest::keyClick(Memo1(Window()), Qt::Key_Return);
    QTest::keyClick(Memo1(Window()), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(m_server.RequestCount(), 1u);
    // With the option off, Return and Shift+Return each insert a line break, giving "Hi\n\n".
    EXPECT_EQ(Memo1(Window())->toPlainText(), "Hi\n\n");
    QTest::keyClick(Memo3(Window()), Qt::Key_Return);
    EXPECT_EQ(pictureSends.count(), 1);

    // With Enter breaking lines, Ctrl+Enter sends (the keypad's Enter too), on either page.
    m_server.Reply(200, ChatAnswerJson("ok"));
    QTest::keyClick(Memo1(Window()), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(m_server.RequestCount(), 2u);
    // Ctrl with the keypad's Enter clicks the image page's SEND as Ctrl+Return does on the chat
    // page.
    QTest::keyClick(Memo3(Window()), Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(pictureSends.count(), 2);
}

TEST_F(ChatSendTest, NewSessionForgetsTheChatButKeepsLogAndInputs) {
    Start("/v1/chat/completions", "gpt-5.5", {"MaintainConversationFlow=ON"});
    m_server.Reply(200, ChatAnswerJson("A1"));
    CheckBox1(Window())->setChecked(true);
    Send("Be brief");
    EditVision(Window())->setText("x.png");
    const QString log = SynEditLog(Window())->text();
    // Starting a new session clears the conversation, the system message and the answer, but
    // leaves the log, the prompt and the attachment as they were.
    Clear1(Window())->trigger();
    EXPECT_EQ(Window().Chat().Conversation, "");
    EXPECT_EQ(Window().Chat().SystemMessage, "");
    EXPECT_EQ(SynEditChat(Window())->text(), "");
    EXPECT_EQ(SynEditLog(Window())->text(), log);
    EXPECT_EQ(Memo1(Window())->toPlainText(), "Be brief");
    EXPECT_EQ(EditVision(Window())->text(), "x.png");
    // The attachment is cleared so that the last request is expected to hold only the new prompt.
    EditVision(Window())->clear();
    Send("Hi");
    EXPECT_NE(m_server.LastRequest().body.find("\"messages\": [{\"role\": \"user\", \"content\": \"Hi\"}]"),
              std::string::npos);
}

// Turning the conversation on picks OpenAI's conversation model on OpenAI's host only; elsewhere
// that model may not exist, and the user's own stays in the field and in models.json.
TEST_F(ChatSendTest, ConversationModelReplacesTheModelOnOpenAisHostOnly) {
    struct Case {
        const char* url;
        const char* model;
    } cases[] = {
        {"https://api.openai.com/v1/chat/completions", "gpt-4-turbo"},
        {"https://api.openai.com/v1/responses", "gpt-4-turbo"},
        {"https://api.anthropic.com/v1/messages", "claude-sonnet-4-5"},
        {"https://generativelanguage.googleapis.com/v1beta/openai/chat/completions", "gemini-2.5-flash"},
        {"http://localhost:11434/api/chat", "gpt-oss:20b"},
        {"http://127.0.0.1:1234/v1/chat/completions", "qwen2.5-7b-instruct"},
        {"https://openrouter.example/api/v1/chat/completions", "mistral-large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // For the cases that expect "gpt-4-turbo", the window starts on "gpt-5.5" and the model
        // must change. In every other case the user's model is the expected result and must stay.
        const std::string own = std::string(c.model) == "gpt-4-turbo" ? "gpt-5.5" : c.model;
        TModelConfig config = test::Config("Mine", own);
        config.APIURL = c.url;
        WriteModels({config});
        WriteSettings({"LastModel=Mine", "MaintainConversationFlow=OFF"});
        m_window.reset();
        TAppForm& window = CreateWindow();
        MaintainConversationFlow1(window)->trigger();
        ASSERT_TRUE(MaintainConversationFlow1(window)->isChecked());
        EXPECT_EQ(ComboBox1(window)->currentText().toStdString(), c.model);
        // The expected model must also be what is stored in the models file.
        EXPECT_NE(ReadTextFile(ModelsFile()).find("\"" + std::string(c.model) + "\""), std::string::npos);
    }
}

TEST_F(ChatSendTest, ChatOptionsAreStoredAndSaveLogsAsksForItsFolder) {
    Start();
    MaintainConversationFlow1(Window())->trigger();
    EXPECT_FALSE(MaintainConversationFlow1(Window())->isChecked());
    EXPECT_NE(SettingsText().find("MaintainConversationFlow=OFF"), std::string::npos);
    EXPECT_EQ(ComboBox1(Window())->currentText(), "gpt-5.5");
    MaintainConversationFlow1(Window())->trigger();
    EXPECT_TRUE(MaintainConversationFlow1(Window())->isChecked());
    EXPECT_NE(SettingsText().find("MaintainConversationFlow=ON"), std::string::npos);
    // The fake server runs on this machine, so turning the flow on leaves the model unchanged.
    EXPECT_EQ(ComboBox1(Window())->currentText(), "gpt-5.5"); // a server on this machine keeps its model

    const QString folder = QString::fromStdString(PathToUtf8(m_logs.Path()));
    ASSERT_FALSE(SaveLogs1(Window())->isChecked());
    m_dialogs.QueuePath(folder);
    SaveLogs1(Window())->trigger();
    EXPECT_TRUE(SaveLogs1(Window())->isChecked());
    EXPECT_EQ(Settings::Open(DataFolder()).LogDirectory(), folder.toStdString());
    SaveLogs1(Window())->trigger();
    EXPECT_FALSE(SaveLogs1(Window())->isChecked());
    EXPECT_EQ(Settings::Open(DataFolder()).LogDirectory(), "");
    // An empty path means the folder picker was cancelled; Save Logs stays off.
    m_dialogs.QueuePath(""); // cancelled: nothing changes
    SaveLogs1(Window())->trigger();
    EXPECT_FALSE(SaveLogs1(Window())->isChecked());
    const std::vector<DialogCall> pickers = m_dialogs.CallsOf(DialogKind::Folder);
    ASSERT_EQ(pickers.size(), 2u);
    EXPECT_EQ(pickers[0].folder.title, "Select folder:");
    EXPECT_EQ(pickers[0].folder.acceptCaption, "Select");
    // The first picker opens with no folder, and the second one starts in the folder chosen
    // before.
    EXPECT_EQ(pickers[0].folder.initialFolder, "");
    EXPECT_EQ(pickers[1].folder.initialFolder, folder);
}

// A file that is there but cannot be read (this one fails every read) is an error, not a wait.
TEST_F(ChatSendTest, UnreadableAttachmentClearsThePleaseWait) {
    Start();
    // /proc/self/mem exists but fails every read.
    EditVision(Window())->setText("/proc/self/mem");
    Send("Hi");
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].title, "ERROR");
    EXPECT_EQ(m_server.RequestCount(), 0u);
    // Panel 0 is expected to be empty again after the error, with no wait text left behind.
    EXPECT_EQ(Panel(0), "");
}

TEST_F(ChatSendTest, BrowseFillsTheAttachmentField) {
    Start();
    EditVision(Window())->setText("before");
    m_dialogs.QueuePath("");
    // Cancelling the file picker leaves the field as it was.
    Button22(Window())->click();
    EXPECT_EQ(EditVision(Window())->text(), "before");
    m_dialogs.QueuePath("/tmp/pic.webp");
    Window().Button22Click();
    EXPECT_EQ(EditVision(Window())->text(), "/tmp/pic.webp");
    const std::vector<DialogCall> opens = m_dialogs.CallsOf(DialogKind::OpenFile);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[1].file.defaultExtension, "png");
    // The filter is a list of pairs separated by "|": a description, then its semicolon-separated
    // patterns.
    EXPECT_EQ(opens[1].file.filter,
              "Image/Audio Files|*.png;*.jpg;*.jpeg;*.webp;*.bmp;*.wav;*.mp3|Image Files|"
              "*.png;*.jpg;*.jpeg;*.webp;*.bmp|Audio Files|*.wav;*.mp3|Any File (*.*)|*.*");
}

TEST_F(ChatSendTest, EscCancelsASlowAnswerWhileTheWindowKeepsPainting) {
    Start();
    FakeReply slow;
    slow.body = ChatAnswerJson("too late");
    // Headers come only after 5 s, so the request is still running when Esc is pressed at 600 ms.
    slow.delayBeforeHeaders = std::chrono::milliseconds(5000);
    m_server.Push(slow);

    // The elapsed-time panel counts up while the request runs, so it is painted again and again.
    PaintCounter painted;
    StatusPanel(Window(), 3)->installEventFilter(&painted);
    int ticks = 0;
    // A 20 ms ticker counts turns of the event loop during the send; more than 10 ticks show the
    // window kept handling events.
    QTimer ticker(&Window());
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);
    bool stopClearOfTheTime = false;
    bool sendShownUnusable = false;
    // At 600 ms the send button must be disabled and the stop button visible without overlapping
    // the time panel. Esc is then sent to the focused widget, or to the window if nothing has
    // focus.
    QTimer::singleShot(600, &Window(), [this, &stopClearOfTheTime, &sendShownUnusable] {
        sendShownUnusable = !Named<QPushButton>(Window(), "Button3")->isEnabled();
        // The Stop button shows, and leaves the live elapsed time in sight.
        const QWidget* stop = Window().findChild<QToolButton*>("ButtonStopRequest");
        const QLabel* time = StatusPanel(Window(), 3);
        const QRect stopArea(stop->mapToGlobal(QPoint(0, 0)), stop->size());
        const QRect timeArea(time->mapToGlobal(QPoint(0, 0)), time->size());
        stopClearOfTheTime = stop->isVisible() && !stopArea.intersects(timeArea);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &Window(),
                        Qt::Key_Escape);
    });
    Send("Hello");
    // The checks made inside the timer are asserted only after Send returns, because that is when
    // the cancelled request has finished.
    EXPECT_TRUE(stopClearOfTheTime);
    EXPECT_TRUE(sendShownUnusable);
    EXPECT_TRUE(Named<QPushButton>(Window(), "Button3")->isEnabled());
    EXPECT_GT(ticks, 10);
    EXPECT_GT(painted.paints, 2);
    StatusPanel(Window(), 3)->removeEventFilter(&painted);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, kRequestCancelledText);
    EXPECT_EQ(Messages()[0].title, "ERROR");
    // The cancellation is logged as an error line after the prompt.
    EXPECT_EQ(LogText(), "> Hello\r\nERROR: " + std::string(kRequestCancelledText) + "\r\n");
}

} // namespace
} // namespace askwell
