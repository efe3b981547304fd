// The answer views: text box and rendered page, the page's safety rules, "Open URL", find, save,
// zoom, font sizes and the height split.
#include "window_fixture.h"

#include "requests/markdown.h"
#include "ui/dialogs/url_form.h"
#include "ui/views/answer_page.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>

#include <Qsci/qsciscintilla.h>

#include <cmath>

namespace askwell::test {
namespace {

const QUrl kPage = QUrl::fromLocalFile("/data/temp.html");

TEST(AnswerPageRules, NavigationIsDecidedByTarget) {
    struct Case {
        const char* url;
        AnswerNavigation expected;
    };
    const Case cases[] = {
        {"file:///data/temp.html", AnswerNavigation::Proceed},
        {"about:blank", AnswerNavigation::Proceed},
        {"https://example.com/a", AnswerNavigation::AskToOpen},
        {"HTTP://EXAMPLE.COM/", AnswerNavigation::AskToOpen},
        {"file:///etc/passwd", AnswerNavigation::Refuse},
        {"file:///data/other.html", AnswerNavigation::Refuse},
        {"javascript:alert(1)", AnswerNavigation::Refuse},
        {"data:text/html,<b>x</b>", AnswerNavigation::Refuse},
        {"mailto:a@example.com", AnswerNavigation::Refuse},
        {"ms-settings:display", AnswerNavigation::Refuse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(DecideAnswerNavigation(QUrl(c.url), kPage), c.expected);
    }
}

TEST(AnswerPageRules, OnlyTheUsersOwnNavigationsAreOfferedToOpen) {
    EXPECT_TRUE(IsUsersOwnNavigation(QWebEnginePage::NavigationTypeLinkClicked));
    EXPECT_TRUE(IsUsersOwnNavigation(QWebEnginePage::NavigationTypeFormSubmitted));
    for (const auto type : {QWebEnginePage::NavigationTypeRedirect, QWebEnginePage::NavigationTypeTyped,
                            QWebEnginePage::NavigationTypeReload, QWebEnginePage::NavigationTypeBackForward,
                            QWebEnginePage::NavigationTypeOther})
        EXPECT_FALSE(IsUsersOwnNavigation(type)) << type;
}

TEST(AnswerPageRules, OnlyThePageAndDataPicturesLoad) {
    struct Case {
        const char* url;
        bool isImage;
        bool allowed;
    };
    const Case cases[] = {
        {"file:///data/temp.html", false, true},
        {"file:///data/temp.html#top", false, true},
        {"data:image/png;base64,iVBORw0KGgo=", true, true},
        {"data:text/html,<script>x</script>", false, false},
        {"http://127.0.0.1:9/pixel.png", true, false},
        {"https://example.com/style.css", false, false},
        {"file:///data/secret.png", true, false},
        {"file:///etc/passwd", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(IsAllowedAnswerResource(QUrl(c.url), kPage, c.isImage), c.allowed);
    }
}

TEST(FormUrl, YesOpensOnlyWebAddressesAndEveryButtonCloses) {
    std::vector<QUrl> opened;
    const auto opener = [&](const QUrl& url) { opened.push_back(url); };

    auto* yes = new TFormURL(QUrl("https://example.com/a?b=1"), opener);
    yes->show();
    EXPECT_TRUE(yes->Edit1->isReadOnly());
    EXPECT_EQ(yes->Edit1->text(), "https://example.com/a?b=1");
    EXPECT_EQ(yes->windowTitle(), "Open URL");
    QPointer<TFormURL> watchYes(yes);
    yes->ButtonYes->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://example.com/a?b=1"));
    QTRY_VERIFY(watchYes.isNull()); // closed and freed

    // A scheme that merely starts with "http" is asked about but never handed on.
    auto* odd = new TFormURL(QUrl("httpx://example.com/"), opener);
    odd->show();
    odd->ButtonYes->click();
    EXPECT_EQ(opened.size(), 1u);

    auto* no = new TFormURL(QUrl("https://example.com/"), opener);
    no->show();
    QPointer<TFormURL> watchNo(no);
    no->ButtonNo->click();
    QTRY_VERIFY(watchNo.isNull());

    auto* escape = new TFormURL(QUrl("https://example.com/"), opener);
    escape->show();
    QPointer<TFormURL> watchEscape(escape);
    QTest::keyClick(escape, Qt::Key_Escape);
    QTRY_VERIFY(watchEscape.isNull());
    EXPECT_EQ(opened.size(), 1u);
}

TEST(FormUrl, CopyTakesTheSelectedPart) {
    auto* form = new TFormURL(QUrl("https://example.com/path"), [](const QUrl&) {});
    QApplication::clipboard()->setText("before");
    form->ButtonCopy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "before"); // nothing selected: nothing copied
    form->Edit1->setSelection(8, 11);
    form->ButtonCopy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "example.com");
    form->close();
}

class AnswerViewTest : public WindowFixture {
protected:
    std::string PageFile() const { return ReadTextFile(DataFolder() / "temp.html"); }

