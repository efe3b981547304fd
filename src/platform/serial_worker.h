#pragma once

#include "platform/worker_call.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace askwell {

// Long-lived serial work on a thread of its own (a WorkerCall that waits for jobs): jobs run one at a
// time in the order they were posted. A job reports its own outcome (it posts it back to whoever
// waits for it) and must not throw. Destroying the worker runs every job already posted, then ends
// the thread: nothing handed to it is lost.
class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Callable from any thread.
    void Post(std::function<void()> job);

private:
    void Serve();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_closing = false;
    WorkerCall m_thread; // last: starts once everything it reads exists, and goes first
};

} // namespace askwell
