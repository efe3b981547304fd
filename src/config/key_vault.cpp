#include "config/key_vault.h"

#include "platform/tr_later.h"

namespace askwell {

std::string_view KeyVaultSentence(KeyVaultFault fault) {
    switch (fault) {
    case KeyVaultFault::None:
        return {};
    case KeyVaultFault::Missing:
        return TrLater("The keyring holds no API key for this configuration.");
    case KeyVaultFault::NoService:
        return TrLater("No keyring is running: the API keys are kept in the desktop's keyring, and no Secret "
                       "Service answers in this session.");
    case KeyVaultFault::Locked:
        return TrLater("The keyring is locked: unlock it to reach the API keys.");
    case KeyVaultFault::Refused:
        return TrLater("The keyring refused access to the API keys.");
    case KeyVaultFault::Failed:
        return TrLater("The keyring failed.");
    }
    return {};
}

std::string KeyVaultMessage(KeyVaultFault fault, std::string_view detail,
                            const KeyVaultTranslate& translate) {
    const std::string_view sentence = KeyVaultSentence(fault);
    std::string text = translate ? translate(sentence) : std::string(sentence);
    // A missing entry is all there is to say; with no keyring running, the bus's own words (its
    // launcher's complaint) say nothing more to a user.
    if (fault == KeyVaultFault::None || fault == KeyVaultFault::Missing ||
        fault == KeyVaultFault::NoService || detail.empty())
        return text;
    text += " (";
    text += detail;
    text += ")";
    return text;
}

} // namespace askwell