    QsciScintilla* Text() { return SynEditChat(Window()); }

    // Sends one wheel notch over a widget, optionally with Ctrl held.
    static bool Wheel(QWidget* target, bool forward, bool ctrl = true) {
        const QPointF at(5, 5);
        QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, forward ? 120 : -120),
                          Qt::NoButton, ctrl ? Qt::ControlModifier : Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
};

TEST_F(AnswerViewTest, AnswerFillsTextBoxAndPageFile) {
    TAppForm& window = CreateWindow();
    window.ChatMemoGoster(
        "\\u003cb\\u003eBold\\u003c/b\\u003e\nline two\r\nthree\n<script>alert(1)</script>");
    EXPECT_EQ(Text()->text(), "<b>Bold</b>\r\nline two\r\nthree\r\n<script>alert(1)</script>");
    int line = -1;
    int index = -1;
    Text()->getCursorPosition(&line, &index);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(index, 0);
    const std::string page = PageFile();
    EXPECT_EQ(page, MarkdownToHtmlPage(Text()->text().toStdString()));
    EXPECT_NE(page.find("&lt;script>alert(1)&lt;/script>"), std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
}

// Answers come from requests as bytes; broken UTF-8 shows as U+FFFD in the box and the page alike.
TEST_F(AnswerViewTest, AnswerBytesWithBrokenUtf8ShowReplacementCharacters) {
    TAppForm& window = CreateWindow();
    window.ShowAnswerText("caf\xc3\xa9 \xff end\n\u003cok\u003e");
    EXPECT_EQ(Text()->text(), QString::fromUtf8("caf\u00e9 \ufffd end\r\n<ok>"));
    EXPECT_EQ(PageFile(), MarkdownToHtmlPage(Text()->text().toStdString()));
}

TEST_F(AnswerViewTest, ViewSwitchShowsOneViewAndStoresIt) {
    WriteSettings({"ViewAsMarkdown=on"}); // only exactly "ON" switches the text box on
    TAppForm& window = CreateWindow();
    window.show();
    EXPECT_TRUE(PanelBrowser(window)->isVisible());
    EXPECT_FALSE(Text()->isVisible());
    EXPECT_FALSE(ViewasMarkdown1(window)->isChecked());

    ViewasMarkdown1(window)->trigger();
    EXPECT_TRUE(ViewasMarkdown1(window)->isChecked());
    EXPECT_TRUE(Text()->isVisible());
    EXPECT_FALSE(PanelBrowser(window)->isVisible());
    EXPECT_NE(SettingsText().find("ViewAsMarkdown=ON\r\n"), std::string::npos);

    window.Button25Click(); // the text box's find dialog, open while switching back
    EXPECT_TRUE(m_dialogs.IsFindOpen());
    ViewasMarkdown1(window)->trigger();
    EXPECT_FALSE(m_dialogs.IsFindOpen());
    EXPECT_FALSE(ViewasMarkdown1(window)->isChecked());
    EXPECT_TRUE(PanelBrowser(window)->isVisible());
    EXPECT_NE(SettingsText().find("ViewAsMarkdown=OFF\r\n"), std::string::npos);

    ShowRawJSON1(window)->trigger();
    EXPECT_TRUE(ShowRawJSON1(window)->isChecked());
    EXPECT_NE(SettingsText().find("ShowRawJSON=ON\r\n"), std::string::npos);
    ShowRawJSON1(window)->trigger();
    EXPECT_FALSE(ShowRawJSON1(window)->isChecked());
    EXPECT_NE(SettingsText().find("ShowRawJSON=OFF\r\n"), std::string::npos);
}

TEST_F(AnswerViewTest, StoredOnStartsInTheTextBox) {
    WriteSettings({"ViewAsMarkdown=ON", "ShowRawJSON=ON"});
    TAppForm& window = CreateWindow();
    window.show();
    EXPECT_TRUE(Text()->isVisible());
    EXPECT_FALSE(PanelBrowser(window)->isVisible());
    EXPECT_TRUE(ShowRawJSON1(window)->isChecked());
}

TEST_F(AnswerViewTest, FindNextWalksMatchesThenWrapsAfterNotFound) {
    WriteSettings({"ViewAsMarkdown=ON"});
    TAppForm& window = CreateWindow();
    window.show();
    window.ChatMemoGoster("ABC abc");
    window.Button25Click();
    ASSERT_EQ(m_dialogs.CallsOf(DialogKind::Find).size(), 1u);

    struct Step {
        int selectionStart; // -1: "Text not found!"
    };
    const Step steps[] = {{0}, {4}, {-1}, {0}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        m_dialogs.ClearCalls();
        m_dialogs.PressFindNext("abc", false);
        if (steps[i].selectionStart < 0) {
            const auto boxes = m_dialogs.CallsOf(DialogKind::Message);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Text not found!");
            EXPECT_EQ(boxes[0].title, "Find");
            EXPECT_EQ(boxes[0].type, MessageType::Warning);
            EXPECT_FALSE(Text()->hasSelectedText());
            continue;
        }
        EXPECT_TRUE(m_dialogs.CallsOf(DialogKind::Message).empty());
        EXPECT_EQ(Text()->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART), steps[i].selectionStart);
        EXPECT_EQ(Text()->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND), steps[i].selectionStart + 3);
    }

