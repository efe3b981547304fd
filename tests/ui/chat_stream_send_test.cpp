// SEND with "Stream Answers" on, on the real window against the fake provider trickling its stream:
// the text in view while it arrives, Stop keeping it, failures mid-stream, raw JSON, the option itself
// and scrolling the answer while the request holds the window.
#include "window_fixture.h"

#include "config/settings.h"
#include "platform/file_util.h"
#include "platform/text_util.h"
#include "requests/chat_request.h"
#include "support/fake_server.h"
#include "ui/runtime/request_runner.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace askwell {
namespace {

using namespace test::parts;

using test::DialogKind;
using test::FakeReply;
using test::FakeServer;

const std::string kWords = "Hello! How can I help you today with café € 😀?";

std::string Fixture(const std::string& name) {
    return ReadFileBytes(std::string(ASKWELL_TEST_DATA) + "/chat/" + name);
}

// The stream in slices of `size` bytes, each after a pause, so that a test sees it arrive.
FakeReply Trickled(std::string body, size_t size = 200, int pauseMs = 40) {
    FakeReply reply;
    reply.body = std::move(body);
    reply.contentType = "text/event-stream";
    reply.chunkSize = size;
    reply.chunkDelay = std::chrono::milliseconds(pauseMs);
    return reply;
}

// One chat completion chunk event carrying `text`.
std::string Event(const std::string& text) {
    return "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" + JsonEscape(text) + "\"}}]}\n\n";
}

std::string AnswerFile(const std::string& name) {
    return ReadFileBytes(std::string(ASKWELL_TEST_DATA) + "/answers/" + name);
}

// A text cut into pieces at random places between characters, as a model's deltas come.
std::vector<std::string> Pieces(const std::string& text, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> pieces;
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.size(), at + 1 + random() % 40);
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
        pieces.push_back(text.substr(at, end - at));
        at = end;
    }
    return pieces;
}

class ChatStreamSendTest : public test::WindowFixture {
protected:
    TAppForm& Start(std::vector<std::string> settings = {"StreamAnswers=ON"}, bool htmlView = false) {
        TModelConfig config = test::Config("Fake");
        config.APIURL = m_server.Origin() + "/v1/chat/completions";
        config.APIKey = "sk-test";
        WriteModels({config});
        settings.push_back("LastModel=Fake");
        WriteSettings(settings);
        AppEnvironment environment = Environment();
        environment.createHtmlView = htmlView;
        m_window = std::make_unique<TAppForm>(environment);
        TAppForm& form = *m_window;
        form.resize(900, 700);
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        if (htmlView) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return WebBrowser1(form) != nullptr; }, 5000));
        }
        return form;
    }

    // SEND, with `during` called every 10 ms while the request runs.
    void Send(const QString& prompt, const std::function<void()>& during = {}) {
        QTimer probe;
        if (during) {
            QObject::connect(&probe, &QTimer::timeout, [&] {
                if (Window().Runner() && Window().Runner()->IsRunning())
                    during();
            });
            probe.start(10);
        }
        Memo1(Window())->setPlainText(prompt);
        Window().Button3Click();
    }

    std::string ChatText() const { return SynEditChat(*m_window)->text().toStdString(); }
    std::string LogText() const { return SynEditLog(*m_window)->text().toStdString(); }
    std::string Panel(int index) const { return StatusPanel(*m_window, index)->text().toStdString(); }

    FakeServer m_server;
};

TEST_F(ChatStreamSendTest, TextShowsWhileItArrivesAndTheStatusBarTellsTheStream) {
    // The text view on view: hidden behind the page, it is filled only at the end.
    Start({"StreamAnswers=ON", "ViewAsMarkdown=ON"});
    m_server.Push(Trickled(Fixture("stream_chat_completions.txt")));
    std::string seenWhileRunning;
    std::string statusWhileRunning;
    Send("Hi", [&] {
        if (seenWhileRunning.empty()) {
            seenWhileRunning = ChatText();
            statusWhileRunning = Panel(0);
        }
    });
    EXPECT_FALSE(seenWhileRunning.empty());
    EXPECT_EQ(statusWhileRunning, "Receiving the answer...");
    EXPECT_TRUE(kWords.starts_with(seenWhileRunning)) << seenWhileRunning;
    EXPECT_LT(seenWhileRunning.size(), kWords.size());
    EXPECT_EQ(ChatText(), kWords);
    EXPECT_EQ(LogText(), "> Hi\r\n" + kWords + "\r\n");
    EXPECT_TRUE(m_dialogs.CallsOf(DialogKind::Message).empty());
    EXPECT_EQ(Panel(0), "Prompt Tokens: 19");
    EXPECT_EQ(Panel(2), "Total Tokens: 32 (gpt-5.5)");
    // The same label as a whole answer's; hovering adds when the first piece came.
    EXPECT_TRUE(QRegularExpression(R"(^Elapsed Time: \d+[.,]\d{3} sec$)")
                    .match(QString::fromStdString(Panel(3)))
                    .hasMatch())
        << Panel(3);
    const QString hint = StatusPanel(Window(), 3)->toolTip();
    EXPECT_TRUE(QRegularExpression(R"(^First piece after \d+[.,]\d{3} sec$)").match(hint).hasMatch())
        << hint.toStdString();
    // The page file holds the whole answer, as after any answer.
    EXPECT_NE(ReadTextFile(DataFolder() / "temp.html").find("café € 😀?"), std::string::npos);
}

