#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace askwell {

// The service name of every entry; fixed rather than taken from the product identity, so that the
// entries outlive a change of name.
inline constexpr std::string_view kKeyringService = "Askwell";

// Why the keyring could not do what was asked.
enum class KeyVaultFault {
    None,
    NoService, // no keyring service answers on the desktop's session
    Locked,    // the keyring is locked and was not unlocked
    Refused,   // the user or the service refused access
    Missing,   // the keyring holds no entry under that id
    Failed,    // anything else; the message carries the service's own words
};

struct KeyVaultResult {
    KeyVaultFault fault = KeyVaultFault::None;
    std::string key;     // what Read found
    std::string message; // a sentence for the user; empty when all went well

    bool Ok() const { return fault == KeyVaultFault::None; }
};

// The API keys kept outside models.json, one entry per configuration id (TModelConfig::KeyId).
// Every call returns at once and `done` runs later on the calling thread, never from inside the
// call itself, so that a keyring that asks the user for a password never blocks the window.
class KeyVault {
public:
    using Done = std::function<void(const KeyVaultResult&)>;

    virtual ~KeyVault() = default;
    // `name` is the configuration's: a keyring manager shows it in the entry's label.
    virtual void Store(const std::string& id, const std::string& key, const std::string& name, Done done) = 0;
    virtual void Read(const std::string& id, Done done) = 0;
    // Removing an id that has no entry succeeds: the entry is gone either way.
    virtual void Remove(const std::string& id, Done done) = 0;
};

// The English sentence for a fault; empty for None.
std::string_view KeyVaultSentence(KeyVaultFault fault);
// Turns an English sentence into the user's language.
using KeyVaultTranslate = std::function<std::string(std::string_view)>;
// The sentence shown for a fault, translated when `translate` is given; `detail`, the keyring's own
// words, is added where it helps.
std::string KeyVaultMessage(KeyVaultFault fault, std::string_view detail,
                            const KeyVaultTranslate& translate = {});

} // namespace askwell
