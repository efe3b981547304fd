#pragma once

#include "config/key_vault.h"
#include "config/model_store.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QTimer;

namespace askwell {

class RequestRunner;

// The API keys kept in the keyring, held in memory for this run and never written to models.json:
// read in the background at start, stored once typing pauses, removed with their configuration.
class KeyringKeys : public QObject {
    Q_OBJECT
public:
    KeyringKeys(KeyVault& vault, QObject* parent = nullptr);

    // Reads the key of each id; the answers come later.
    void Fetch(const std::vector<std::string>& ids);
    // A read or a store has not been answered yet, or a typed key waits for typing to pause.
    bool Busy() const;
    // Sends what waits and holds the window busy until every answer came; false when the user
    // stopped the wait.
    bool AwaitIdle(RequestRunner& runner);

    bool Holds(const std::string& id) const { return m_keys.contains(id); }
    std::string Key(const std::string& id) const;
    // Why the key under `id` could not be read; empty when it was, or was never asked for.
    std::string Fault(const std::string& id) const;

    // A typed key: in memory at once, in the keyring once typing pauses; empty removes the entry.
    // `name` names the configuration in a failure's message.
    void Set(const std::string& id, const std::string& name, const std::string& key);
    // A key the keyring already holds.
    void Adopt(const std::string& id, const std::string& key);
    // Removes the entry of a configuration that is gone.
    void Remove(const std::string& id, const std::string& name);
    // Sends the stores that wait for typing to pause.
    void StoreNow();
    // Forgets every key and drops the stores not sent yet.
    void Clear();

signals:
    // The keyring confirmed it holds the key stored under `id`.
    void Stored(const std::string& id);
    // A store or a removal failed; the sentence for the user.
    void Failed(const QString& text);
    // Nothing is pending any more.
    void Idle();

private:
    struct Pending {
        std::string name;
        std::string key; // empty: remove the entry
    };
    void StoreNext();
    void Answered();

    KeyVault& m_vault;
    QTimer* m_pause = nullptr;
    std::map<std::string, std::string> m_keys;
    std::map<std::string, std::string> m_faults;
    // Ids typed into since the fetch began: a read that answers late must not undo the typing.
    std::set<std::string> m_typed;
    std::map<std::string, Pending> m_waiting;
    int m_reading = 0;
    // One store at a time, so that two stores of one id cannot cross.
    bool m_storing = false;
};

// The key a configuration's requests carry: the one kept in the keyring when there is one, else
// the file's.
std::string KeyOf(const TModelConfig& config, const KeyringKeys* keys);

} // namespace askwell