TEST_F(ChatStreamSendTest, StopKeepsThePartialAnswerInViewLogAndConversation) {
    Start({"StreamAnswers=ON", "MaintainConversationFlow=ON", "ViewAsMarkdown=ON"});
    std::string body;
    for (int i = 0; i < 200; ++i)
        body += Event("word" + std::to_string(i) + " ");
    m_server.Push(Trickled(body + "data: [DONE]\n\n", 60, 30));
    bool stopped = false;
    Send("Hi", [&] {
        if (!stopped && ChatText().size() > 20) {
            stopped = true;
            Window().findChild<QToolButton*>("ButtonStopRequest")->click();
        }
    });
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(m_dialogs.CallsOf(DialogKind::Message).empty());
    const std::string marker = "\r\n\r\n" + std::string(kAnswerStoppedText);
    const std::string shown = ChatText();
    ASSERT_TRUE(shown.ends_with(marker)) << shown;
    const std::string partial = shown.substr(0, shown.size() - marker.size());
    EXPECT_TRUE(partial.starts_with("word0 word1 ")) << partial;
    EXPECT_LT(partial.size(), body.size() / 10); // the transfer ended at once, far from its end
    EXPECT_EQ(LogText(), "> Hi\r\n" + shown + "\r\n");
    // The conversation goes on from the words that came, without the marker.
    EXPECT_TRUE(Window().Chat().Conversation.str().ends_with(R"({"role": "assistant", "content": ")" +
                                                             partial + "\"}"))
        << Window().Chat().Conversation;
}

TEST_F(ChatStreamSendTest, ErrorMidStreamKeepsTheTextAndSaysWhy) {
    Start({"StreamAnswers=ON", "MaintainConversationFlow=ON"});
    const std::string body = Event("Half an ") + Event("answer") +
                             "data: {\"error\":{\"message\":\"Overloaded\",\"type\":\"server_error\"}}\n\n";
    m_server.Push(Trickled(body, 80));
    Send("Hi");
    const auto messages = m_dialogs.CallsOf(DialogKind::Message);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Overloaded");
    EXPECT_EQ(messages[0].title, "ERROR");
    EXPECT_EQ(ChatText(), "Half an answer");
    EXPECT_EQ(LogText(), "> Hi\r\nHalf an answer\r\nERROR: Overloaded\r\n");
    // A failed exchange stays out of the conversation.
    EXPECT_EQ(Window().Chat().Conversation, "");
}

TEST_F(ChatStreamSendTest, RawJsonShowsTheStreamLiveAndWhole) {
    Start({"StreamAnswers=ON", "ShowRawJSON=ON", "ViewAsMarkdown=ON"});
    const std::string stream = Fixture("stream_chat_completions.txt");
    m_server.Push(Trickled(stream));
    std::string seenWhileRunning;
    Send("Hi", [&] {
        if (seenWhileRunning.empty())
            seenWhileRunning = ChatText();
    });
    EXPECT_TRUE(seenWhileRunning.starts_with("data: {")) << seenWhileRunning;
    EXPECT_LT(seenWhileRunning.size(), stream.size());
    EXPECT_EQ(ChatText(), WithLineBreaks(Trim(stream), "\r\n"));
}

