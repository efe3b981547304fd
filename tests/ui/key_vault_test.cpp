#include "ui/runtime/secret_service_vault.h"

#include "keyring_session.h"

#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace askwell {
namespace {

const char* Name(KeyVaultFault fault) {
    switch (fault) {
    case KeyVaultFault::None:
        return "None";
    case KeyVaultFault::NoService:
        return "NoService";
    case KeyVaultFault::Locked:
        return "Locked";
    case KeyVaultFault::Refused:
        return "Refused";
    case KeyVaultFault::Missing:
        return "Missing";
    case KeyVaultFault::Failed:
        return "Failed";
    }
    return "?";
}

// Runs one vault call and waits for its answer, checking that the answer never comes from inside
// the call.
template <typename Call> KeyVaultResult Await(Call call) {
    std::optional<KeyVaultResult> result;
    bool returned = false;
    call([&](const KeyVaultResult& answer) {
        EXPECT_TRUE(returned) << "answered before the call returned";
        result = answer;
    });
    returned = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 60000)) << "the keyring never answered";
    return result.value_or(KeyVaultResult{KeyVaultFault::Failed, {}, "no answer"});
}

class KeyVaultTest : public KeyringSession {
protected:
    KeyVaultResult Store(const std::string& id, const std::string& key) {
        return Await([&](KeyVault::Done done) { m_vault.Store(id, key, std::move(done)); });
    }
    KeyVaultResult Read(const std::string& id) {
        return Await([&](KeyVault::Done done) { m_vault.Read(id, std::move(done)); });
    }
    KeyVaultResult Remove(const std::string& id) {
        return Await([&](KeyVault::Done done) { m_vault.Remove(id, std::move(done)); });
    }

    SecretServiceVault m_vault;
};

#define EXPECT_FAULT(result, expected) EXPECT_STREQ(Name((result).fault), Name(expected)) << (result).message

TEST_F(KeyVaultTest, StoresReadsReplacesAndRemovesKeysById) {
    if (!Enter(Keyring::Unlocked))
        return;
    const std::string first = "3f1c0d52-first";
    const std::string second = "9a7b44e0-second";
    const std::string key = "sk-proj-\xC3\xA4 key with spaces and \"quotes\"";
    EXPECT_FAULT(Store(first, key), KeyVaultFault::None);
    EXPECT_FAULT(Store(second, "sk-second"), KeyVaultFault::None);
    EXPECT_EQ(ItemCount(std::string(kKeyringService), first), 1);

    KeyVaultResult read = Read(first);
    EXPECT_FAULT(read, KeyVaultFault::None);
    EXPECT_EQ(read.key, key);
    EXPECT_EQ(read.message, "");

    EXPECT_FAULT(Store(first, "sk-replaced"), KeyVaultFault::None);
    EXPECT_EQ(Read(first).key, "sk-replaced");
    EXPECT_EQ(ItemCount(std::string(kKeyringService), first), 1); // replaced, not added

    EXPECT_FAULT(Remove(first), KeyVaultFault::None);
    EXPECT_EQ(ItemCount(std::string(kKeyringService), first), 0);
    read = Read(first);
    EXPECT_FAULT(read, KeyVaultFault::Missing);
    EXPECT_EQ(read.key, "");
    EXPECT_EQ(read.message, "The keyring holds no API key for this configuration.");
    EXPECT_FAULT(Remove(first), KeyVaultFault::None); // gone either way
    EXPECT_EQ(Read(second).key, "sk-second");
    EXPECT_FAULT(Read("never-stored"), KeyVaultFault::Missing);
}

TEST_F(KeyVaultTest, SaysSoWhenNoKeyringServiceRuns) {
    if (!Enter(Keyring::None))
        return;
    for (const KeyVaultResult& result : {Store("id", "sk"), Read("id"), Remove("id")}) {
        EXPECT_FAULT(result, KeyVaultFault::NoService);
        EXPECT_TRUE(result.message.starts_with("No keyring is running")) << result.message;
    }
}

TEST_F(KeyVaultTest, SaysSoWhenTheKeyringIsLocked) {
    if (!Enter(Keyring::Unlocked))
        return;
    EXPECT_FAULT(Store("id", "sk-kept"), KeyVaultFault::None);
    LockKeyring();
    for (const KeyVaultResult& result : {Read("id"), Store("id", "sk-new"), Remove("id")}) {
        EXPECT_FAULT(result, KeyVaultFault::Locked);
        EXPECT_EQ(result.key, "");
        EXPECT_TRUE(result.message.starts_with("The keyring is locked")) << result.message;
    }
    EXPECT_EQ(ItemCount(std::string(kKeyringService), "id"), 1); // nothing was lost
}

} // namespace
} // namespace askwell
