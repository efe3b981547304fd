// The update check on the real window against a fake update service (the timer's two stages, the
// menu item, the popup decision) and the "UPDATE AVAILABLE" popup itself.
#include "window_fixture.h"

#include "platform/file_util.h"
#include "platform/ini_file.h"
#include "services/check.h"
#include "services/post_form.h"
#include "support/fake_server.h"
#include "translation/translation.h"
#include "ui/dialogs/new_version.h"
#include "ui/window/main_window.h"

#include <QAction>
#include <QCursor>
#include <QDate>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace askwell {
namespace {

using namespace test::parts;

using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeServer;

// An hour in milliseconds: timers given this interval stay active but never fire during a test.
constexpr int kFarOffMs = 3600 * 1000;

// An answer of the update service: version, address, a line the check ignores, the status.
std::string UpdateAnswer(const std::string& version, const std::string& url) {
    // Callers pass the running version with "1" appended to offer a different version.
    return "<version>" + version + "</version>\n<url>" + url +
           "</url>\n<notes>Fixes</notes>\n<result>1</result>\n";
}

// The system locale's short date of today, the value the daily-count cases store as
// LastUpdateCheck.
std::string Today() {
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
}

class UpdateCheckTest : public test::WindowFixture {
protected:
    // The window's checker thread may still be talking to the server: the window goes first.
    ~UpdateCheckTest() override { m_window.reset(); }

    // The window asking the fake service. The test ticks by hand; the real timer keeps running, far
    // off, so that stopping it stays the handler's work.
    TAppForm& Start() {
        ::setenv("no_proxy", "*", 1); // a proxy from the environment must not see loopback traffic
        AppEnvironment environment = Environment();
        // The window trusts the fake server's CA file and uses its origin as the service, so the
        // check runs over TLS to loopback.
        environment.caFile = PathToUtf8(m_server.CaFile());
        environment.makerOrigin = m_serviceOrigin;
        m_window = std::make_unique<TAppForm>(std::move(environment));
        // Set after construction, so the timer the window started keeps running without firing on
        // its own.
        TimerChecker(*m_window)->setInterval(kFarOffMs);
        return *m_window;
    }

    // Derived from the window's identity under the temp config directory, so Start must have run
    // first.
    std::filesystem::path StoreFile() {
        return UpdateStoreFile(Window().Identity().companyName, Window().Identity().productName,
                               m_temp / "config");
    }

    // Creates the directory first, since no store exists yet, then writes each pair into the
    // update section and flushes.
    void WriteStore(const std::vector<std::pair<std::string, std::string>>& values) {
        std::filesystem::create_directories(StoreFile().parent_path());
        IniFile store(StoreFile());
        for (const auto& [key, value] : values)
            store.WriteString(kUpdateSection, key, value);
        store.Flush();
    }

    int StoredShowUpdate() {
        IniFile store(StoreFile());
        store.Load();
        // -1 marks an absent key, distinct from the stored 0 and 1.
        return store.ReadInteger(kUpdateSection, kKeyShowUpdate, -1);
    }

    // Until the window has taken the finished check's results (which enables the menu item).
    void WaitUntilFinished() {
        // Up to 30 s, because the check runs on a separate thread against a server that may delay
        // its answer.
        ASSERT_TRUE(QTest::qWaitFor([this] { return ItemEnabledWhenShown(); }, 30000))
            << "the check never finished";
    }

    // Looked up by object name among the window's children; null while no popup exists.
    TNewVer* Popup() { return Window().findChild<TNewVer*>("NewVer"); }

    // Qt disables every hidden action; shown for a moment, the item tells what the check made of it.
    bool ItemEnabledWhenShown() {
        QAction* item = UpdateNotifications1(Window());
        item->setVisible(true);
        const bool enabled = item->isEnabled();
        // Hidden again so the probe leaves the item as the window had it.
        item->setVisible(false);
        return enabled;
    }