    // With match case only the exact spelling is found.
    Text()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0L);
    m_dialogs.PressFindNext("abc", true);
    EXPECT_EQ(Text()->selectedText(), "abc");
    EXPECT_EQ(Text()->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART), 4);
}

TEST_F(AnswerViewTest, SaveWritesThePageFrame) {
    TAppForm& window = CreateWindow();
    const std::filesystem::path saved = m_temp / "answer.html";
    m_dialogs.QueuePath(QString::fromStdString(PathToUtf8(saved)));
    window.Button21Click(); // empty text box
    const auto dialogs = m_dialogs.CallsOf(DialogKind::SaveFile);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].file.filter, "HTML File (*.html)|*.html");
    EXPECT_EQ(dialogs[0].file.defaultExtension, "html");
    const std::string empty = ReadTextFile(saved);
    EXPECT_NE(empty.find("<body>\r\n\r\n\r\n</body>\r\n</html>\r\n"), std::string::npos);

    window.ChatMemoGoster("# Title\n\n- one\n- two");
    m_dialogs.QueuePath(QString::fromStdString(PathToUtf8(saved)));
    window.Button21Click();
    EXPECT_EQ(ReadTextFile(saved), PageFile());
    EXPECT_NE(PageFile().find("<h1>Title</h1>"), std::string::npos);

    m_dialogs.QueuePath(""); // cancelled: nothing written, no box
    window.Button21Click();
    EXPECT_EQ(ReadTextFile(saved), PageFile());
    EXPECT_TRUE(m_dialogs.CallsOf(DialogKind::Message).empty());
}

