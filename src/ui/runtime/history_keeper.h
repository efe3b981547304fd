#pragma once

#include "history/history_types.h"
#include "history/history_writer.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace askwell {

class HistoryStore;

// The window's history: opened at its first use, written only while "Keep History" is on, and each
// kind of failure told once, so that a broken history never stands in the chat's way. Exchanges are
// kept, and conversations deleted, by a HistoryWriter on a thread of its own in the order asked
// for; the window reads through a connection of its own and never waits for the writer.
class HistoryKeeper : public QObject {
    Q_OBJECT

public:
    HistoryKeeper(std::filesystem::path file, QObject* parent);
    ~HistoryKeeper() override;

    const std::filesystem::path& File() const { return m_file; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool on) { m_enabled = on; }

    static constexpr int64_t kLastRecorded = HistoryWriter::kLastRecorded;

    // The store for the window's thread, opened at the first call that finds it closed; a missing
    // file is created only while the history is kept. Null when there is none. It shows what the
    // writer has kept so far; Changed says when that grows.
    HistoryStore* Store();

    // Keeps one exchange, later, while the history is kept; grouping.conversationId may be
    // kLastRecorded.
    void Record(HistoryExchange exchange, const HistoryGrouping& grouping);

    // Deletes after what was handed to Record before; a failure is shown, and Changed(true) follows
    // either way.
    void DeleteConversation(int64_t conversationId);
    void DeleteAll();

    // Every Record and delete asked for has been done and what came of it told.
    bool Idle() const { return m_waiting == 0; }

signals:
    // What the store holds changed: an exchange kept, or (`deleted`) a conversation or everything
    // deleted.
    void Changed(bool deleted);

private:
    enum class Failure { Open, Record, Count };
    void TellOnce(Failure kind, const std::string& text);
    void Replied(const HistoryWriteReply& reply);

    std::filesystem::path m_file;
    std::unique_ptr<HistoryStore> m_store;
    int m_waiting = 0; // jobs handed to the writer whose replies have not come
    bool m_enabled = true;
    bool m_told[static_cast<int>(Failure::Count)] = {};
    std::unique_ptr<HistoryWriter> m_writer; // last: its replies reach everything above
};

} // namespace askwell
