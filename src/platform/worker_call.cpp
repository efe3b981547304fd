/*
 * Starts the worker thread at construction: it runs the function with the cancel flag, keeps any
 * exception it throws, marks the call done, then calls onDone. Join waits and rethrows; the
 * destructor cancels and waits.
 */
#include "worker_call.h"

#include <utility>

namespace askwell {

WorkerCall::WorkerCall(std::function<void(const std::atomic<bool>&)> work, std::function<void()> onDone) {
    m_worker = std::thread([this, work = std::move(work), onDone = std::move(onDone)] {
        try {
            work(m_cancel);
        } catch (...) {
            m_error = std::current_exception();
        }
        m_done = true; // publishes m_error and whatever the function wrote
        if (onDone)
            onDone();
    });
}

WorkerCall::~WorkerCall() {
    if (m_worker.joinable()) {
        m_cancel = true;
        m_worker.join();
    }
}

void WorkerCall::Join() {
    if (m_worker.joinable())
        m_worker.join();
    // Clearing the stored exception means a second Join does not rethrow it.
    if (m_error)
        std::rethrow_exception(std::exchange(m_error, nullptr));
}

} // namespace askwell
