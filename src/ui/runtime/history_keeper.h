#pragma once

#include "history/history_types.h"

#include <QObject>
#include <QThreadPool>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace askwell {

class HistoryStore;

// The window's history: opened at its first use, written only while "Keep History" is on, and each
// kind of failure told once, so that a broken history never stands in the chat's way. Exchanges are
// kept on a thread of their own, through a connection of their own, in the order they were sent:
// indexing a long answer for search takes tens of milliseconds that a SEND need not wait for.
class HistoryKeeper : public QObject {
    Q_OBJECT

public:
    HistoryKeeper(std::filesystem::path file, QObject* parent);
    ~HistoryKeeper() override;

    const std::filesystem::path& File() const { return m_file; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool on) { m_enabled = on; }

    // The conversation that the exchange last handed to Record went into, as a grouping's
    // conversationId: resolved when that exchange's turn to be kept comes.
    static constexpr int64_t kLastRecorded = -1;

    // The store for the window's thread, opened at the first call that finds it closed, once the
    // exchanges on their way are kept; a missing file is created only while the history is kept. Null
    // when there is none.
    HistoryStore* Store();

    // Keeps one exchange, later, while the history is kept; grouping.conversationId may be
    // kLastRecorded.
    void Record(HistoryExchange exchange, const HistoryGrouping& grouping);

    // Returns once every exchange handed to Record is kept and what came of it told.
    void Settle();

    // Empty when done, else why not.
    std::string DeleteConversation(int64_t conversationId);
    std::string DeleteAll();

signals:
    // What the store holds changed: an exchange kept, or (`deleted`) a conversation or everything
    // deleted.
    void Changed(bool deleted);

private:
    enum class Failure { Open, Record, Count };
    void TellOnce(Failure kind, const std::string& text);

    std::filesystem::path m_file;
    std::unique_ptr<HistoryStore> m_store;
    QThreadPool m_writer; // one thread
    // Used on m_writer's thread only, or on the window's while that thread is idle (after Settle).
    std::unique_ptr<HistoryStore> m_writeStore;
    int64_t m_lastConversation = 0;
    bool m_enabled = true;
    bool m_told[static_cast<int>(Failure::Count)] = {};
};

} // namespace askwell
