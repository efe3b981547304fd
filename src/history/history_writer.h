#pragma once

#include "history/history_types.h"
#include "platform/serial_worker.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace askwell {

class HistoryStore;

// What one of the writer's jobs came to. Every text is for the user as it stands.
struct HistoryWriteReply {
    bool deleted = false; // the reply of a delete, not of a Record
    bool changed = false; // the store holds something new (or less)
    // A damaged file was kept aside and a new one begun: on opening, or while recording.
    std::string openNotice;
    std::string notice;
    std::string openError;
    std::string error; // the exchange or the delete did not happen
};

// Keeps exchanges and deletes conversations on a thread of its own, through a connection of its
// own, in the order they were asked for: indexing a long answer for search takes tens of
// milliseconds that a SEND need not wait for, and a delete asked for after a SEND also deletes what
// that SEND kept. Each Record and delete has one reply, given to `reply` on the writer's thread.
// Destroying the writer keeps what was handed to it first.
class HistoryWriter {
public:
    // The conversation that the exchange last recorded went into, as a grouping's conversationId:
    // resolved when that exchange's turn comes.
    static constexpr int64_t kLastRecorded = -1;

    HistoryWriter(std::filesystem::path file, std::function<void(HistoryWriteReply)> reply);
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    void Record(HistoryExchange exchange, const HistoryGrouping& grouping);
    // What is sent while nothing is kept belongs to no kept conversation: the next kLastRecorded
    // begins a new one. No reply.
    void ForgetLast();
    void DeleteConversation(int64_t conversationId);
    void DeleteAll();

private:
    // Opens the writer's connection when it has none; false (with the reply told why) when it cannot.
    bool Opened(HistoryWriteReply& reply);
    void Delete(int64_t conversationId); // 0: everything

    // Used on the worker's thread only.
    std::filesystem::path m_file;
    std::function<void(HistoryWriteReply)> m_reply;
    std::unique_ptr<HistoryStore> m_store;
    int64_t m_lastConversation = 0;

    SerialWorker m_worker; // last: runs what is left before anything above goes
};

} // namespace askwell
