#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace askwell::test {

// What an owner's event loop does with a worker's word that it is done: told from the worker's
// thread, waited for on the test's.
class Waker {
public:
    std::function<void()> Notify() {
        return [this] {
            const std::lock_guard lock(m_mutex);
            m_woken = true;
            m_changed.notify_all();
        };
    }
    // False after a minute without the word.
    bool Wait() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_woken; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_woken = false;
};

} // namespace askwell::test
