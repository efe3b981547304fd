/*
 * Runs posted jobs one at a time on m_thread. Post queues a job under the mutex and wakes Serve,
 * which takes jobs in posting order. The destructor sets m_closing, so Serve empties the queue
 * before it returns and Join can end.
 */
#include "platform/serial_worker.h"

#include <utility>

namespace askwell {

SerialWorker::SerialWorker() : m_thread([this](const std::atomic<bool>&) { Serve(); }, nullptr) {}

SerialWorker::~SerialWorker() {
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_one();
    m_thread.Join();
}

void SerialWorker::Post(std::function<void()> job) {
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialWorker::Serve() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_closing || !m_jobs.empty(); });
            if (m_jobs.empty())
                return; // closing, and nothing left
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs without the lock held, so Post from this job or another thread does not wait for
        // it.
        job();
    }
}

} // namespace askwell