// A page of tens of megabytes would cost the view's renderer gigabytes: the page shows a huge answer's
// start and says so; the text box and a saved page keep all of it.
TEST_F(AnswerViewTest, AHugeAnswersPageShowsItsStartAndSaysSo) {
    TAppForm& window = CreateWindow();
    std::string answer;
    for (int line = 0; answer.size() <= kPageTextLimit + 1000; ++line)
        answer += "Line " + std::to_string(line) + " of a long answer, with *emphasis*.\n\n";
    window.ChatMemoGoster(QString::fromStdString(answer + "The very end."));
    const std::string text = Text()->text().toStdString();
    EXPECT_NE(text.find("The very end."), std::string::npos);
    const std::string page = PageFile();
    EXPECT_EQ(page.find("The very end."), std::string::npos);
    EXPECT_LT(page.size(), kPageTextLimit * 2);
    const auto megabytes = [](size_t bytes) {
        return QString::number(bytes / 1048576.0, 'f', 1).toStdString();
    };
    EXPECT_NE(
        page.find("<strong>The page shows the first " + megabytes(PageTextLength(text)) + " MB of this " +
                  megabytes(text.size()) +
                  " MB answer; the text view (Options &gt; Chat &gt; View as Markdown), the log and Save "
                  "hold all of it.</strong>"),
        std::string::npos);
    // The page's part ends with a whole line of the answer.
    const size_t lastLine = text.rfind("Line ", PageTextLength(text) - 1);
    EXPECT_NE(page.find(text.substr(lastLine, text.find(',', lastLine) - lastLine) + ", with"),
              std::string::npos);

    const std::filesystem::path saved = m_temp / "answer.html";
    m_dialogs.QueuePath(QString::fromStdString(PathToUtf8(saved)));
    window.Button21Click();
    EXPECT_NE(ReadTextFile(saved).find("The very end."), std::string::npos);
}

TEST_F(AnswerViewTest, CtrlWheelChangesFontSizesWithinBounds) {
    WriteSettings({"ChatOutputFontSize=7", "ChatInputFontSize=12"});
    TAppForm& window = CreateWindow();
    window.show();
    ViewasMarkdown1(window)->trigger();
    QWidget* answer = Text()->viewport();
    QWidget* prompt = Memo1(window)->viewport();

    EXPECT_TRUE(Wheel(answer, false));
    EXPECT_EQ(Text()->font().pointSize(), 6);
    EXPECT_NE(SettingsText().find("ChatOutputFontSize=6\r\n"), std::string::npos);
    Wheel(answer, false);
    EXPECT_EQ(Text()->font().pointSize(), 6);
    Wheel(answer, true);
    EXPECT_EQ(Text()->font().pointSize(), 7);
    EXPECT_NE(SettingsText().find("ChatOutputFontSize=7\r\n"), std::string::npos);

    Wheel(prompt, true);
    EXPECT_EQ(Memo1(window)->font().pointSize(), 13);
    EXPECT_NE(SettingsText().find("ChatInputFontSize=13\r\n"), std::string::npos);

    // Without Ctrl the wheel scrolls as usual and nothing is stored.
    Wheel(prompt, true, false);
    EXPECT_EQ(Memo1(window)->font().pointSize(), 13);
}

// An answer that arrived while the page was shown opens at its first line in the text view.
TEST_F(AnswerViewTest, TextViewOpensAtTheAnswersFirstLine) {
    TAppForm& window = CreateWindow();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::string answer = "first line";
    for (int line = 2; line <= 300; ++line)
        answer += "\nline " + std::to_string(line);
    window.ShowAnswerText(answer);
    ViewasMarkdown1(window)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(Text()->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE), 0);
    EXPECT_EQ(Text()->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS), 0);
    // Every line fits, so there is nothing to scroll sideways; a wide one brings the bar back.
    EXPECT_FALSE(Text()->horizontalScrollBar()->isVisible());
    window.ShowAnswerText(std::string(400, 'w'));
    // The width is learnt as the line is drawn.
    EXPECT_TRUE(QTest::qWaitFor([this] { return Text()->horizontalScrollBar()->isVisible(); }, 5000));
    window.ShowAnswerText("short");
    QApplication::processEvents();
    EXPECT_FALSE(Text()->horizontalScrollBar()->isVisible());
}

