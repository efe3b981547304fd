#pragma once

#include "history/history_types.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace askwell {

class HistoryStore;

// The window's one history store: opened at its first use, written only while "Keep History" is
// on, and each kind of failure told once, so that a broken history never stands in the chat's way.
class HistoryKeeper : public QObject {
    Q_OBJECT

public:
    HistoryKeeper(std::filesystem::path file, QObject* parent);
    ~HistoryKeeper() override;

    const std::filesystem::path& File() const { return m_file; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool on) { m_enabled = on; }

    // The store, opened at the first call that finds it closed; a missing file is created only while
    // the history is kept. Null when there is none.
    HistoryStore* Store();

    // Keeps one exchange while the history is kept: the conversation it went into, 0 when it was not
    // kept.
    int64_t Record(const HistoryExchange& exchange, const HistoryGrouping& grouping);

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
    bool m_enabled = true;
    bool m_told[static_cast<int>(Failure::Count)] = {};
};

} // namespace askwell
