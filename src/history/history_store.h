#pragma once

#include "history/history_types.h"
#include "history/sqlite_db.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace askwell {

class HistoryStore;

struct HistoryOpenResult {
    std::unique_ptr<HistoryStore> store; // null: no history this run, and error says why
    std::string error;
    // A damaged or unreadable file found at the store's place was moved here, and a new store
    // started; notice is the message that tells the user so, once.
    std::filesystem::path keptAside;
    std::string notice;
};

// The saved conversations, in an SQLite file of the data folder. No call throws: failures come
// back as texts to show, and a history that fails never stops a chat. One thread at a time may use a
// store; another thread or program may open the same file.
class HistoryStore {
public:
    static constexpr std::string_view kFileName = "history.db";

    // Opens the store, creating it when missing, and brings an older schema up to date.
    static HistoryOpenResult Open(const std::filesystem::path& file);

    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const std::filesystem::path& File() const { return m_file; }

    // Keeps the exchange, in the conversation `grouping` names or in a new one (StartsNewConversation),
    // in one transaction. The result's conversationId is what the next Record continues.
    HistoryRecordResult Record(const HistoryExchange& exchange, const HistoryGrouping& grouping);

    // Exchanges that hold every typed word, newest first, with the best matching piece of text.
    // Without words, the newest exchanges that pass the filter.
    HistoryResult<std::vector<HistoryHit>> Search(const HistorySearch& search);
    // Conversations, the most recently continued first; the time range takes those active in it.
    HistoryResult<std::vector<HistoryConversation>> Conversations(const HistoryFilter& filter);
    // The conversation's exchanges in the order they were sent; empty for an unknown conversation.
    HistoryResult<std::vector<StoredExchange>> Exchanges(int64_t conversationId);
    // Empty when done, else why not.
    std::string DeleteConversation(int64_t conversationId);
    std::string DeleteAll();
    // The conversation as Markdown, times shifted by the offset (ConversationMarkdown).
    HistoryResult<std::string> ExportMarkdown(int64_t conversationId, int utcOffsetMinutes = 0);

private:
    HistoryStore(std::filesystem::path file, sql::Database db);
    int64_t RecordOrThrow(const HistoryExchange& exchange, const HistoryGrouping& grouping);
    std::string ErrorText(std::string_view doing, const std::exception& e) const;

    std::filesystem::path m_file;
    sql::Database m_db;
};

} // namespace askwell