TEST_F(AnswerViewTest, DefaultTextBoxFontGrowsFromItsPointSize) {
    TAppForm& window = CreateWindow();
    window.show();
    ViewasMarkdown1(window)->trigger();
    Wheel(Text()->viewport(), true);
    EXPECT_EQ(Text()->font().pointSize(), 11); // 10 points by default
}

// The log's gutter holds its line numbers: at least three digits, and more as the lines grow.
TEST_F(AnswerViewTest, LogGutterFitsItsLineNumbers) {
    TAppForm& window = CreateWindow();
    QsciScintilla* log = SynEditLog(window);
    const QFontMetrics metrics(log->font());
    EXPECT_GE(log->marginWidth(0), metrics.horizontalAdvance(QStringLiteral("000")));
    log->setText(QString(12345, QLatin1Char('\n')));
    EXPECT_GE(log->marginWidth(0), metrics.horizontalAdvance(QStringLiteral("12346")));
}

TEST_F(AnswerViewTest, ChatBoxShareIsClampedAndDragStored) {
    struct Case {
        const char* stored;
        int percent;
    };
    const Case cases[] = {{"ChatBoxPercent=95", 80}, {"ChatBoxPercent=5", 20}, {"ChatBoxPercent=35", 35}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        m_window.reset();
        WriteSettings({c.stored});
        TAppForm& window = CreateWindow();
        window.resize(900, 700);
        window.show();
        QApplication::processEvents();
        window.ResizeChatBox();
        const int page = TabSheet2(window)->height();
        ASSERT_GT(page, 0);
        EXPECT_EQ(Splitter1(window)->sizes().value(0),
                  static_cast<int>(std::nearbyint(page * c.percent / 100.0)));
    }

    TAppForm& window = Window();
    const int page = TabSheet2(window)->height();
    Splitter1(window)->setSizes({page / 4, page - page / 4});
    emit Splitter1(window)->splitterMoved(page / 4, 1);
    const int expected = static_cast<int>(std::nearbyint(Splitter1(window)->sizes().value(0) * 100.0 / page));
    EXPECT_NE(SettingsText().find("ChatBoxPercent=" + std::to_string(expected) + "\r\n"), std::string::npos);
}

TEST_F(AnswerViewTest, PlainClickOnAWebAddressOpensIt) {
    TAppForm& window = CreateWindow();
    window.ChatMemoGoster("Read https://example.com/a_b. Or www.example.org\nNot file:///etc/passwd");
    constexpr int kLink = 8;
    const auto marked = [&](long position) {
        return Text()->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, kLink, position) != 0;
    };
    EXPECT_FALSE(marked(2));
    EXPECT_TRUE(marked(5));
    EXPECT_TRUE(marked(27));  // last letter before the sentence's full stop
    EXPECT_FALSE(marked(28)); // the full stop

    emit Text()->indicatorReleased(0, 10, Qt::ControlModifier);
    EXPECT_TRUE(m_openedUrls.empty());
    emit Text()->indicatorReleased(0, 10, Qt::NoModifier);
    emit Text()->indicatorReleased(0, 36, Qt::NoModifier);
    emit Text()->indicatorReleased(1, 10, Qt::NoModifier); // not a web address: not marked
    ASSERT_EQ(m_openedUrls.size(), 2u);
    EXPECT_EQ(m_openedUrls[0], QUrl("https://example.com/a_b"));
    EXPECT_EQ(m_openedUrls[1], QUrl("http://www.example.org"));
}

// Marks are placed by byte; characters of two, three and four bytes before an address must not
// shift them.
TEST_F(AnswerViewTest, LinksAfterWideCharactersAreMarkedWhereTheyStand) {
    TAppForm& window = CreateWindow();
    window.ChatMemoGoster(QString::fromUtf8("\u00e9\u20ac\U0001F600 https://example.com/x \u00e9 www.a.org"));
    const QByteArray bytes = Text()->text().toUtf8();
    const auto marked = [&](long position) {
        return Text()->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, 8, position) != 0;
    };
    const long first = bytes.indexOf("https");
    const long second = bytes.indexOf("www.");
    EXPECT_FALSE(marked(first - 1));
    EXPECT_TRUE(marked(first));
    EXPECT_TRUE(marked(first + 20)); // the x
    EXPECT_FALSE(marked(first + 21));
    EXPECT_TRUE(marked(second));
    EXPECT_TRUE(marked(bytes.size() - 1));
}

