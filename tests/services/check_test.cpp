/*
 * Tests the update check: the line-tag reader, the hex scrambling used for stored addresses, the
 * popup and link decisions, and CheckNow run against a fake service with a temporary store file.
 * CheckNowTest gives each test a temp directory and a TLS server whose replies form a queue, so a
 * case must push exactly the reply its request will consume. The Scenarios table describes each
 * case by the store before the start, the expected results and the store afterwards. Its defaults
 * are a plain successful first check. The other tests cover the form body, a failing machine
 * identifier, an unreadable store, refusing plain or untrusted servers, and ShowUpdate written
 * back through the returned store.
 */
#include "services/check.h"

#include "platform/file_util.h"
#include "platform/ini_file.h"
#include "platform/text_util.h"
#include "services/post_form.h"
#include "update_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace askwell {
namespace {

using test::FakeReply;
using test::FakeServer;
using test::TempDir;
using test::UpdateAnswer;

// A value is read only when the whole line is exactly an opening mark, the value and the closing
// mark. The tag is lower-cased but the line is not. Any extra character before or after, including
// a trailing CR, rejects the line, and so do mismatched or missing marks. An empty value gives
// empty. In the last case each mark alone is as long as the line, so the two marks must not be
// allowed to overlap.
TEST(ReadTagValueTest, Cases) {
    struct Case {
        const char* line;
        const char* tag;
        const char* expected;
    };
    const Case cases[] = {
        {"<version>5.4</version>", "version", "5.4"},
        {"<version>5.4</version>", "VERSION", "5.4"}, // the tag is lower-cased, the line is not
        {"<VERSION>5.4</VERSION>", "version", ""},
        {"<url>https://a.example/x?y=1&z=<2></url>", "url", "https://a.example/x?y=1&z=<2>"},
        {"<version></version>", "version", ""},
        {" <version>5.4</version>", "version", ""},
        {"<version>5.4</version> ", "version", ""},
        {"<version>5.4</version>\r", "version", ""},
        {"<version>5.4", "version", ""},
        {"5.4</version>", "version", ""},
        {"<version>5.4</url>", "version", ""},
        {"", "version", ""},
        {"<>x</>", "", ""},
        // Marks that would overlap in a line shorter than both together.
        {"<x></x>", "x></x", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " / " + c.tag);
        EXPECT_EQ(ReadTagValue(c.line, c.tag), c.expected);
    }
}

// Each byte becomes two uppercase hex digits, and unscrambling also accepts lowercase digits.
// Multibyte UTF-8, the empty text and a 300-byte text must all come back unchanged.
TEST(ScrambleTest, RoundTripsAnyText) {
    const std::string texts[] = {"", "h", "https://askwell.example/download/askwell-5.4.tar.gz",
                                 "https://b\xC3\xBC"
                                 "cher.example/\xE2\x82\xAC?x=1",
                                 std::string(300, 'a')};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::string digits = ScrambleText(text);
        ASSERT_EQ(digits.size(), text.size() * 2);
        EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_EQ(UnscrambleText(digits), text);
        EXPECT_EQ(UnscrambleText(AsciiLower(digits)), text);
    }
    // Scrambled, not just hex: the same letter comes out differently along the way.
    EXPECT_NE(ScrambleText("aaaa").substr(0, 2), ScrambleText("aaaa").substr(2, 2));
    // Stores written by earlier versions must stay readable: the constants never change.
    EXPECT_EQ(ScrambleText("https://a"), "234A8C5CA9261224C3");
}

// An odd length, any non-hex character, or bytes that are not valid UTF-8 once unscrambled make
// UnscrambleText return an empty string rather than partial text.
TEST(ScrambleTest, BadDigitsGiveEmpty) {
    const std::string good = ScrambleText("https://askwell.example/");
    const std::string cases[] = {
        "0", // half a pair
        good.substr(0, good.size() - 1),
        "0G",
        "G0",
        " " + good.substr(1),
        good.substr(0, 4) + "-" + good.substr(5),
        ScrambleText("\xFF\xFE"), // pairs of digits, but not UTF-8 once unscrambled
    };
    for (const std::string& digits : cases) {
        SCOPED_TRACE(digits);
        EXPECT_EQ(UnscrambleText(digits), "");
    }
}

