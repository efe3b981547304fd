#include "config/key_vault.h"

namespace askwell {

std::string KeyVaultMessage(KeyVaultFault fault, std::string_view detail) {
    std::string text;
    switch (fault) {
    case KeyVaultFault::None:
        return {};
    case KeyVaultFault::Missing:
        return "The keyring holds no API key for this configuration.";
    case KeyVaultFault::NoService:
        text = "No keyring is running: the API keys are kept in the desktop's keyring, and no Secret "
               "Service answers in this session.";
        break;
    case KeyVaultFault::Locked:
        text = "The keyring is locked: unlock it to reach the API keys.";
        break;
    case KeyVaultFault::Refused:
        text = "The keyring refused access to the API keys.";
        break;
    case KeyVaultFault::Failed:
        text = "The keyring failed.";
        break;
    }
    if (!detail.empty()) {
        text += " (";
        text += detail;
        text += ")";
    }
    return text;
}

} // namespace askwell
