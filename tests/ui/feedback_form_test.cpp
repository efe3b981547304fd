// The feedback window against a fake feedback service: the like and dislike choice, the checks
// before sending, the posted form, the answers, the limits, the translated texts, Esc and the Help
// menu item that opens it.
#include "window_fixture.h"

#include "platform/file_util.h"
#include "support/fake_server.h"
#include "translation/translation.h"
#include "ui/dialogs/feedback_form.h"
#include "ui/runtime/request_runner.h"

#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace askwell {
namespace {

using namespace test::parts;

using test::DialogCall;
using test::DialogKind;
using test::FakeReply;
using test::FakeServer;

using Fields = std::vector<std::pair<std::string, std::string>>;

// Passed to the form as its request time-out. A generous value keeps slow machines from failing
// real sends, and the Esc test cancels rather than waiting for it.
constexpr long kPatientMs = 30000; // the machine running the tests may be busy

// An application/x-www-form-urlencoded body as name/value pairs in their order.
Fields DecodeForm(const std::string& body) {
    // Splits on '&' and turns '+' into a space before percent-decoding, so that a real plus, sent
    // as "%2B", survives. For example, "a+b%2B" decodes to "a b+". Names and values split at the
    // first '='.
    Fields fields;
    for (const QByteArray& pair : QByteArray::fromStdString(body).split('&')) {
        QByteArray encoded = pair;
        encoded.replace('+', ' ');
        const qsizetype eq = encoded.indexOf('=');
        fields.emplace_back(QByteArray::fromPercentEncoding(encoded.left(eq)).toStdString(),
                            QByteArray::fromPercentEncoding(encoded.mid(eq + 1)).toStdString());
    }
    return fields;
}

Fields ExpectedFields(const std::string& feedback, const std::string& email = {}) {
    // The fixed fields come first in this order and match the identity that Open gives the form:
    // cmd, the window title, the version, then the message. The address is added last, and only
    // when one was given.
    Fields fields = {
        {"cmd", "feedback"}, {"appname", "ORVANTE - Askwell"}, {"version", "5.3"}, {"feedback", feedback}};
    if (!email.empty())
        fields.emplace_back("email", email);
    return fields;
}

class FeedbackFormTest : public ::testing::Test {
protected:
    // Setting no_proxy to "*" keeps loopback requests to the fake server away from any proxy
    // configured in the environment.
    FeedbackFormTest() {
        // A proxy from the environment must not see loopback test traffic.
        ::setenv("no_proxy", "*", 1);
    }

    // A fresh form, shown, that posts to the fake service.
    TFeedbackForm& Open() {
        FeedbackFormSetup setup;
        setup.identity = {"ORVANTE", "Askwell", "ORVANTE - Askwell", "5.3"};
        setup.serviceOrigin = m_server.Origin();
        setup.caFile = m_server.CaFile();
        setup.timeoutMs = kPatientMs;
        // Replacing m_form destroys the previous form, so each call, including each case in a
        // loop, starts from a fresh form.
        m_form = std::make_unique<TFeedbackForm>(std::move(setup));
        m_form->show();
        // Waits until the window is exposed so that the simulated mouse and key events reach the
        // widgets.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        return *m_form;
    }

    TFeedbackForm& Form() { return *m_form; }

    // Types the message and the address and presses "Send".
    void Send(const QString& message, const QString& email = {}) {
        Form().Memo1->setPlainText(message);
        Form().Edit1->setText(email);
        // The tests read the results as soon as this returns, so a send finishes, or is cancelled,
        // within the click.
        QTest::mouseClick(Form().BitBtn1, Qt::LeftButton);
    }

    // Only message boxes; beeps are counted separately.
    std::vector<DialogCall> Messages() const { return m_dialogs.CallsOf(DialogKind::Message); }

