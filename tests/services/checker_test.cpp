// Run under ThreadSanitizer as well: the checker writes its results and tells the window, which then
// reads them.
#include "services/checker.h"

#include "platform/error.h"
#include "platform/ini_file.h"
#include "support/waker.h"
#include "update_service.h"

#include <gtest/gtest.h>

#include <chrono>

namespace askwell {
namespace {

using namespace std::chrono_literals;
using test::FakeServer;
using test::TempDir;

TEST(TCheckerTest, RunsTheCheckOnceAndPublishesItsResults) {
    TempDir dir;
    FakeServer server(FakeServer::Mode::Tls);
    server.Push({.body = test::UpdateAnswer("5.4", "https://askwell.example/get")});

    // As the window does: told that the check finished, then reading its results.
    test::Waker told;
    TChecker checker(test::TestEnvironment(server, dir), told.Notify());
    ASSERT_TRUE(told.Wait());
    ASSERT_TRUE(checker.Finished());

    const UpdateCheckResults& results = checker.Results();
    EXPECT_TRUE(results.popupWanted);
    EXPECT_EQ(results.offeredVersion, "5.4");
    EXPECT_EQ(results.downloadAddress, "https://askwell.example/get");
    EXPECT_EQ(results.showUpdate, 1);
    ASSERT_NE(results.store, nullptr);
    // The window writes through the store the checker opened.
    StoreShowUpdate(*results.store, false);
    IniFile store(results.store->Path());
    store.Load();
    EXPECT_EQ(store.ReadInteger(kUpdateSection, kKeyShowUpdate, 1), 0);
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(TCheckerTest, ClosingDuringTheRequestCancelsIt) {
    TempDir dir;
    FakeServer server(FakeServer::Mode::Tls);
    server.Push(
        {.body = test::UpdateAnswer("5.4", "https://askwell.example/get"), .stallAfterHeaders = true});
    UpdateCheckEnvironment env = test::TestEnvironment(server, dir);
    {
        TChecker checker(env);
        ASSERT_TRUE(server.WaitForRequests(1, 30s));
        EXPECT_FALSE(checker.Finished());
        EXPECT_THROW(checker.Results(), Error);
    } // joins: the stalled request is given up rather than waited for

    // The request was counted before it went out, and nothing of the unanswered one was stored.
    IniFile store(env.storeFile);
    store.Load();
    EXPECT_EQ(store.ReadInteger(kUpdateSection, kKeyLastUpdateCheckCount, 0), 1);
    EXPECT_FALSE(store.ValueExists(kUpdateSection, kKeyCurrentVersion));
}

} // namespace
} // namespace askwell