    // TLS mode; the origin is copied into a member so a test can clear it before Start to run
    // without a service.
    FakeServer m_server{FakeServer::Mode::Tls};
    std::string m_serviceOrigin = m_server.Origin();
};

TEST_F(UpdateCheckTest, TheCheckStartsOnTheFirstTickAndIsActedOnWhenItHasFinished) {
    TAppForm& form = Start();
    // Appending "1" always gives a different version, e.g. "5.4" becomes "5.41".
    const std::string offered = form.Identity().versionText + "1";
    // The 200 ms delay before headers keeps the answer away while the first tick's effects are
    // checked.
    m_server.Push(
        {.body = UpdateAnswer(offered, "https://askwell.example/get"), .delayBeforeHeaders = 200ms});
    EXPECT_TRUE(UpdateNotifications1(form)->isChecked());
    EXPECT_FALSE(ItemEnabledWhenShown());

    form.TimerCheckerTimer();
    // The first tick only starts the thread, and is the last: the answer is neither awaited nor
    // used there, and the checker says when it is there.
    EXPECT_FALSE(ItemEnabledWhenShown());
    EXPECT_EQ(Popup(), nullptr);
    // The timer is already stopped by the first tick, before any answer has come.
    EXPECT_FALSE(TimerChecker(form)->isActive());
    ASSERT_TRUE(m_server.WaitForRequests(1, 30s));
    EXPECT_EQ(m_server.LastRequest().target, std::string(kUpdateCheckPath));

    WaitUntilFinished();
    EXPECT_TRUE(ItemEnabledWhenShown());
    EXPECT_TRUE(UpdateNotifications1(form)->isChecked());
    QPointer<TNewVer> popup = Popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->LabelLink->text(),
              QString::fromStdString("Click to download " + form.Identity().productName + " " + offered));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 10000));

    // Stopped for good: later ticks start no second check.
    for (int i = 0; i < 3; ++i)
        form.TimerCheckerTimer();
    QTest::qWait(50);
    // After three more ticks and a short wait the server still saw one request and the window
    // still holds one popup.
    EXPECT_EQ(m_server.RequestCount(), 1u);
    EXPECT_EQ(form.findChildren<TNewVer*>().size(), 1);
}

// One row of the decision table: how many requests the server must see, whether the menu item ends
// checked and whether a popup appears.
struct DecisionCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> store; // "Settings" values before the start
    // The answer: offering another version than the running one or the running one, unless a raw
    // body is given.
    bool anotherVersion;
    std::string url;
    std::string rawAnswer;
    size_t requests;
    bool checked;
    bool popup;
};

// Lets gtest print a case by its name in failure output.
void PrintTo(const DecisionCase& c, std::ostream* out) {
    *out << c.name;
}

class UpdateDecisionTest : public UpdateCheckTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(UpdateDecisionTest, ActsOnTheFinishedCheck) {
    const DecisionCase& c = GetParam();
    TAppForm& form = Start();
    WriteStore(c.store);
    const std::string running = form.Identity().versionText;
    // A raw body replaces the built answer, so error and malformed replies can be fed to the
    // check.
    m_server.Push({.body = c.rawAnswer.empty()
                               ? UpdateAnswer(c.anotherVersion ? running + "1" : running, c.url)
                               : c.rawAnswer});

    form.TimerCheckerTimer();
    WaitUntilFinished();

    // Cases expecting 0 requests still pass WaitUntilFinished, so the check finishes and enables
    // the item without contacting the server.
    EXPECT_EQ(m_server.RequestCount(), c.requests);
    EXPECT_TRUE(ItemEnabledWhenShown());
    EXPECT_EQ(UpdateNotifications1(form)->isChecked(), c.checked);
    TNewVer* popup = Popup();
    ASSERT_EQ(popup != nullptr, c.popup);
    if (popup != nullptr) {
        // An empty url expects the maker's home page instead.
        EXPECT_EQ(popup->LinkAddress(),
                  QUrl(QString::fromStdString(c.url.empty() ? MakerHomePage() : c.url)));
    }
}

// Computed once at start-up and shared by the two daily-count cases.
const std::string kToday = Today();

// Per the table: ShowUpdate 0 sends nothing and leaves the item unchecked; a stored count of 3 for
// today still sends a request but shows no popup, a count of 5 sends none; an error body or an
// answer lacking the status line gives no popup.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateDecisionTest,
    ::testing::Values(
        DecisionCase{"AnotherVersion", {}, true, "https://askwell.example/get", "", 1, true, true},
        DecisionCase{"AnotherVersionWithoutAddress", {}, true, "", "", 1, true, true},
        DecisionCase{"TheRunningVersion", {}, false, "https://askwell.example/get", "", 1, true, false},
        DecisionCase{"NotificationsOff",
                     {{"ShowUpdate", "0"}},
                     true,
                     "https://askwell.example/get",
                     "",
                     0,
                     false,
                     false},
        DecisionCase{"FourthRequestOfTheDay",
                     {{"LastUpdateCheck", kToday}, {"LastUpdateCheckCount", "3"}},
                     true,
                     "https://askwell.example/get",
                     "",
                     1,
                     true,
                     false},
        DecisionCase{"SixthStartOfTheDay",
                     {{"LastUpdateCheck", kToday}, {"LastUpdateCheckCount", "5"}},
                     true,
                     "https://askwell.example/get",
                     "",
                     0,
                     true,
                     false},
        DecisionCase{"ErrorAnswer", {}, true, "", "ERROR: try later\n", 1, true, false},
        DecisionCase{"ThreeLineAnswer",
                     {},
                     true,
                     "",
                     "<version>99.9</version>\n<url>https://a.example/</url>\n\n",
                     1,
                     true,
                     false}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.name); });