    FakeServer m_server{FakeServer::Mode::Tls};
    // Members are built in declaration order and destroyed in reverse. So the recording exists for
    // the form's whole life and catches all of its dialogs, and the server outlives both.
    test::RecordingDialogs m_dialogs; // made before the form and gone after it
    std::unique_ptr<TFeedbackForm> m_form;
};

// Whether the panel shows the chosen look (selection colours, lowered) or the plain one.
void ExpectLook(QFrame* panel, QLabel* caption, bool selected) {
    SCOPED_TRACE(panel->objectName().toStdString());
    // Compares against the application palette. The selected look uses Highlight, HighlightedText
    // and a sunken frame; the plain look uses Button, WindowText and a raised frame.
    const QPalette system = QGuiApplication::palette();
    EXPECT_EQ(panel->palette().color(QPalette::Window),
              system.color(selected ? QPalette::Highlight : QPalette::Button));
    EXPECT_EQ(caption->palette().color(QPalette::WindowText),
              system.color(selected ? QPalette::HighlightedText : QPalette::WindowText));
    EXPECT_EQ(panel->frameShadow(), selected ? QFrame::Sunken : QFrame::Raised);
}

TEST_F(FeedbackFormTest, ChoiceFollowsThePresses) {
    // Presses on a panel, its picture or its caption; "R" is the right button, "D" a double click.
    struct Case {
        const char* label;
        std::vector<const char*> presses;
        FeedbackMark mark;
    };
    const Case cases[] = {
        {"none at the start", {}, FeedbackMark::None},
        {"like", {"Panel4"}, FeedbackMark::Like},
        {"like twice clears it", {"Panel4", "Panel4"}, FeedbackMark::None},
        {"the other panel moves the choice", {"Panel4", "Panel5"}, FeedbackMark::Dislike},
        {"picture and caption count as the panel", {"Image2", "Panel4Caption"}, FeedbackMark::Like},
        {"picture twice clears it", {"Image1", "Panel4"}, FeedbackMark::None},
        {"right button does nothing", {"R:Panel4", "R:Image2"}, FeedbackMark::None},
        {"right button keeps the choice", {"Panel5", "R:Panel5"}, FeedbackMark::Dislike},
        {"a double click is two presses", {"D:Panel4"}, FeedbackMark::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TFeedbackForm& form = Open();
        // Each press names a widget, optionally prefixed with "R:" for the right button or "D:"
        // for a double click. The prefix is stripped before the lookup.
        for (const std::string press : c.presses) {
            const bool right = press.starts_with("R:");
            const bool twice = press.starts_with("D:");
            const std::string name = right || twice ? press.substr(2) : press;
            auto* target = form.findChild<QWidget*>(QString::fromStdString(name));
            ASSERT_NE(target, nullptr) << name;
            // Going through the window handle lets the platform deliver press, release, press and
            // double-click. The expected None shows that the second press toggles the choice back
            // off.
            if (twice) // through the window system, which turns the second press into a double click
                QTest::mouseDClick(form.windowHandle(), Qt::LeftButton, {},
                                   target->mapTo(&form, target->rect().center()));
            else
                QTest::mouseClick(target, right ? Qt::RightButton : Qt::LeftButton);
        }
        // Both panels are checked each time, so at most one shows the selected look and it is the
        // one matching Mark().
        EXPECT_EQ(form.Mark(), c.mark);
        ExpectLook(form.Panel4, form.Panel4Caption, c.mark == FeedbackMark::Like);
        ExpectLook(form.Panel5, form.Panel5Caption, c.mark == FeedbackMark::Dislike);
    }
}

TEST_F(FeedbackFormTest, BlankMessageBeepsAndSendsNothing) {
    // An empty message and one of only blanks and line breaks are both refused. Neither a chosen
    // mark nor an address makes up for that.
    for (const char* blank : {"", "  \n\t\n  \n"}) {
        SCOPED_TRACE(testing::PrintToString(blank));
        TFeedbackForm& form = Open();
        QTest::mouseClick(form.Panel4, Qt::LeftButton); // a mark alone is not sent either
        const int beeps = m_dialogs.Beeps();
        // Focus starts in the address field, so focus later found in Memo1 shows that the refusal
        // moved it there.
        form.Edit1->setFocus();
        Send(blank, "me@example.org");
        EXPECT_EQ(m_dialogs.Beeps(), beeps + 1);
        EXPECT_EQ(form.focusWidget(), form.Memo1);
        EXPECT_TRUE(form.isVisible());
    }
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(m_server.RequestCount(), 0u);
}

TEST_F(FeedbackFormTest, MalformedAddressIsRefusedBeforeSending) {
    // Rejected are a domain without a dot, a last label ending in a hyphen, and a trailing dot.
    // Each gives an error box and puts focus on the address field.
    for (const char* address : {"user@example", "user@example.co-", "  user@example.com."}) {
        SCOPED_TRACE(address);
        // Cleared per case so Messages() holds only this case's box.
        m_dialogs.ClearCalls();
        TFeedbackForm& form = Open();
        Send("Nice.", address);
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_EQ(Messages()[0].title, "Failure");
        EXPECT_EQ(Messages()[0].text, "Invalid e-mail address!");
        EXPECT_EQ(Messages()[0].type, MessageType::Error);
        EXPECT_EQ(form.focusWidget(), form.Edit1);
        EXPECT_TRUE(form.isVisible());
    }
    EXPECT_EQ(m_server.RequestCount(), 0u);
}

TEST_F(FeedbackFormTest, PostsTheFormFieldsInOrder) {
    struct Case {
        const char* label;
        const char* press; // panel pressed before sending, or null
        QString message;
        QString email;
        Fields fields;
    };
    const Case cases[] = {
        {"no mark", nullptr, "Hi", "", ExpectedFields("Hi")},
        {"dislike", "Panel5", "Too slow.", "", ExpectedFields("I dislike it!\rToo slow.")},
        {"like, trimmed, lines as CR LF", "Panel4", " \n Nice\nwork \n\n", "  me@example.org \t",
         ExpectedFields("I like it!\rNice\r\nwork", "me@example.org")},
        {"blank address is no address", nullptr, "Hi", "   ", ExpectedFields("Hi")},
        {"non-ASCII text", nullptr, QString::fromUtf8("Gr\u00fc\u00dfe & 100% = ok?"), "",
         ExpectedFields("Gr\u00fc\u00dfe & 100% = ok?")},
    };
    // One reply set up front serves every case, since no case queues its own.
    m_server.Reply(200, "OK", "text/html");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t before = m_server.RequestCount();
        TFeedbackForm& form = Open();
        if (c.press)
            QTest::mouseClick(form.findChild<QWidget*>(c.press), Qt::LeftButton);
        Send(c.message, c.email);
        ASSERT_EQ(m_server.RequestCount(), before + 1);
        const test::RecordedRequest request = m_server.LastRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/php/feedback.php");
        // Only the start is compared, so a charset parameter after the type is allowed.
        EXPECT_TRUE(request.Header("Content-Type").starts_with("application/x-www-form-urlencoded"));
        // In the non-ASCII case, '&', '%' and '=' must arrive percent-encoded, or the split in
        // DecodeForm would break the message apart.
        EXPECT_EQ(DecodeForm(request.body), c.fields);
    }
}

TEST_F(FeedbackFormTest, OnlyAnOkAnswerCountsAsDelivered) {
    struct Case {
        const char* label;
        FakeReply reply;
        bool delivered;
    };
    // Only a body that is exactly "OK" once surrounding whitespace is trimmed counts as delivered.
    // The check is case-sensitive, extra text fails, and a 500 or a cut connection fails too.
    const Case cases[] = {
        {"OK and a line break", {.body = "OK\n", .contentType = "text/html"}, true},
        {"OK in blanks", {.body = " \r\nOK\r\n", .contentType = "text/html"}, true},
        {"lower case", {.body = "ok", .contentType = "text/html"}, false},
        {"more than OK", {.body = "OK, thanks", .contentType = "text/html"}, false},
        {"empty", {.body = "", .contentType = "text/html"}, false},
        {"server error", {.status = 500, .body = "Error", .contentType = "text/html"}, false},
        {"connection cut", {.cutBeforeHeaders = true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_dialogs.ClearCalls();
        // Queues one reply for this case's single request.
        m_server.Push(c.reply);
        TFeedbackForm& form = Open();
        QTest::mouseClick(form.Panel5, Qt::LeftButton);
        Send("Message", "me@example.org");
        ASSERT_EQ(Messages().size(), 1u);
        const DialogCall box = Messages()[0];
        if (c.delivered) {
            EXPECT_EQ(box.title, "Success");
            EXPECT_EQ(box.text, "Your feedback is received.\n\nThank you!");
            EXPECT_EQ(box.type, MessageType::Information);
            EXPECT_FALSE(form.isVisible());
        } else {
            EXPECT_EQ(box.title, "Failure");
            EXPECT_EQ(box.text, "Something went wrong. Your feedback could not be delivered.\n\n"
                                "Please try again later.");
            EXPECT_EQ(box.type, MessageType::Error);
            // Everything entered stays for another try.
            EXPECT_TRUE(form.isVisible());
            EXPECT_EQ(form.Memo1->toPlainText(), "Message");
            EXPECT_EQ(form.Edit1->text(), "me@example.org");
            EXPECT_EQ(form.Mark(), FeedbackMark::Dislike);
        }
        // The busy cursor must be taken back on both success and failure, leaving no override
        // behind.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(FeedbackFormTest, FieldsTakeNoMoreThanTheirLimits) {
    TFeedbackForm& form = Open();
    // Starts 10 short of the limit. Pasting 16 characters keeps the first 10 and fills the message
    // exactly to kFeedbackMessageMaxLength.
    const QString start(kFeedbackMessageMaxLength - 10, 'a');
    form.Memo1->insertPlainText(start);
    // A paste that goes past the limit keeps what fits.
    form.Memo1->insertPlainText("0123456789ABCDEF");
    EXPECT_EQ(form.Memo1->toPlainText(), start + "0123456789");
    // Typing in the middle of a full message changes nothing.
    form.Memo1->moveCursor(QTextCursor::Start);
    QTest::keyClicks(form.Memo1, "xyz");
    EXPECT_EQ(form.Memo1->toPlainText(), start + "0123456789");
    // A character of two UTF-16 units is not cut in half.
    form.Memo1->moveCursor(QTextCursor::End);
    // Backspace frees one unit, which leaves "012345678". The emoji needs two UTF-16 units, so it
    // is refused whole rather than split, and the text stays one short of the limit.
    QTest::keyClick(form.Memo1, Qt::Key_Backspace);
    form.Memo1->insertPlainText(QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(form.Memo1->toPlainText(), start + "012345678");

    QTest::keyClicks(form.Edit1, QString(kFeedbackEmailMaxLength + 20, 'e'));
    // Typing 20 characters past the limit leaves exactly kFeedbackEmailMaxLength of them.
    EXPECT_EQ(form.Edit1->text(), QString(kFeedbackEmailMaxLength, 'e'));
}

TEST_F(FeedbackFormTest, TranslatedTextsAndTheMarkInParentheses) {
    test::TempDir folder;
    WriteFileAtomic(folder / "German.lang.txt",
                    "{feedback}R\u00fcckmeldung\n{I like it!}Gef\xC3\xA4llt mir!\n{Send}Senden\n"
                    "{Success}Erfolg\n{Your feedback is received.}Angekommen.\n{Thank you!}Danke!\n");
    LanguageState german({folder.Path()}, 0);
    german.LoadLanguage("German.lang.txt");
    ASSERT_TRUE(german.IsLoaded());
    SetActiveLanguage(&german);
    // Puts the language back at scope exit even if an ASSERT returns early, so later tests see
    // untranslated texts.
    struct Restore {
        ~Restore() { SetActiveLanguage(nullptr); }
    } restore;

    m_server.Reply(200, "OK", "text/html");
    TFeedbackForm& form = Open();
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Askwell R\u00fcckmeldung"));
    EXPECT_EQ(form.Panel4Caption->text(), QString::fromUtf8("Gef\xC3\xA4llt mir!"));
    EXPECT_EQ(form.Panel5Caption->text(), "I dislike it!");
    EXPECT_EQ(form.BitBtn1->text(), "Senden");

    // Image1 belongs to the Like panel. The posted mark keeps the English text with the
    // translation in parentheses, while the boxes are fully translated and their parts joined by a
    // blank line.
    QTest::mouseClick(form.Image1, Qt::LeftButton);
    Send("Gut.");
    ASSERT_EQ(m_server.RequestCount(), 1u);
    EXPECT_EQ(DecodeForm(m_server.LastRequest().body),
              ExpectedFields("I like it! (Gef\xC3\xA4llt mir!)\rGut."));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].title, "Erfolg");
    EXPECT_EQ(Messages()[0].text, "Angekommen.\n\nDanke!");
}

TEST_F(FeedbackFormTest, EscClosesWithoutSending) {
    // Esc from any control hides the form without sending and without a beep, even with a message
    // and an address filled in.
    for (const char* name : {"Memo1", "Edit1", "BitBtn1"}) {
        SCOPED_TRACE(name);
        TFeedbackForm& form = Open();
        form.Memo1->setPlainText("Unsent");
        form.Edit1->setText("me@example.org");
        auto* control = form.findChild<QWidget*>(name);
        ASSERT_NE(control, nullptr);
        QTest::keyClick(control, Qt::Key_Escape);
        EXPECT_FALSE(form.isVisible());
    }
    EXPECT_EQ(m_server.RequestCount(), 0u);
    EXPECT_EQ(m_dialogs.Beeps(), 0);
}

TEST_F(FeedbackFormTest, EscDuringTheSendStopsItAndKeepsTheEntries) {
    // The server sends the headers and then stalls, so the post stays open until it is cancelled.
    m_server.Push({.body = "OK", .contentType = "text/html", .stallAfterHeaders = true});
    TFeedbackForm& form = Open();
    // Esc once the post has reached the service; without the cancel it would wait for the time-out.
    QTimer poll;
    // The timer fires inside the event loop that runs during the send. Esc is pressed only once
    // the runner is busy and the server has counted the post, so the cancel hits a request in
    // flight.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (form.Runner()->IsRunning() && m_server.RequestCount() == 1) {
            poll.stop();
            QTest::keyClick(form.Memo1, Qt::Key_Escape);
        }
    });
    poll.start(20);
    Send("Message");
    // Stops the timer in case it never fired.
    poll.stop();