TEST(PopupDecisionTest, Cases) {
    struct Case {
        const char* offered;
        int showUpdate;
        int requestCount;
        bool expected;
    };
    const Case cases[] = {
        {"5.4", 1, 1, true},
        {"5.4", 1, 3, true},
        {"5.4", 1, 4, false}, // the fourth request of
                              // the day
        {"5.2", 1, 1, true},  // older than the running 5.3: offered as well
        {"5.3", 1, 1, false}, // the running version
        {"5.3.1", 1, 1, true},
        {"5.4 beta", 1, 1, false},
        {"v5.4", 1, 1, false},
        {"", 1, 1, false},
        {".", 1, 1, false},
        {"99999.99999", 1, 1, false}, // beyond 32 bits
        {"5.4", 0, 1, false},
        {"5.4", 2, 1, false}, // only 1 means wanted
        {"5.4", 1, 0, false}, // no request was sent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.offered) + " show " + std::to_string(c.showUpdate) + " count " +
                     std::to_string(c.requestCount));
        EXPECT_EQ(PopupWanted(c.offered, "5.3", c.showUpdate, c.requestCount), c.expected);
    }
}

TEST(PopupDecisionTest, LinkOpensOnlyWebAddresses) {
    EXPECT_EQ(PopupLinkAddress("https://askwell.example/get"), "https://askwell.example/get");
    EXPECT_EQ(PopupLinkAddress("HTTP://askwell.example/get"), "HTTP://askwell.example/get");
    for (const char* address : {"", "file:///etc/passwd", "javascript:alert(1)", "askwell.example/get"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(PopupLinkAddress(address), MakerHomePage());
    }
    EXPECT_TRUE(StartsWith(MakerHomePage(), "https://"));
}

// ---- CheckNow against a fake update service ----

constexpr const char* kOldUrl = "https://askwell.example/download/askwell-5.3.tar.gz";
// kOldUrl is what earlier starts stored and kNewUrl is what the service offers, so the stored
// CurrentURL shows whether an answer was kept.
constexpr const char* kNewUrl = "https://askwell.example/download/askwell-5.4.tar.gz";

// Fixture owning a temporary directory and a TLS fake server. The store path is built under that
// directory, so tests can write the store before CheckNow and read it back afterwards.
class CheckNowTest : public ::testing::Test {
protected:
    std::filesystem::path StoreFile() const { return UpdateStoreFile("ORVANTE", "Askwell", m_dir.Path()); }

    // The store of earlier starts: one key=value per element.
    void WriteStore(const std::vector<std::string>& lines) const {
        std::filesystem::create_directories(StoreFile().parent_path());
        // The store is written with a Settings section header and CR LF line ends.
        std::string text = "[Settings]\r\n";
        for (const std::string& line : lines)
            text += line + "\r\n";
        WriteFileAtomic(StoreFile(), text);
    }

    IniFile ReadStore() const {
        IniFile store(StoreFile());
        store.Load();
        return store;
    }

    // The default <absent> differs from every value a case expects, including the empty string, so
    // a key that was never written cannot pass as empty.
    std::string Stored(const IniFile& store, std::string_view key) const {
        return store.ReadString(kUpdateSection, key, "<absent>");
    }

    TempDir m_dir;
    // TLS mode is what CheckNow must use; NeverFallsBackToPlainHttp adds a separate plain server
    // to show that no request goes there.
    FakeServer m_server{FakeServer::Mode::Tls};
};

TEST_F(CheckNowTest, Scenarios) {
    // The address from earlier starts is stored scrambled, as CheckNow itself stores it.
    const std::string oldStore = "CurrentURL=" + ScrambleText(kOldUrl);
    // The defaults describe a first check of the day that is sent and used, offers 5.4 with a
    // popup, and stores the new values. Each case overrides only what differs.
    struct Case {
        const char* label;
        std::vector<std::string> store; // before the start; empty: no store yet
        FakeReply reply;
        std::string today = test::kToday;
        // Expected results
        bool sent = true;
        int requestCount = 1;
        int startCount = 1;
        bool answerUsed = true;
        bool popup = true;
        std::string offered = "5.4";
        std::string address = kNewUrl;
        // Expected store afterwards
        std::string storedDate = test::kToday;
        std::string storedCount = "1";
        std::string currentVersion = "5.4";
        std::string currentUrl = kNewUrl;
    };
    // A previous start of the same 5.3 build with two starts and the old answer kept, so a start
    // on this store makes the start count 3.
    const std::vector<std::string> earlier = {"InstalledVersion=5.3", "HowMany=2", "CurrentVersion=5.3",
                                              oldStore};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> lines = earlier;
        lines.insert(lines.end(), extra.begin(), extra.end());
        return lines;
    };
    const FakeReply newVersion{.body = UpdateAnswer("5.4", kNewUrl),
                               .contentType = "text/html; charset=UTF-8"};
    auto answer = [&](std::string body) {
        FakeReply reply = newVersion;
        reply.body = std::move(body);
        return reply;
    };
    // What an ignored answer leaves: the old values, the day's count advanced.
    auto ignored = [&](Case c) {
        // The request is still sent and counted, so requestCount, startCount and the stored date
        // and count keep what the case gives.
        c.answerUsed = false;
        c.popup = false;
        c.offered = "";
        c.address = kOldUrl;
        c.currentVersion = "5.3";
        c.currentUrl = kOldUrl;
        return c;
    };
    // The day count starts again when the stored date differs from today as text, so a changed
    // date format counts as a new day. An unreadable or negative count reads as 0. At most five
    // requests are sent a day, with a popup only up to the third. The start count restarts at 1
    // when InstalledVersion differs from the running version. Any offered version and URL are
    // stored even without a popup.
    const Case cases[] = {
        {.label = "first start ever", .store = {}, .reply = newVersion},
        {.label = "later start on a new day",
         .store = with({"LastUpdateCheck=2024-04-30", "LastUpdateCheckCount=5"}),
         .reply = newVersion,
         .startCount = 3},
        {.label = "ShowUpdate 0 sends nothing",
         .store = with({"ShowUpdate=0", "LastUpdateCheck=2024-04-30", "LastUpdateCheckCount=2"}),
         .reply = newVersion,
         .sent = false,
         .requestCount = 0,
         .startCount = 3,
         .answerUsed = false,
         .popup = false,
         .offered = "",
         .address = kOldUrl,
         .storedDate = "2024-04-30",
         .storedCount = "2",
         .currentVersion = "5.3",
         .currentUrl = kOldUrl},
        {.label = "third request of the day still offers the popup",
         .store = with({"LastUpdateCheck=2024-05-01", "LastUpdateCheckCount=2"}),
         .reply = newVersion,
         .requestCount = 3,
         .startCount = 3,
         .storedCount = "3"},
        {.label = "fourth request of the day: sent, no popup",
         .store = with({"LastUpdateCheck=2024-05-01", "LastUpdateCheckCount=3"}),
         .reply = newVersion,
         .requestCount = 4,
         .startCount = 3,
         .popup = false,
         .storedCount = "4"},
        {.label = "fifth request of the day",
         .store = with({"LastUpdateCheck=2024-05-01", "LastUpdateCheckCount=4"}),
         .reply = newVersion,
         .requestCount = 5,
         .startCount = 3,
         .popup = false,
         .storedCount = "5"},
        {.label = "sixth request of the day is not sent",
         .store = with({"LastUpdateCheck=2024-05-01", "LastUpdateCheckCount=5"}),
         .reply = newVersion,
         .sent = false,
         .requestCount = 0,
         .startCount = 3,
         .answerUsed = false,
         .popup = false,
         .offered = "",
         .address = kOldUrl,
         .storedCount = "5",
         .currentVersion = "5.3",
         .currentUrl = kOldUrl},
        {.label = "date format changed since the last start",
         .store = with({"LastUpdateCheck=2024-05-01", "LastUpdateCheckCount=5"}),
         .reply = newVersion,
         .today = "01/05/2024",
         .startCount = 3,
         .storedDate = "01/05/2024"},
        {.label = "unreadable count counts as 0",
         .store = with({"LastUpdateCheck=2024-05-01", "LastUpdateCheckCount=many"}),
         .reply = newVersion,
         .startCount = 3},
        {.label = "negative count counts as 0",
         .store = with({"LastUpdateCheck=2024-05-01", "LastUpdateCheckCount=-100"}),
         .reply = newVersion,
         .startCount = 3},
        {.label = "older version offered",
         .store = {},
         .reply = answer(UpdateAnswer("5.2", kNewUrl)),
         .offered = "5.2",
         .currentVersion = "5.2"},
        {.label = "running version offered",
         .store = {},
         .reply = answer(UpdateAnswer("5.3", kNewUrl)),
         .popup = false,
         .offered = "5.3",
         .currentVersion = "5.3"},
        {.label = "version with letters: stored, no popup",
         .store = {},
         .reply = answer(UpdateAnswer("5.4 beta", kNewUrl)),
         .popup = false,
         .offered = "5.4 beta",
         .currentVersion = "5.4 beta"},
        {.label = "empty version: stored, no popup",
         .store = {},
         .reply = answer(UpdateAnswer("", kNewUrl)),
         .popup = false,
         .offered = "",
         .currentVersion = ""},
        {.label = "empty url: stored empty, popup",
         .store = with({}),
         .reply = answer(UpdateAnswer("5.4", "")),
         .startCount = 3,
         .address = "",
         .currentUrl = ""},
        {.label = "status 0 is valid too", .store = {}, .reply = answer(UpdateAnswer("5.4", kNewUrl, "0"))},
        {.label = "CR LF line ends",
         .store = {},
         .reply = answer(ReplaceAll(UpdateAnswer("5.4", kNewUrl), "\n", "\r\n"))},
        {.label = "version change restarts the start count",
         .store = {"InstalledVersion=5.2", "HowMany=7", "CurrentVersion=5.3", oldStore},
         .reply = newVersion},
        {.label = "same version counts the starts on",
         .store = {"InstalledVersion=5.3", "HowMany=7"},
         .reply = newVersion,
         .startCount = 8},
        {.label = "negative start count counts as 0",
         .store = {"InstalledVersion=5.3", "HowMany=-4"},
         .reply = newVersion},
        ignored({.label = "three-line answer is ignored",
                 .store = with({}),
                 .reply = answer("<version>5.4</version>\n<url>" + std::string(kNewUrl) +
                                 "</url>\n<notes>x</notes>\n"),
                 .startCount = 3}),
        ignored({.label = "ERROR answer is ignored",
                 .store = with({}),
                 .reply = answer("ERROR" + UpdateAnswer("5.4", kNewUrl)),
                 .startCount = 3}),
        ignored({.label = "status other than 0 or 1 is ignored",
                 .store = with({}),
                 .reply = answer(UpdateAnswer("5.4", kNewUrl, "2")),
                 .startCount = 3}),
        ignored({.label = "status line with blanks is ignored",
                 .store = with({}),
                 .reply = answer(ReplaceAll(UpdateAnswer("5.4", kNewUrl), "<result>", " <result>")),
                 .startCount = 3}),
        ignored(
            {.label = "empty answer is ignored", .store = with({}), .reply = answer(""), .startCount = 3}),
        ignored({.label = "error status is ignored",
                 .store = with({}),
                 .reply = {.status = 500, .body = "Internal Server Error", .contentType = "text/plain"},
                 .startCount = 3}),
        ignored({.label = "cut connection: counted, ignored",
                 .store = with({}),
                 .reply = {.cutBeforeHeaders = true},
                 .startCount = 3}),
    };
    // Each case deletes the application folder so no store carries over, but the server is shared,
    // so the request count is compared as a difference.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove_all(m_dir.Path() / "ORVANTE");
        if (!c.store.empty())
            WriteStore(c.store);
        if (c.sent) // the script is a queue: an unsent case must not leave its reply to the next
            m_server.Push(c.reply);
        const size_t before = m_server.RequestCount();
        UpdateCheckEnvironment env = test::TestEnvironment(m_server, m_dir);
        // Today comes from the environment, so the day comparison does not depend on the clock.
        env.today = c.today;

        const UpdateCheckResults results = CheckNow(env);

        EXPECT_EQ(m_server.RequestCount() - before, c.sent ? 1u : 0u);
        EXPECT_EQ(results.requestCount, c.requestCount);
        EXPECT_EQ(results.startCount, c.startCount);
        EXPECT_EQ(results.answerUsed, c.answerUsed);
        EXPECT_EQ(results.popupWanted, c.popup);
        EXPECT_EQ(results.offeredVersion, c.offered);
        EXPECT_EQ(results.downloadAddress, c.address);
        // A store must be returned in every case, even when nothing was sent or the answer was
        // ignored.
        ASSERT_NE(results.store, nullptr);

        const IniFile store = ReadStore();
        // InstalledVersion is always rewritten to the running 5.3, also on a first start or after
        // a version change.
        EXPECT_EQ(Stored(store, kKeyInstalledVersion), "5.3");
        EXPECT_EQ(Stored(store, kKeyHowMany), std::to_string(c.startCount));
        EXPECT_EQ(Stored(store, kKeyLastUpdateCheck), c.storedDate);
        EXPECT_EQ(Stored(store, kKeyLastUpdateCheckCount), c.storedCount);
        EXPECT_EQ(Stored(store, kKeyCurrentVersion), c.currentVersion);
        // CurrentURL is kept scrambled, so it is unscrambled before being compared.
        EXPECT_EQ(UnscrambleText(Stored(store, kKeyCurrentURL)), c.currentUrl);
    }
}