TEST_F(UpdateCheckTest, TheMenuItemStoresTheChoiceOnceTheCheckHasFinished) {
    TAppForm& form = Start();
    m_server.Push({.body = UpdateAnswer(form.Identity().versionText, "https://askwell.example/get")});

    // The item as it would work if shown.
    UpdateNotifications1(form)->setVisible(true);

    // Before the check there is no store to write to.
    UpdateNotifications1(form)->trigger();
    // A trigger and a direct call of the click handler before the check has finished must leave
    // the item checked.
    form.UpdateNotifications1Click();
    EXPECT_TRUE(UpdateNotifications1(form)->isChecked());

    form.TimerCheckerTimer();
    WaitUntilFinished();
    // Shown again because the probe in WaitUntilFinished hid it, and Qt disables a hidden action.
    UpdateNotifications1(form)->setVisible(true);
    ASSERT_TRUE(UpdateNotifications1(form)->isEnabled());

    UpdateNotifications1(form)->trigger();
    EXPECT_FALSE(UpdateNotifications1(form)->isChecked());
    // Each trigger toggles the item and stores its new state, 0 and then 1.
    EXPECT_EQ(StoredShowUpdate(), 0);
    UpdateNotifications1(form)->trigger();
    EXPECT_TRUE(UpdateNotifications1(form)->isChecked());
    EXPECT_EQ(StoredShowUpdate(), 1);
    // The whole exchange showed no dialog.
    EXPECT_TRUE(m_dialogs.Calls().empty());
}

TEST_F(UpdateCheckTest, WithoutAServiceTheRunGoesWithoutACheck) {
    // An empty origin leaves the window without a service.
    m_serviceOrigin.clear();
    TAppForm& form = Start();
    form.TimerCheckerTimer();
    // The first tick stops the timer; the second must still start nothing, and no store file
    // appears.
    EXPECT_FALSE(TimerChecker(form)->isActive());
    form.TimerCheckerTimer();
    QTest::qWait(50);
    EXPECT_EQ(m_server.RequestCount(), 0u);
    EXPECT_FALSE(ItemEnabledWhenShown());
    EXPECT_FALSE(std::filesystem::exists(StoreFile()));
}

TEST_F(UpdateCheckTest, ClosingTheWindowDuringTheCheckGivesUpTheRequest) {
    TAppForm& form = Start();
    // The server sends headers and then stalls, so the check never finishes.
    m_server.Push({.body = UpdateAnswer("99.9", "https://askwell.example/get"), .stallAfterHeaders = true});
    form.show();

    form.TimerCheckerTimer();
    ASSERT_TRUE(m_server.WaitForRequests(1, 30s));
    // Ticks while the request hangs must neither start another check nor show anything.
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(10);
        form.TimerCheckerTimer();
    }
    // Unfinished: nothing shows.
    EXPECT_FALSE(ItemEnabledWhenShown());
    EXPECT_EQ(Popup(), nullptr);

    // Returns although the service never answers (CTest's time-out would catch a hang), silently.
    form.close();
    // Destroying the window with the request still pending must return and show no dialog.
    m_window.reset();
    EXPECT_TRUE(m_dialogs.Calls().empty());
}

// The popup on its own, with the opener recorded and the timing a test wants.
class NewVerTest : public ::testing::Test {
protected:
    // The popup has no parent, so the fixture deletes it; if it already deleted itself, QPointer
    // has turned null.
    ~NewVerTest() override { delete m_popup.data(); }

    TNewVer& Create(const std::string& downloadAddress = "https://askwell.example/get",
                    NewVerTiming timing = {}) {
        // The opener callback records each address instead of handing it to the desktop.
        m_popup = new TNewVer(
            nullptr, "Askwell", "5.4", downloadAddress, [this](const QUrl& url) { m_opened.push_back(url); },
            timing);
        return *m_popup;
    }