TEST_F(ChatStreamSendTest, OptionIsStoredRestoredAndAloneAsksForAStream) {
    TAppForm& window = Start({});
    QAction* option = window.findChild<QAction*>("StreamAnswers1");
    ASSERT_NE(option, nullptr);
    EXPECT_FALSE(option->isChecked());
    m_server.Reply(200, R"({"choices":[{"message":{"role":"assistant","content":"Plain"}}]})");
    Send("Hi");
    EXPECT_EQ(m_server.LastRequest().body.find("\"stream\""), std::string::npos)
        << m_server.LastRequest().body;
    EXPECT_EQ(ChatText(), "Plain");
    EXPECT_EQ(Panel(3).rfind("Elapsed Time: ", 0), 0u) << Panel(3);

    option->trigger();
    EXPECT_TRUE(option->isChecked());
    EXPECT_NE(SettingsText().find("StreamAnswers=ON\r\n"), std::string::npos);
    m_server.Push(Trickled(Fixture("stream_chat_completions.txt"), 4096, 0));
    Send("Hi");
    EXPECT_NE(m_server.LastRequest().body.find("\"stream\": true"), std::string::npos);
    EXPECT_EQ(ChatText(), kWords);

    // Kept for the next start, and off again when turned off.
    m_window.reset();
    m_window = std::make_unique<TAppForm>(Environment());
    QAction* again = m_window->findChild<QAction*>("StreamAnswers1");
    EXPECT_TRUE(again->isChecked());
    again->trigger();
    EXPECT_NE(SettingsText().find("StreamAnswers=OFF\r\n"), std::string::npos);
}

// While the request holds the window the reader scrolls the answer, with the wheel or by dragging the
// scroll bar, and nothing else takes input.
TEST_F(ChatStreamSendTest, AnswerScrollsDuringTheRunAndTheRestStaysHeld) {
    TAppForm& window = Start({"StreamAnswers=ON", "ViewAsMarkdown=ON"});
    std::string body;
    for (int i = 0; i < 300; ++i)
        body += Event("line " + std::to_string(i) + "\n");
    m_server.Push(Trickled(body + "data: [DONE]\n\n", 400, 30));
    QsciScintilla* text = SynEditChat(window);
    QScrollBar* bar = text->verticalScrollBar();
    long firstBefore = -1;
    long firstAfter = -1;
    int barAfterDrag = -1;
    int stage = 0;
    Send("Hi", [&] {
        if (stage == 0 && text->lines() >= 120) {
            stage = 1;
            // Following the end so far; a wheel turn upward leaves it there as more arrives.
            firstBefore = text->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
            QWheelEvent up(QPointF(50, 50), text->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(0, 0),
                           QPoint(0, 360), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(text->viewport(), &up);
            firstAfter = text->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
            QTest::keyClicks(Memo1(window), "typed");
        } else if (stage == 1 && text->lines() >= 200) {
            stage = 2;
            // The thumb dragged from the end of the bar to its top.
            bar->setValue(bar->maximum());
            const QPoint thumb(bar->width() / 2, bar->height() - bar->width() - 4);
            QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, thumb);
            QTest::mouseMove(bar, QPoint(thumb.x(), thumb.y() - bar->height()));
            QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(thumb.x(), -bar->height()));
            barAfterDrag = bar->value();
        }
    });
    ASSERT_EQ(stage, 2);
    EXPECT_GT(firstBefore, 0);
    EXPECT_LT(firstAfter, firstBefore);
    EXPECT_EQ(barAfterDrag, 0);
    // The reader's place held while the rest arrived.
    EXPECT_EQ(text->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE), 0);
    EXPECT_EQ(Memo1(window)->toPlainText(), "Hi");
    EXPECT_EQ(text->lines(), 300);
}

// A live answer page: Chromium cannot start inside an AddressSanitizer process, and scripts/test
// leaves the LiveAnswerView suites out of that run.
using LiveAnswerViewStreamTest = ChatStreamSendTest;

