/*
 * Holds API keys in memory and mirrors typed changes into a KeyVault. Fetch starts one read per
 * id, counted in m_reading; Set queues a store in m_waiting behind a single-shot pause timer,
 * while Remove queues a removal and sends it at once. StoreNext sends one queued entry at a time,
 * guarded by m_storing, and each answer chains the next. Every answer goes through Answered, which
 * emits Idle once nothing is read, sent or queued; AwaitIdle waits on that signal.
 */
#include "ui/runtime/keyring_keys.h"

#include "ui/qt_text.h"
#include "ui/runtime/request_runner.h"

#include <QTimer>

namespace askwell {

namespace {

// Long enough to take a word typed or pasted as one change, short enough that a key is kept soon.
constexpr int kTypingPauseMs = 600;

} // namespace

KeyringKeys::KeyringKeys(KeyVault& vault, QObject* parent) : QObject(parent), m_vault(vault) {
    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    m_pause->setInterval(kTypingPauseMs);
    connect(m_pause, &QTimer::timeout, this, &KeyringKeys::StoreNext);
}

void KeyringKeys::Fetch(const std::vector<std::string>& ids) {
    m_typed.clear();
    for (const std::string& id : ids) {
        ++m_reading;
        m_vault.Read(id, [this, id](const KeyVaultResult& result) {
            --m_reading;
            // A late read for an id typed into meanwhile is dropped whole, so neither the typed
            // key nor its cleared fault is overwritten.
            if (!m_typed.contains(id)) {
                if (result.Ok())
                    m_keys[id] = result.key;
                else
                    m_faults[id] = result.message;
            }
            Answered();
        });
    }
}

bool KeyringKeys::Busy() const {
    return m_reading > 0 || m_storing || !m_waiting.empty();
}

bool KeyringKeys::AwaitIdle(RequestRunner& runner) {
    if (!Busy())
        return true;
    StoreNow();
    QObject watch; // the connection goes with it
    return runner.HoldUntil(
        [this, &watch](const std::function<void()>& done) {
            connect(this, &KeyringKeys::Idle, &watch, done);
            // Checked again after connecting: if everything was answered before the connection
            // existed, Idle will not come again and the wait would never end.
            if (!Busy())
                done();
        },
        true);
}

std::string KeyringKeys::Key(const std::string& id) const {
    const auto found = m_keys.find(id);
    return found == m_keys.end() ? std::string() : found->second;
}

std::string KeyringKeys::Fault(const std::string& id) const {
    const auto found = m_faults.find(id);
    return found == m_faults.end() ? std::string() : found->second;
}

void KeyringKeys::Set(const std::string& id, const std::string& name, const std::string& key) {
    m_keys[id] = key;
    m_faults.erase(id);
    m_typed.insert(id);
    // A second Set of the same id before the pause replaces the queued entry, so only the last
    // typed key reaches the keyring.
    m_waiting[id] = {name, key};
    m_pause->start();
}

void KeyringKeys::Adopt(const std::string& id, const std::string& key) {
    m_keys[id] = key;
    m_faults.erase(id);
}

void KeyringKeys::Remove(const std::string& id, const std::string& name) {
    m_keys.erase(id);
    m_faults.erase(id);
    m_typed.insert(id);
    m_waiting[id] = {name, {}};
    StoreNow();
}

void KeyringKeys::StoreNow() {
    m_pause->stop();
    StoreNext();
}

void KeyringKeys::Clear() {
    m_pause->stop();
    m_keys.clear();
    m_faults.clear();
    m_typed.clear();
    m_waiting.clear();
}

void KeyringKeys::StoreNext() {
    if (m_storing || m_waiting.empty())
        return;
    // std::map order: the smallest id goes first, not the one typed earliest.
    const auto first = m_waiting.begin();
    const std::string id = first->first;
    const Pending pending = first->second;
    m_waiting.erase(first);
    m_storing = true;
    auto answered = [this, id, pending](const KeyVaultResult& result) {
        m_storing = false;
        if (!result.Ok()) {
            const QString what =
                pending.key.empty()
                    ? Tr("These keyring entries could not be removed:") + "\n" + FromUtf8(pending.name) + ": "
                    : Tr("The API key of \"%1\" could not be stored in the keyring.")
                              .arg(FromUtf8(pending.name)) +
                          "\n\n";
            emit Failed(what + FromUtf8(result.message));
        } else if (!pending.key.empty()) {
            emit Stored(id);
        }
        // A key typed meanwhile waits for its own pause.
        if (!m_pause->isActive())
            StoreNext();
        Answered();
    };
    if (pending.key.empty())
        m_vault.Remove(id, std::move(answered));
    else
        m_vault.Store(id, pending.key, pending.name, std::move(answered));
}

void KeyringKeys::Answered() {
    if (!Busy())
        emit Idle();
}

// The keyring wins only when the configuration names a KeyId whose read succeeded or that was
// typed; a KeyId whose read failed is missing from m_keys, so APIKey is returned.
std::string KeyOf(const TModelConfig& config, const KeyringKeys* keys) {
    if (keys && !config.KeyId.empty() && keys->Holds(config.KeyId))
        return keys->Key(config.KeyId);
    return config.APIKey;
}

} // namespace askwell
