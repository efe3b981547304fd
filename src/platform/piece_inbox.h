#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace askwell {

// Text handed from the thread that receives it to the thread that shows it. Any thread may Put; the
// owner's thread Takes. The first piece after a Take calls `wake` (which posts to the owner's event
// loop); the pieces that come before the owner takes them ride along, so a burst costs one wake.
// `wake` runs under the inbox's lock: it must only post. After Close, it is never called again.
class PieceInbox {
public:
    explicit PieceInbox(std::function<void()> wake);
    PieceInbox(const PieceInbox&) = delete;
    PieceInbox& operator=(const PieceInbox&) = delete;

    void Put(std::string_view piece);
    // Everything put since the last Take; the next piece wakes the owner again.
    std::string Take();
    void Close();
    // Seconds from the inbox's making to the first piece; negative while none came.
    double FirstPieceSeconds() const;

private:
    using Clock = std::chrono::steady_clock;

    mutable std::mutex m_mutex;
    std::function<void()> m_wake;
    std::string m_pending;
    bool m_wakePosted = false;
    bool m_closed = false;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_first;
    bool m_hasFirst = false;
};

} // namespace askwell