// The page is updated in place while the answer streams, by a script of the program's own in a world
// apart: the answer's own markup still runs nothing and fetches nothing.
TEST_F(LiveAnswerViewStreamTest, StreamedPageUpdatesInPlaceAndTheAnswerStaysInert) {
    FakeServer pictures;
    pictures.Reply(200, "GIF89a", "image/gif");
    TAppForm& window = Start({"StreamAnswers=ON"}, true);
    QWebEngineView* view = WebBrowser1(window);
    const std::string remote = pictures.Origin() + "/remote.gif";
    const std::vector<std::string> pieces = {
        "# Streamed\n\n",
        "<script>document.title='script ran'</script>\n\n",
        "<img src=\"missing.png\" onerror=\"document.title='handler ran'\">\n\n",
        "<img src=\"" + remote + "\">\n\n![md](" + remote + "?md)\n\n",
        "Last words.",
    };
    std::string body;
    for (const std::string& piece : pieces)
        body += Event(piece);
    m_server.Push(Trickled(body + "data: [DONE]\n\n", 120, 150));
    QString seenWhileRunning;
    bool asked = false;
    Send("Hi", [&] {
        if (!seenWhileRunning.isEmpty() || asked)
            return;
        asked = true;
        view->page()->toPlainText([&](const QString& text) {
            asked = false;
            if (text.contains("Streamed") && !text.contains("Last words") && window.Runner()->IsRunning())
                seenWhileRunning = text;
        });
    });
    EXPECT_FALSE(seenWhileRunning.isEmpty()) << "the page showed part of the answer during the request";
    QString text;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            view->page()->toPlainText([&](const QString& result) { text = result; });
            return text.contains("Last words");
        },
        10000));
    EXPECT_TRUE(text.contains("<script>document.title='script ran'</script>"));
    EXPECT_EQ(view->url(),
              QUrl::fromLocalFile(QString::fromStdString(PathToUtf8(DataFolder() / "temp.html"))));
    QTest::qWait(1000);
    EXPECT_FALSE(view->title().contains("ran")) << view->title().toStdString();
    EXPECT_EQ(pictures.RequestCount(), 0u);
}

// At the end the page holds what loading the page file gives, whether only the rest was sent (the
// blocks rendered alone as they do together) or the whole body (a reference defined at the end makes
// an earlier block a link only in the whole).
TEST_F(LiveAnswerViewStreamTest, StreamedPageEndsAsThePageFile) {
    TAppForm& window = Start({"StreamAnswers=ON"}, true);
    QWebEngineView* view = WebBrowser1(window);
    // The page's markup, without the white space between tags and at the body's ends that no reader
    // sees.
    const auto html = [&] {
        QString result;
        bool done = false;
        view->page()->toHtml([&](const QString& page) {
            result = page;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
        return result.replace(QRegularExpression(">\\s+<"), "><")
            .replace(QRegularExpression("<body>\\s+"), "<body>")
            .replace(QRegularExpression("\\s+</body>"), "</body>")
            .toStdString();
    };
    struct Answer {
        std::vector<std::string> pieces;
        std::string last; // in the page once the whole answer is
    };
    const std::vector<Answer> answers = {
        {{"# Title\n\nFirst paragraph", " goes on.\n\n- one\n- two\n\n", "```\ncode\n```\n\n",
          "Last *words*."},
         "<em>words</em>"},
        {{"See [the site][x].\n\n", "More text.\n\n", "[x]: https://example.com/\n"},
         "href=\"https://example.com/\""},
        // Raw HTML that runs on over blank lines, or holds what follows, in pieces the page must not
        // take on their own.
        {{"<pre>\nfirst\n\n", "third\n</pre>\n\nAfter the pre.\n"}, "After the pre."},
        {{"<div>\n\n*inside*\n\n", "</div>\n\nOutside.\n\n", "End."}, "End."},
        {{"<details>\n<summary>More</summary>\n\n", "- hidden\n\n</details>\n\n", "Shown."}, "Shown."},
        {{"<!-- note\n\n", "still a comment -->\n\nVisible.\n"}, "Visible."},
        {{"Some <b>bold\n\n", "still bold</b> text.\n\n", "Plain."}, "Plain."},
        {{"<style>\np {}\n\n", "</style>\n\nAfter <title> and <textarea>, the rest.\n"}, "the rest."},
        // Long answers cut at random places.
        {Pieces(AnswerFile("html_mix.md"), 1), "Last paragraph."},
        {Pieces(AnswerFile("guide.md"), 2), "The manual"},
    };
    for (const Answer& answer : answers) {
        std::string body;
        for (const std::string& piece : answer.pieces)
            body += Event(piece);
        // Short answers trickle slowly enough for a render between their pieces.
        m_server.Push(Trickled(body + "data: [DONE]\n\n", 60, answer.pieces.size() > 5 ? 30 : 150));
        Send("Hi");
        std::string streamed;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                streamed = html();
                return streamed.find(answer.last) != std::string::npos;
            },
            10000))
            << streamed;
        bool loaded = false;
        QObject::connect(
            view, &QWebEngineView::loadFinished, view, [&] { loaded = true; }, Qt::SingleShotConnection);
        view->reload();
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10000));
        EXPECT_EQ(streamed, html());
    }
}

} // namespace
} // namespace askwell