// The fields are sent in a fixed order and URL-encoded, with %20 for spaces. howmany is the start
// count after this start: 41 stored plus one gives 42. The name, version, system, locale and guid
// come from the test environment.
TEST_F(CheckNowTest, SendsTheFieldsInOrderAsAForm) {
    m_server.Push({.body = UpdateAnswer("5.4", kNewUrl), .contentType = "text/html; charset=UTF-8"});
    WriteStore({"InstalledVersion=5.3", "HowMany=41"});
    const UpdateCheckResults results = CheckNow(test::TestEnvironment(m_server, m_dir));
    ASSERT_TRUE(results.answerUsed);

    const test::RecordedRequest request = m_server.LastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/php/check2.php");
    EXPECT_EQ(request.Header("Connection"), "close");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(request.body,
              "cmd=check&appname=ORVANTE%20-%20Askwell&version=5.3"
              "&os=Debian%20GNU%2FLinux%2012%20%28bookworm%29%20%28Linux%206.1.0-18-amd64%2C%20x86_64%29"
              "&local=en-US&guid=fa4a0304-244a-4d77-b8f1-a3e73f48054d&howmany=42");
}

// If reading the machine identifier throws, the request is still sent and counted with an empty
// guid, but the answer is not used and no CurrentVersion is stored.
TEST_F(CheckNowTest, FailedMachineIdentifierSendsEmptyGuidAndIgnoresTheAnswer) {
    m_server.Push({.body = UpdateAnswer("5.4", kNewUrl)});
    UpdateCheckEnvironment env = test::TestEnvironment(m_server, m_dir);
    env.readMachineGuid = []() -> std::string { throw std::runtime_error("unreadable"); };

    const UpdateCheckResults results = CheckNow(env);

    EXPECT_NE(m_server.LastRequest().body.find("&guid=&howmany=1"), std::string::npos);
    EXPECT_EQ(results.requestCount, 1);
    EXPECT_FALSE(results.answerUsed);
    EXPECT_FALSE(results.popupWanted);
    EXPECT_EQ(Stored(ReadStore(), kKeyCurrentVersion), "<absent>");
}