    // Shown at once, and with timers too slow to interfere with a test that drives them itself.
    TNewVer& CreateShown(const std::string& downloadAddress = "https://askwell.example/get") {
        // Stalled timing plus the show timer fired by hand: visible at once, and the hover and
        // close timers tick only when a test calls them.
        TNewVer& popup = Create(downloadAddress, Stalled());
        popup.TimerShowTimer();
        return popup;
    }

    static NewVerTiming Stalled() {
        return {.showDelayMs = kFarOffMs,
                .animationMs = 0,
                .hoverIntervalMs = kFarOffMs,
                .closeIntervalMs = kFarOffMs};
    }

    // Closed popups delete themselves once the event loop gets to it.
    bool Gone() {
        // Delivers pending deferred deletes, so a popup that closed itself has nulled m_popup by
        // the time this returns.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return m_popup.isNull();
    }

    static void SendMouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButton button) {
        // Held buttons are none on release and the given button otherwise; a move event carries
        // NoButton as its own button.
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, local, widget->mapToGlobal(local),
                          type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }

    QPointer<TNewVer> m_popup;
    std::vector<QUrl> m_opened;
};

TEST_F(NewVerTest, ShowsItsTextsInTheTopRightCornerOfThePrimaryScreenShortlyAfterCreation) {
    TNewVer& popup = Create();
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(popup.LabelTitle->text(), "UPDATE AVAILABLE");
    EXPECT_EQ(popup.LabelLink->text(), "Click to download Askwell 5.4");
    EXPECT_TRUE(popup.LabelTitle->font().bold());
    EXPECT_TRUE(popup.LabelLink->font().underline());
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::FramelessWindowHint));

    ASSERT_TRUE(QTest::qWaitFor([&] { return popup.isVisible(); }, 10000));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // 320×68 placed 5 px from the right and top; right() + 1 is the screen's exclusive right edge.
    EXPECT_EQ(popup.geometry(), QRect(screen.right() + 1 - 320 - 5, screen.top() + 5, 320, 68));
    // Revealed whole once the grow has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup.mask().isEmpty(); }, 10000));
}

TEST_F(NewVerTest, PositionFollowsThePrimaryScreenWhereverItLies) {
    struct Case {
        QRect screen;
        QPoint expected;
    };
    // Worked: 0 + 1920 − 320 − 5 = 1595 and 0 + 5 = 5; for the screen left of the origin, −1280 +
    // 1280 − 325 = −325 and 200 + 5 = 205.
    const Case cases[] = {
        {QRect(0, 0, 1920, 1080), QPoint(1595, 5)},
        {QRect(-1280, 200, 1280, 1024), QPoint(-325, 205)},
        {QRect(1920, 0, 2560, 1440), QPoint(4155, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen.x());
        EXPECT_EQ(TNewVer::PopupPosition(c.screen, QSize(320, 68)), c.expected);
    }
}

TEST_F(NewVerTest, TextsGoThroughTheLanguage) {
    test::TempDir languages;
    // Each line maps a text in braces to its translation; the link label adds product and version
    // after the translated prefix.
    WriteFileAtomic(languages / "Testlang.txt",
                    "{UPDATE AVAILABLE}NEUE VERSION\r\n{Click to download}Herunterladen:\r\n");
    LanguageState language({languages.Path()}, 0);
    language.LoadLanguage("Testlang.txt");
    ASSERT_TRUE(language.IsLoaded());
    SetActiveLanguage(&language);
    TNewVer& popup = Create();
    // Cleared right after construction, so the texts were fixed while the popup was built.
    SetActiveLanguage(nullptr);
    EXPECT_EQ(popup.LabelTitle->text(), "NEUE VERSION");
    EXPECT_EQ(popup.LabelLink->text(), "Herunterladen: Askwell 5.4");
}

TEST_F(NewVerTest, ClosesItselfOnTheEleventhTickOfItsTimer) {
    TNewVer& popup = CreateShown();
    // Ten ticks leave it visible with the close timer active; the eleventh hides it, and it
    // deletes itself without opening anything.
    for (int tick = 1; tick <= 10; ++tick)
        popup.TimerCloseTimer();
    EXPECT_TRUE(popup.isVisible());
    EXPECT_TRUE(popup.TimerClose->isActive());
    popup.TimerCloseTimer();
    EXPECT_FALSE(m_popup->isVisible());
    EXPECT_TRUE(Gone());
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(NewVerTest, ItsOwnTimersShowItAndCloseItAfterTheShrinkAlsoUnderThePointer) {
    // Short real intervals with the pointer over the link: the popup must still close and delete
    // itself.
    TNewVer& popup = Create("https://askwell.example/get",
                            {.animationMs = 20, .hoverIntervalMs = 5, .closeIntervalMs = 5});
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup.isVisible(); }, 10000));
    QCursor::setPos(popup.LabelLink->mapToGlobal(popup.LabelLink->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Gone(); }, 20000));
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(NewVerTest, TheLinkOpensTheDownloadAddressOrElseTheHomePageAndCloses) {
    struct Case {
        const char* download;
        std::string expected;
    };
    const Case cases[] = {
        {"https://askwell.example/get/askwell-5.4.deb", "https://askwell.example/get/askwell-5.4.deb"},
        {"", MakerHomePage()},
        // Only web addresses from the answer reach the desktop's opener.
        {"file:///etc/passwd", MakerHomePage()},
    };
    // A new popup per case; one click on the link opens exactly one address and closes the popup.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.download);
        m_opened.clear();
        TNewVer& popup = CreateShown(c.download);
        QTest::mouseClick(popup.LabelLink, Qt::LeftButton);
        ASSERT_EQ(m_opened.size(), 1u);
        EXPECT_EQ(m_opened[0], QUrl(QString::fromStdString(c.expected)));
        EXPECT_TRUE(Gone());
    }
}