    EXPECT_EQ(m_server.RequestCount(), 1u);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Memo1->toPlainText(), "Message");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

class SendFeedbackMenuTest : public test::WindowFixture {};

TEST_F(SendFeedbackMenuTest, OpensAFreshModalFormEachTime) {
    AppEnvironment environment = Environment();
    environment.caFile = (m_temp / "ca.pem").string();
    // The maker's origin is what the form receives as its service origin.
    environment.makerOrigin = "https://feedback.test:8443";
    m_window = std::make_unique<TAppForm>(std::move(environment));
    TAppForm& window = Window();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    struct Seen {
        QString title;
        QString message;
        FeedbackMark mark = FeedbackMark::None;
        bool parentIsWindow = false;
        FeedbackFormSetup setup;
    };
    std::vector<Seen> seen;
    QPointer<TFeedbackForm> lastForm;
    // Looks at the form that came up, leaves some input in it and closes it with its close box.
    const auto whenOpen = [&] {
        // Queued before trigger(), so it runs inside the modal form's loop. The Setup() copy and
        // the other values are taken before close() ends the form.
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<TFeedbackForm*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr) << "no modal feedback form came up";
            seen.push_back({form->windowTitle(), form->Memo1->toPlainText(), form->Mark(),
                            form->parentWidget() == &window, form->Setup()});
            form->Memo1->setPlainText("left behind");
            QTest::mouseClick(form->Panel4, Qt::LeftButton);
            // A QPointer turns null when its object is deleted, which lets the test see that
            // closing destroys the form.
            lastForm = form;
            form->close();
        });
    };
    for (int opening = 0; opening < 2; ++opening) {
        whenOpen();
        SendFeedback1(window)->trigger();
        // The item returns once the form is closed, and the form is gone with it.
        EXPECT_TRUE(lastForm.isNull());
    }
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& opening : seen) {
        EXPECT_EQ(opening.title, "Askwell feedback");
        // Both openings start empty with no mark, although the first was left with text and a
        // Like. This shows that the second one is a new form.
        EXPECT_EQ(opening.message, "");
        EXPECT_EQ(opening.mark, FeedbackMark::None);
        EXPECT_TRUE(opening.parentIsWindow);
        // The posted identity is the window's; the service is the maker's, trusted as the window's
        // requests are.
        EXPECT_EQ(opening.setup.identity.windowTitle, window.Identity().windowTitle);
        EXPECT_EQ(opening.setup.identity.versionText, window.Identity().versionText);
        EXPECT_EQ(opening.setup.serviceOrigin, "https://feedback.test:8443");
        EXPECT_EQ(opening.setup.caFile, m_temp / "ca.pem");
    }
}

} // namespace
} // namespace askwell