// The editable log is marked again a moment after a change, around the changed lines only: marks
// elsewhere stay, a broken address loses its mark, a new one gets it.
TEST_F(AnswerViewTest, LogLinksFollowEditsAroundTheChangedLines) {
    TAppForm& window = CreateWindow();
    QsciScintilla* log = SynEditLog(window);
    log->setText("see https://a.example/one\r\nplain\r\nand https://b.example/two");
    const auto marked = [&](const char* text, int offset = 0) {
        const long at = log->text().toUtf8().indexOf(text) + offset;
        return log->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, 8, at) != 0;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return marked("https://a."); }, 2000));
    EXPECT_TRUE(marked("https://b."));

    log->insertAt("www.c.example ", 1, 0); // a new address on the middle line
    log->insertAt(" ", 2, 19);             // "https://b.examp le/two": cut short
    QTest::qWait(400);
    EXPECT_TRUE(marked("www.c.example"));
    EXPECT_TRUE(marked("https://a.")); // untouched line keeps its mark
    EXPECT_TRUE(marked("https://b.examp"));
    EXPECT_FALSE(marked("le/two")); // no longer part of the address
}

TEST_F(AnswerViewTest, ZoomNeedsALoadedPageAndRoundsHalvesToEven) {
    WriteSettings({"BrowserZoom=150"});
    TAppForm& window = CreateWindow();
    EXPECT_EQ(window.GetBrowserZoom(), 100); // no view, no page
    window.close();
    // The stored zoom never reached a view, so it is kept.
    EXPECT_NE(SettingsText().find("BrowserZoom=150\r\n"), std::string::npos);
}

