#pragma once

#include "platform/worker_call.h"
#include "services/check.h"

#include <atomic>
#include <functional>

namespace askwell {

// The background update check: runs CheckNow once on a thread of its own (a WorkerCall), started at
// construction. The thread touches nothing but its own results, and publishes Finished after them
// (release), so a caller that has seen Finished() (acquire) may read Results() without a lock.
// `onFinished` runs on the checker's thread right after that: it tells the owner (posts to its
// event loop) instead of the owner asking again and again.
class TChecker {
public:
    explicit TChecker(UpdateCheckEnvironment environment, std::function<void()> onFinished = {});
    // Cancels a request still in flight and waits for the thread, which then ends at once: closing
    // the window never waits for the network.
    ~TChecker();
    TChecker(const TChecker&) = delete;
    TChecker& operator=(const TChecker&) = delete;

    bool Finished() const { return m_finished.load(std::memory_order_acquire); }
    // Only once Finished() has returned true; throws askwell::Error before.
    const UpdateCheckResults& Results() const;

private:
    void Execute(const std::atomic<bool>& cancel);

    UpdateCheckEnvironment m_environment;
    UpdateCheckResults m_results;
    std::atomic<bool> m_finished{false};
    WorkerCall m_thread; // last: starts once everything it reads exists
};

} // namespace askwell
