// The thread contract of a request the window waits for. These tests also run under
// ThreadSanitizer: the window's request runner is this class plus its Qt event loop.
#include "platform/worker_call.h"

#include "platform/error.h"
#include "platform/http_client.h"
#include "support/fake_server.h"
#include "support/waker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace askwell {
namespace {

using namespace std::chrono_literals;

using test::Waker;

TEST(WorkerCall, OutcomeIsTheCallersAfterJoin) {
    Waker waker;
    std::vector<std::string> answer; // written by the worker, read here without a lock
    WorkerCall call(
        [&](const std::atomic<bool>&) {
            for (int i = 0; i < 1000; ++i)
                answer.push_back(std::to_string(i));
        },
        waker.Notify());
    ASSERT_TRUE(waker.Wait());
    EXPECT_TRUE(call.Done());
    call.Join();
    ASSERT_EQ(answer.size(), 1000u);
    EXPECT_EQ(answer.back(), "999");
    EXPECT_FALSE(call.CancelRequested());
}

TEST(WorkerCall, ExceptionIsRethrownByJoin) {
    Waker waker;
    WorkerCall call([](const std::atomic<bool>&) { throw Error("attachment cannot be read"); },
                    waker.Notify());
    ASSERT_TRUE(waker.Wait());
    EXPECT_THROW(call.Join(), Error);
}

// Esc, Stop and closing the window cancel from the window's thread while the worker sits in libcurl.
TEST(WorkerCall, CancelStopsARequestWaitingForItsAnswer) {
    test::FakeServer server;
    server.Push({.body = "{\"never\":1}", .stallAfterHeaders = true});
    Waker waker;
    HttpResponse response;
    WorkerCall call(
        [&](const std::atomic<bool>& cancel) {
            HttpClient client(5000, 600000); // only the cancel can end it within Wait's bound
            client.SetCancelFlag(&cancel);
            response = client.Get(server.Origin() + "/slow", {});
        },
        waker.Notify());
    ASSERT_TRUE(server.WaitForRequests(1, 10s));
    call.Cancel();
    ASSERT_TRUE(waker.Wait());
    call.Join();
    EXPECT_TRUE(call.CancelRequested());
    EXPECT_TRUE(response.Failed());
}

TEST(WorkerCall, DestroyingARunningCallCancelsAndWaitsForIt) {
    std::atomic<bool> sawCancel{false};
    {
        WorkerCall call(
            [&](const std::atomic<bool>& cancel) {
                while (!cancel)
                    std::this_thread::sleep_for(1ms);
                sawCancel = true;
            },
            nullptr);
    }
    EXPECT_TRUE(sawCancel);
}

} // namespace
} // namespace askwell
