// The hand-over of a streamed answer's pieces from the receiving thread to the window's. These tests
// also run under ThreadSanitizer.
#include "platform/piece_inbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace askwell {
namespace {

// The window's side: woken through a queue of its own, it takes what came.
class Owner {
public:
    std::function<void()> Wake() {
        return [this] {
            const std::lock_guard lock(m_mutex);
            ++m_wakes;
            m_changed.notify_all();
        };
    }
    // Waits for a wake not yet answered; false after 30 s without one.
    bool WaitForWake() {
        std::unique_lock lock(m_mutex);
        const bool woken =
            m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_wakes > m_taken; });
        m_taken = m_wakes;
        return woken;
    }
    int Wakes() {
        const std::lock_guard lock(m_mutex);
        return m_wakes;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_wakes = 0;
    int m_taken = 0;
};

TEST(PieceInbox, EveryPieceArrivesOnceInOrderWithOneWakePerTake) {
    Owner owner;
    PieceInbox inbox(owner.Wake());
    constexpr int kPieces = 20000;
    std::string sent;
    for (int i = 0; i < kPieces; ++i)
        sent += std::to_string(i) + ",";
    std::thread sender([&inbox] {
        for (int i = 0; i < kPieces; ++i)
            inbox.Put(std::to_string(i) + ",");
    });
    std::string received;
    int takes = 0;
    while (received.size() < sent.size() && owner.WaitForWake()) {
        received += inbox.Take();
        ++takes;
    }
    sender.join();
    received += inbox.Take();
    EXPECT_EQ(received, sent);
    // A burst wakes once: never more wakes than takes (each re-arms at most one).
    EXPECT_LE(owner.Wakes(), takes + 1);
    EXPECT_GE(inbox.FirstPieceSeconds(), 0.0);
}

TEST(PieceInbox, AClosedInboxWakesNobodyAndStillTakesPieces) {
    Owner owner;
    PieceInbox inbox(owner.Wake());
    EXPECT_LT(inbox.FirstPieceSeconds(), 0.0);
    inbox.Put("a");
    EXPECT_EQ(owner.Wakes(), 1);
    inbox.Put("b"); // rides along
    EXPECT_EQ(owner.Wakes(), 1);
    EXPECT_EQ(inbox.Take(), "ab");
    inbox.Close();
    std::thread late([&inbox] { inbox.Put("c"); });
    late.join();
    EXPECT_EQ(owner.Wakes(), 1);
    EXPECT_EQ(inbox.Take(), "c");
}

} // namespace
} // namespace askwell
