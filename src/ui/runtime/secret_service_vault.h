#pragma once

#include "config/key_vault.h"

#include <QObject>

#include <string>
#include <string_view>

namespace askwell {

// KeyVaultMessage in the user's language.
std::string TranslatedKeyVaultMessage(KeyVaultFault fault, std::string_view detail);

// The desktop's keyring (the freedesktop Secret Service, through QtKeychain), its entries under
// kKeyringService with the configuration's id as account.
class SecretServiceVault final : public QObject, public KeyVault {
    Q_OBJECT
public:
    explicit SecretServiceVault(QObject* parent = nullptr);

    void Store(const std::string& id, const std::string& key, const std::string& name, Done done) override;
    void Read(const std::string& id, Done done) override;
    void Remove(const std::string& id, Done done) override;
};

} // namespace askwell