// The same window with the real HTML view.
class LiveAnswerViewTest : public AnswerViewTest {
protected:
    TAppForm& CreateWindowWithView() {
        AppEnvironment environment = Environment();
        environment.createHtmlView = true;
        m_window = std::make_unique<TAppForm>(environment);
        m_window->resize(900, 700);
        m_window->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return WebBrowser1(*m_window) != nullptr; }, 5000));
        return *m_window;
    }

    // Shows an answer and waits for the page to finish loading.
    bool ShowAnswer(const QString& answer) {
        QWebEngineView* view = WebBrowser1(Window());
        bool loaded = false;
        const auto connection =
            QObject::connect(view, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
        Window().ChatMemoGoster(answer);
        const bool done = QTest::qWaitFor([&] { return loaded; }, 15000);
        QObject::disconnect(connection);
        return done;
    }

    QString PageText() {
        QString text;
        bool done = false;
        WebBrowser1(Window())->page()->toPlainText([&](const QString& result) {
            text = result;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
        return text;
    }

    QList<TFormURL*> UrlForms() { return Window().findChildren<TFormURL*>(); }
};

TEST_F(LiveAnswerViewTest, ScriptShowsAsTextAndRemotePicturesNeverLoad) {
    FakeServer server;
    server.Reply(200, "GIF89a", "image/gif");
    TAppForm& window = CreateWindowWithView();
    const QString origin = QString::fromStdString(server.Origin());
    ASSERT_TRUE(ShowAnswer("# Answer\n\n<script>document.title='ran'</script>\n\n![pic](" + origin +
                           "/md.gif)\n\n<img src=\"" + origin +
                           "/raw.gif\">\n\n<link rel=stylesheet href=\"" + origin + "/s.css\">"));
    EXPECT_EQ(WebBrowser1(window)->url(),
              QUrl::fromLocalFile(QString::fromStdString(PathToUtf8(DataFolder() / "temp.html"))));
    EXPECT_TRUE(PageText().contains("<script>document.title='ran'</script>"));
    EXPECT_NE(WebBrowser1(window)->title(), "ran");
    EXPECT_FALSE(server.WaitForRequests(1, std::chrono::milliseconds(1500)));
    EXPECT_EQ(server.RequestCount(), 0u);
}

// Web links the user follows ask first, in one window per link, also those meant for a new window;
// addresses the page goes to by itself, and every other target, go nowhere.
TEST_F(LiveAnswerViewTest, WebLinksAskAndOtherTargetsGoNowhere) {
    TAppForm& window = CreateWindowWithView();
    ASSERT_TRUE(
        ShowAnswer("[site](https://example.com/x) <a href=\"https://example.com/b\" target=\"_blank\">b</a> "
                   "[third](https://example.com/c)"));
    struct Step {
        int tabs;
        Qt::KeyboardModifiers modifiers;
        const char* path;
    };
    // Enter on a link is its click; Ctrl+Enter opens it in a new tab, as Ctrl+click and a middle click do.
    const Step steps[] = {
        {1, Qt::NoModifier, "/x"}, {2, Qt::NoModifier, "/b"}, {3, Qt::ControlModifier, "/c"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.path);
        const qsizetype before = UrlForms().size();
        QWidget* page = WebBrowser1(window)->focusProxy();
        ASSERT_NE(page, nullptr);
        page->setFocus();
        WebBrowser1(window)->page()->triggerAction(QWebEnginePage::Unselect);
        for (int tab = 0; tab < step.tabs; ++tab)
            QTest::keyClick(page, Qt::Key_Tab);
        QTest::keyClick(page, Qt::Key_Return, step.modifiers);
        ASSERT_TRUE(QTest::qWaitFor([&] { return UrlForms().size() == before + 1; }, 5000));
        EXPECT_EQ(UrlForms().back()->Edit1->text(), "https://example.com" + QString(step.path));
        ShowAnswer("[site](https://example.com/x) <a href=\"https://example.com/b\" target=\"_blank\">b</a> "
                   "[third](https://example.com/c)"); // the focus starts at the top again
    }
    TFormURL* form = UrlForms().front();
    EXPECT_FALSE(form->isModal());
    form->ButtonNo->click();
    QApplication::processEvents();
    EXPECT_TRUE(PageText().contains("site"));

    // Addresses typed into the view (the page's own doings) ask nobody and load nothing.
    WebBrowser1(window)->setUrl(QUrl("https://example.com/y"));
    WebBrowser1(window)->setUrl(QUrl("file:///etc/passwd"));
    WebBrowser1(window)->setUrl(QUrl("javascript:document.title='x'"));
    QTest::qWait(500);
    const QString text = PageText();
    EXPECT_TRUE(text.contains("site"));
    EXPECT_FALSE(text.contains("root:"));
    EXPECT_EQ(UrlForms().size(), 2);
    EXPECT_TRUE(m_openedUrls.empty());

    UrlForms().front()->ButtonYes->click();
    ASSERT_EQ(m_openedUrls.size(), 1u);
    EXPECT_EQ(m_openedUrls[0].host(), "example.com");
}

// A refresh in an answer would raise "Open URL" with Yes focused while the user types.
TEST_F(LiveAnswerViewTest, AnAnswerCannotOpenTheUrlWindowByItself) {
    CreateWindowWithView();
    ASSERT_TRUE(
        ShowAnswer("Hello\n\n<meta http-equiv=\"refresh\" content=\"0; url=https://example.com/r\">"));
    QTest::qWait(1500);
    EXPECT_TRUE(UrlForms().empty());
    EXPECT_TRUE(PageText().contains("Hello"));
}

TEST_F(LiveAnswerViewTest, StoredZoomAppliedAfterFirstLoadAndStoredAtClose) {
    WriteSettings({"BrowserZoom=150"});
    TAppForm& window = CreateWindowWithView();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return std::abs(WebBrowser1(window)->zoomFactor() - 1.5) < 1e-9; }, 15000));
    EXPECT_EQ(window.GetBrowserZoom(), 150);

    WebBrowser1(window)->setZoomFactor(1.125);
    EXPECT_EQ(window.GetBrowserZoom(), 112); // 112.5 to even
    WebBrowser1(window)->setZoomFactor(0.875);
    EXPECT_EQ(window.GetBrowserZoom(), 88);
    ASSERT_TRUE(ShowAnswer("next answer")); // the zoom is not applied again
    EXPECT_EQ(window.GetBrowserZoom(), 88);
    window.close();
    EXPECT_NE(SettingsText().find("BrowserZoom=88\r\n"), std::string::npos);
}

