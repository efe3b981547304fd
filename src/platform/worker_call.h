#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

namespace askwell {

// One function run on a worker thread: the thread contract of a request the window waits for.
//  - The function receives a cancel flag, which Cancel sets from any thread; it must honour it.
//  - Whatever it returns through captured state, or the exception it throws, belongs to the caller
//    once Join has returned (Join rethrows the exception).
//  - `onDone` runs on the worker after the function has returned and its outcome is published, so
//    it may wake the caller (post to an event loop); it must not touch the outcome itself.
// Destroying a call that still runs cancels it and waits for it.
class WorkerCall {
public:
    WorkerCall(std::function<void(const std::atomic<bool>& cancel)> work, std::function<void()> onDone);
    ~WorkerCall();
    WorkerCall(const WorkerCall&) = delete;
    WorkerCall& operator=(const WorkerCall&) = delete;

    void Cancel() { m_cancel = true; }
    bool CancelRequested() const { return m_cancel; }
    // True once the function has returned; the outcome is the caller's after Join.
    bool Done() const { return m_done; }
    void Join();

private:
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_done{false};
    std::exception_ptr m_error;
    std::thread m_worker;
};

} // namespace askwell
