/*
 * Collects text under one mutex. Put appends the piece and posts at most one wake until the owner
 * calls Take. Take swaps out all pending text and re-arms the wake.
 */
#include "platform/piece_inbox.h"

#include <utility>

namespace askwell {

PieceInbox::PieceInbox(std::function<void()> wake) : m_wake(std::move(wake)) {}

void PieceInbox::Put(std::string_view piece) {
    const std::lock_guard lock(m_mutex);
    if (!m_hasFirst) {
        m_hasFirst = true;
        // The time of the first piece is recorded once, even after Close.
        m_first = Clock::now();
    }
    m_pending.append(piece);
    if (m_wakePosted || m_closed)
        return;
    m_wakePosted = true;
    m_wake();
}

std::string PieceInbox::Take() {
    std::string taken;
    const std::lock_guard lock(m_mutex);
    // The swap leaves m_pending empty for the next pieces.
    taken.swap(m_pending);
    m_wakePosted = false;
    return taken;
}

void PieceInbox::Close() {
    const std::lock_guard lock(m_mutex);
    m_closed = true;
}

double PieceInbox::FirstPieceSeconds() const {
    const std::lock_guard lock(m_mutex);
    if (!m_hasFirst)
        return -1;
    return std::chrono::duration<double>(m_first - m_start).count();
}

} // namespace askwell