// A store that is not UTF-8 is copied byte for byte to its name plus .bak and replaced. The nine
// stored starts are not carried over, so both counts begin at 1, and the answer of that run is not
// used.
TEST_F(CheckNowTest, UnreadableStoreIsKeptAsideAndTheAnswerIgnored) {
    std::filesystem::create_directories(StoreFile().parent_path());
    const std::string legacy = "[Settings]\r\nHowMany=9\r\nCurrentVersion=5\xE9\r\n"; // not UTF-8
    WriteFileAtomic(StoreFile(), legacy);
    m_server.Push({.body = UpdateAnswer("5.4", kNewUrl)});

    const UpdateCheckResults results = CheckNow(test::TestEnvironment(m_server, m_dir));

    EXPECT_EQ(ReadFileBytes(std::filesystem::path(StoreFile()).concat(".bak")), legacy);
    EXPECT_EQ(m_server.RequestCount(), 1u);
    EXPECT_EQ(results.startCount, 1);
    EXPECT_FALSE(results.answerUsed);
    const IniFile store = ReadStore();
    EXPECT_EQ(Stored(store, kKeyHowMany), "1");
    EXPECT_EQ(Stored(store, kKeyLastUpdateCheckCount), "1");
}

// Neither a plain-HTTP origin nor an https port with nothing listening leads to a plain request:
// the plain server receives nothing and the old address stays. Clearing caFile leaves the TLS
// server's certificate untrusted. All three attempts are still counted, which gives a stored count
// of 3.
TEST_F(CheckNowTest, NeverFallsBackToPlainHttp) {
    FakeServer plain(FakeServer::Mode::Plain);
    plain.Push({.body = UpdateAnswer("5.4", "http://attacker.example/evil")});
    WriteStore({"CurrentURL=" + ScrambleText(kOldUrl)});
    UpdateCheckEnvironment env = test::TestEnvironment(m_server, m_dir);

    for (const std::string& origin :
         {plain.Origin(), "https://127.0.0.1:" + std::to_string(test::UnusedPort())}) {
        SCOPED_TRACE(origin);
        env.serviceOrigin = origin;
        const UpdateCheckResults results = CheckNow(env);
        EXPECT_FALSE(results.answerUsed);
        EXPECT_EQ(results.downloadAddress, kOldUrl);
    }
    EXPECT_EQ(plain.RequestCount(), 0u);
    // An answer signed by no trusted certificate is no answer either.
    env.serviceOrigin = m_server.Origin();
    env.caFile.clear();
    m_server.Push({.body = UpdateAnswer("5.4", kNewUrl)});
    EXPECT_FALSE(CheckNow(env).answerUsed);
    EXPECT_EQ(Stored(ReadStore(), kKeyLastUpdateCheckCount), "3");
}

// StoreShowUpdate writes through the store returned by the previous check. With ShowUpdate 0 the
// next check sends nothing and reports requestCount 0. Turning it back on lets the second request
// of the day go out.
TEST_F(CheckNowTest, ShowUpdateWrittenThroughTheStoreHoldsOnTheNextStart) {
    m_server.Push({.body = UpdateAnswer("5.4", kNewUrl)});
    const UpdateCheckEnvironment env = test::TestEnvironment(m_server, m_dir);
    const UpdateCheckResults first = CheckNow(env);
    ASSERT_EQ(first.showUpdate, 1);
    StoreShowUpdate(*first.store, false);

    const UpdateCheckResults second = CheckNow(env);
    EXPECT_EQ(second.showUpdate, 0);
    EXPECT_EQ(second.requestCount, 0);
    EXPECT_EQ(m_server.RequestCount(), 1u);

    StoreShowUpdate(*second.store, true);
    EXPECT_EQ(CheckNow(env).requestCount, 2);
}

} // namespace
} // namespace askwell
