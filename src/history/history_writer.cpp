/*
 * Runs each Record and delete as a job on the writer's serial worker, so jobs take effect in the
 * order they were asked for. The store is opened lazily by the first job, and each job hands one
 * HistoryWriteReply to the reply callback. Between jobs, m_lastConversation holds the conversation
 * of the last successful Record, so that a later kLastRecorded continues it.
 */
#include "history/history_writer.h"

#include "history/history_store.h"

#include <utility>

namespace askwell {

HistoryWriter::HistoryWriter(std::filesystem::path file, std::function<void(HistoryWriteReply)> reply)
    : m_file(std::move(file)), m_reply(std::move(reply)) {}

HistoryWriter::~HistoryWriter() = default;

bool HistoryWriter::Opened(HistoryWriteReply& reply) {
    if (m_store)
        return true;
    // A failed open leaves m_store null, so every later job tries again, and each of those replies
    // carries its own open error.
    HistoryOpenResult opened = HistoryStore::Open(m_file);
    reply.openNotice = std::move(opened.notice);
    reply.openError = std::move(opened.error);
    m_store = std::move(opened.store);
    return m_store != nullptr;
}

void HistoryWriter::Record(HistoryExchange exchange, const HistoryGrouping& grouping) {
    // Moved, not copied: a long answer and its conversation run to megabytes.
    m_worker.Post([this, exchange = std::move(exchange), group = grouping]() mutable {
        // Resolved on the worker, not at the call. If two SENDs are queued, the second one's -1
        // becomes the id that the first one's Record returned.
        if (group.conversationId == kLastRecorded)
            group.conversationId = m_lastConversation;
        HistoryWriteReply reply;
        // Cleared before recording, so a failed Record, or one with no store, leaves the next
        // kLastRecorded to start a new conversation.
        m_lastConversation = 0;
        if (Opened(reply)) {
            HistoryRecordResult recorded = m_store->Record(exchange, group);
            reply.notice = std::move(recorded.notice);
            reply.error = std::move(recorded.error);
            reply.changed = recorded.Ok();
            if (recorded.Ok())
                m_lastConversation = recorded.conversationId;
        }
        m_reply(std::move(reply));
    });
}

void HistoryWriter::ForgetLast() {
    m_worker.Post([this] { m_lastConversation = 0; });
}

void HistoryWriter::DeleteConversation(int64_t conversationId) {
    Delete(conversationId);
}

void HistoryWriter::DeleteAll() {
    Delete(0);
}

void HistoryWriter::Delete(int64_t conversationId) {
    m_worker.Post([this, conversationId] {
        HistoryWriteReply reply;
        reply.deleted = true;
        if (Opened(reply)) {
            reply.changed = true;
            reply.error =
                conversationId == 0 ? m_store->DeleteAll() : m_store->DeleteConversation(conversationId);
            if (conversationId == 0 || m_lastConversation == conversationId)
                m_lastConversation = 0;
        }
        m_reply(std::move(reply));
    });
}

} // namespace askwell