TEST_F(LiveAnswerViewTest, FindButtonOpensThePageFindBar) {
    TAppForm& window = CreateWindowWithView();
    ASSERT_TRUE(ShowAnswer("findable words"));
    window.Button25Click();
    QWidget* bar = window.findChild<QWidget*>("BrowserFindBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(m_dialogs.CallsOf(DialogKind::Find).empty());
    QTest::keyClick(window.findChild<QLineEdit*>("BrowserFindText"), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
}

// The view is made only once the window has painted; an answer that arrives before is shown by it
// then, and the zoom reaches it with that page.
TEST_F(LiveAnswerViewTest, AnswerShownBeforeTheViewExistsLoadsWhenItIsMade) {
    WriteSettings({"BrowserZoom=125"});
    AppEnvironment environment = Environment();
    environment.createHtmlView = true;
    m_window = std::make_unique<TAppForm>(environment);
    m_window->resize(900, 700);
    TAppForm& window = Window();
    window.ChatMemoGoster("# Early answer");
    window.show();
    EXPECT_EQ(WebBrowser1(window), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return WebBrowser1(window) != nullptr; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.GetBrowserZoom() == 125; }, 15000));
    EXPECT_EQ(WebBrowser1(window)->url(),
              QUrl::fromLocalFile(QString::fromStdString(PathToUtf8(DataFolder() / "temp.html"))));
    EXPECT_TRUE(PageText().contains("Early answer"));
}

// A SEND unloads the answer page while its request runs, under a picture of it, and shows the new
// answer's page after; a SEND stopped before its request leaves the page in place.
TEST_F(LiveAnswerViewTest, SendSetsThePageAsideWhileTheRequestRuns) {
    FakeServer server;
    TModelConfig config = Config("Fake");
    config.APIURL = server.Origin() + "/v1/chat/completions";
    config.APIKey = "sk-test";
    WriteModels({config});
    WriteSettings({"LastModel=Fake"});
    TAppForm& window = CreateWindowWithView();
    ASSERT_TRUE(ShowAnswer("# First answer"));
    const QUrl page = QUrl::fromLocalFile(QString::fromStdString(PathToUtf8(DataFolder() / "temp.html")));

    FakeReply slow;
    slow.body = R"({"choices":[{"message":{"role":"assistant","content":"# Second answer"}}]})";
    slow.delayBeforeHeaders = std::chrono::milliseconds(1500);
    server.Push(slow);
    bool coverShown = false;
    QUrl urlDuring;
    QTimer::singleShot(1000, &window, [&] {
        const auto* cover = window.findChild<QLabel*>("PageCover");
        coverShown = cover != nullptr && cover->isVisible() && !cover->pixmap().isNull();
        urlDuring = WebBrowser1(window)->url();
    });
    Memo1(window)->setPlainText("Next");
    window.Button3Click();
    EXPECT_TRUE(coverShown);
    EXPECT_EQ(urlDuring, QUrl("about:blank"));
    EXPECT_FALSE(window.findChild<QLabel*>("PageCover")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return PageText().contains("Second answer"); }, 15000));
    EXPECT_EQ(WebBrowser1(window)->url(), page);

    // An attachment that cannot be read stops the SEND before anything is sent.
    EditVision(window)->setText("/proc/self/mem"); // a regular file that no one can read
    window.Button3Click();
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_FALSE(window.findChild<QLabel*>("PageCover")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return WebBrowser1(window)->url() == page; }, 5000));
    EXPECT_TRUE(PageText().contains("Second answer"));
}

} // namespace
} // namespace askwell::test