TEST_F(NewVerTest, TheCloseButtonClosesWithoutOpeningAnything) {
    TNewVer& popup = CreateShown();
    EXPECT_EQ(popup.ButtonClose->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(popup.ButtonClose, Qt::LeftButton);
    EXPECT_TRUE(Gone());
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(NewVerTest, DraggingByTheWindowButNotByTheLinkOrTheRightButton) {
    TNewVer& popup = CreateShown();
    struct Case {
        QWidget* handle;
        Qt::MouseButton button;
        bool moves;
    };
    const Case cases[] = {
        {popup.LabelTitle, Qt::LeftButton, true}, {popup.Image1, Qt::MiddleButton, true},
        {popup.Panel1, Qt::LeftButton, true},     {popup.PanelClose, Qt::LeftButton, true},
        {popup.LabelLink, Qt::LeftButton, false}, {popup.LabelTitle, Qt::RightButton, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle->objectName().toStdString() + " " + std::to_string(static_cast<int>(c.button)));
        const QPoint start = popup.pos();
        // PanelClose is gripped at a different point from the other handles.
        const QPoint grip = c.handle == popup.PanelClose ? QPoint(10, 40) : QPoint(2, 2);
        SendMouse(c.handle, QEvent::MouseButtonPress, grip, c.button);
        // Each movement is measured from the last one; the window moves under the pointer.
        SendMouse(c.handle, QEvent::MouseMove, grip + QPoint(30, 20), c.button);
        // Worked: the first move shifted the window by (30, 20); this position subtracts that
        // shift and adds (−10, 5), so the total is (20, 25).
        SendMouse(c.handle, QEvent::MouseMove, grip + QPoint(30, 20) - (popup.pos() - start) + QPoint(-10, 5),
                  c.button);
        // Let go away from where it was pressed, so the link's press does not become a click.
        SendMouse(c.handle, QEvent::MouseButtonRelease, grip + QPoint(400, 400), c.button);
        EXPECT_EQ(popup.pos() - start, c.moves ? QPoint(20, 25) : QPoint(0, 0));
        // Released: further movement leaves the window where it is.
        const QPoint settled = popup.pos();
        SendMouse(c.handle, QEvent::MouseMove, grip + QPoint(50, 50), Qt::NoButton);
        EXPECT_EQ(popup.pos(), settled);
    }
    EXPECT_TRUE(m_opened.empty());
}

TEST_F(NewVerTest, TheLinkTakesTheHighlightColourWhileThePointerIsOverIt) {
    TNewVer& popup = CreateShown();
    // The two colours must differ, or the hover change could not be told apart.
    const QColor highlight = popup.palette().color(QPalette::Highlight);
    const QColor text = popup.palette().color(QPalette::WindowText);
    ASSERT_NE(highlight, text);

    QCursor::setPos(popup.LabelLink->mapToGlobal(popup.LabelLink->rect().center()));
    // Ticked by hand after each pointer move: over the link its text takes Highlight, over the
    // image it returns to WindowText.
    popup.TimerHoverTimer();
    EXPECT_EQ(popup.LabelLink->palette().color(QPalette::WindowText), highlight);
    QCursor::setPos(popup.Image1->mapToGlobal(popup.Image1->rect().center()));
    popup.TimerHoverTimer();
    EXPECT_EQ(popup.LabelLink->palette().color(QPalette::WindowText), text);
}

} // namespace
} // namespace askwell
