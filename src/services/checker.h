#pragma once

#include "services/check.h"

#include <atomic>
#include <thread>

namespace askwell {

// The background update check: runs CheckNow once on a thread of its own, started at construction.
// The thread touches nothing but its own results, and publishes Finished after them (release), so
// a caller that has seen Finished() (acquire) may read Results() without a lock.
class TChecker {
public:
    explicit TChecker(UpdateCheckEnvironment environment);
    // Cancels a request still in flight and waits for the thread, which then ends at once: closing
    // the window never waits for the network.
    ~TChecker();
    TChecker(const TChecker&) = delete;
    TChecker& operator=(const TChecker&) = delete;

    bool Finished() const { return m_finished.load(std::memory_order_acquire); }
    // Only once Finished() has returned true; throws askwell::Error before.
    const UpdateCheckResults& Results() const;

private:
    void Execute();

    UpdateCheckEnvironment m_environment;
    UpdateCheckResults m_results;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread; // last: starts once everything it reads exists
};

} // namespace askwell
