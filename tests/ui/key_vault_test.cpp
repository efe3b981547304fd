/*
 * Tests SecretServiceVault against a real Secret Service keyring, reached through the
 * KeyringSession fixture, whose Enter call returns false when the test body should stop at once.
 * Await turns each callback-style vault call into a blocking call by spinning the Qt event loop,
 * and checks that the answer comes only after the call has returned. The tests cover storing,
 * reading, replacing and removing keys by id, a bus with no keyring service, and a locked keyring.
 * The last test wraps the vault in CutVault, which stops answering after a set number of answers,
 * and runs MoveKeysIn once for every possible stopping point.
 */
#include "ui/runtime/secret_service_vault.h"

#include "config/key_moves.h"
#include "config/model_store.h"
#include "platform/file_util.h"

#include "keyring_session.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace askwell {
namespace {

// Turns a fault into its enumerator's name so EXPECT_FAULT failures print readable text; a value
// outside the switch gives "?".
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
    // Set only after the call returns, so an answer delivered from inside the call finds it still
    // false and is reported.
    bool returned = false;
    call([&](const KeyVaultResult& answer) {
        EXPECT_TRUE(returned) << "answered before the call returned";
        result = answer;
    });
    returned = true;
    // qWaitFor keeps processing events for up to 60 seconds, which is how asynchronous answers get
    // delivered here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 60000)) << "the keyring never answered";
    // With no answer, a Failed result stands in so the caller's checks fail instead of reading an
    // empty optional.
    return result.value_or(KeyVaultResult{KeyVaultFault::Failed, {}, "no answer"});
}

class KeyVaultTest : public KeyringSession {
protected:
    // The name ends up in the keyring item's label, as the first test checks.
    KeyVaultResult Store(const std::string& id, const std::string& key, const std::string& name = "Ollama") {
        return Await([&](KeyVault::Done done) { m_vault.Store(id, key, name, std::move(done)); });
    }
    KeyVaultResult Read(const std::string& id) {
        return Await([&](KeyVault::Done done) { m_vault.Read(id, std::move(done)); });
    }
    KeyVaultResult Remove(const std::string& id) {
        return Await([&](KeyVault::Done done) { m_vault.Remove(id, std::move(done)); });
    }

    SecretServiceVault m_vault;
};

// Compares fault names as strings, so a mismatch shows both names plus the result's message.
#define EXPECT_FAULT(result, expected) EXPECT_STREQ(Name((result).fault), Name(expected)) << (result).message

TEST_F(KeyVaultTest, StoresReadsReplacesAndRemovesKeysById) {
    if (!Enter(Keyring::Unlocked))
        return;
    const std::string first = "3f1c0d52-first";
    const std::string second = "9a7b44e0-second";
    // Non-ASCII bytes, spaces and quotes check that the key comes back byte for byte.
    const std::string key = "sk-proj-\xC3\xA4 key with spaces and \"quotes\"";
    EXPECT_FAULT(Store(first, key), KeyVaultFault::None);
    EXPECT_FAULT(Store(second, "sk-second", "Claude"), KeyVaultFault::None);
    // ItemCount finds items by the service name and the configuration id as account.
    EXPECT_EQ(ItemCount(std::string(kKeyringService), first), 1);
    // A keyring manager tells the entries apart by their configurations.
    EXPECT_EQ(ItemLabel(std::string(kKeyringService), first), "Askwell API key: Ollama");
    EXPECT_EQ(ItemLabel(std::string(kKeyringService), second), "Askwell API key: Claude");

    KeyVaultResult read = Read(first);
    EXPECT_FAULT(read, KeyVaultFault::None);
    EXPECT_EQ(read.key, key);
    EXPECT_EQ(read.message, "");

    // Storing under an id that already exists replaces that id's key.
    EXPECT_FAULT(Store(first, "sk-replaced"), KeyVaultFault::None);
    EXPECT_EQ(Read(first).key, "sk-replaced");
    EXPECT_EQ(ItemCount(std::string(kKeyringService), first), 1); // replaced, not added

    EXPECT_FAULT(Remove(first), KeyVaultFault::None);
    EXPECT_EQ(ItemCount(std::string(kKeyringService), first), 0);
    read = Read(first);
    EXPECT_FAULT(read, KeyVaultFault::Missing);
    EXPECT_EQ(read.key, "");
    EXPECT_EQ(read.message, "The keyring holds no API key for this configuration.");
    // Removing an id that holds nothing still reports None.
    EXPECT_FAULT(Remove(first), KeyVaultFault::None); // gone either way
    EXPECT_EQ(Read(second).key, "sk-second");
    EXPECT_FAULT(Read("never-stored"), KeyVaultFault::Missing);
}

TEST_F(KeyVaultTest, SaysSoWhenNoKeyringServiceRuns) {
    if (!Enter(Keyring::None))
        return;
    // Each call in the braced list runs in order, so all three operations meet the same missing
    // service.
    for (const KeyVaultResult& result : {Store("id", "sk"), Read("id"), Remove("id")}) {
        EXPECT_FAULT(result, KeyVaultFault::NoService);
        // Plain words: not the session bus's complaint about its launcher.
        EXPECT_EQ(result.message, KeyVaultMessage(KeyVaultFault::NoService, {}));
    }
}

TEST_F(KeyVaultTest, SaysSoWhenTheKeyringIsLocked) {
    if (!Enter(Keyring::Unlocked))
        return;
    EXPECT_FAULT(Store("id", "sk-kept"), KeyVaultFault::None);
    // Every operation after the lock, including writes, must report Locked and leave the stored
    // item alone.
    LockKeyring();
    for (const KeyVaultResult& result : {Read("id"), Store("id", "sk-new"), Remove("id")}) {
        EXPECT_FAULT(result, KeyVaultFault::Locked);
        EXPECT_EQ(result.key, "");
        EXPECT_TRUE(result.message.starts_with("The keyring is locked")) << result.message;
    }
    // ItemCount also counts locked items, so the item is visible even while the keyring stays
    // locked.
    EXPECT_EQ(ItemCount(std::string(kKeyringService), "id"), 1); // nothing was lost
}

// The real keyring until `answers` answers were given, then silence, as for a program killed there.
class CutVault final : public KeyVault {
public:
    CutVault(KeyVault& keyring, int answers) : m_keyring(keyring), m_answersLeft(answers) {}

    void Store(const std::string& id, const std::string& key, const std::string& name, Done done) override {
        m_keyring.Store(id, key, name, Gate(std::move(done)));
    }
    void Read(const std::string& id, Done done) override { m_keyring.Read(id, Gate(std::move(done))); }
    void Remove(const std::string& id, Done done) override { m_keyring.Remove(id, Gate(std::move(done))); }
    bool Cut() const { return m_cut; }

private:
    Done Gate(Done done) {
        return [this, done = std::move(done)](const KeyVaultResult& result) {
            // Post-decrement: with answers = 2, the first two answers pass, the third and later
            // set m_cut and are swallowed.
            if (m_answersLeft-- > 0)
                done(result);
            else
                m_cut = true;
        };
    }

    KeyVault& m_keyring;
    int m_answersLeft;
    bool m_cut = false;
};

TEST_F(KeyVaultTest, AMoveCutShortAnywhereLeavesEveryKeyInTheFileOrInTheKeyring) {
    if (!Enter(Keyring::Unlocked))
        return;
    QTemporaryDir folder;
    const std::filesystem::path file =
        Utf8ToPath(folder.filePath(QStringLiteral("models.json")).toStdString());
    // The empty middle key covers a configuration that has no key to move.
    const std::vector<std::string> keys = {"sk-first", "", "sk-third"};
    ModelConfigs original(file, {});
    for (const std::string& key : keys) {
        TModelConfig config = NewModelConfig();
        config.APIKey = key;
        original.AddModelConfig(config);
    }
    original.SaveModelConfigs();
    const std::string originalBytes = ReadFileBytes(file);

    // Each round allows one more answer and starts again from the original file, until a round
    // lets the move finish.
    for (int answers = 0;; ++answers) {
        SCOPED_TRACE(answers);
        WriteFileAtomic(file, originalBytes);
        ModelConfigs configs(file, {});
        ASSERT_EQ(configs.LoadModelConfigs().outcome, ModelLoadOutcome::Loaded);
        CutVault cut(m_vault, answers);
        bool finished = false;
        MoveKeysIn(configs, cut, NewKeyId, [&](const KeyMoveReport& report) {
            EXPECT_TRUE(report.ok);
            finished = true;
        });
        // Ends when the move reports back or when CutVault first swallows an answer, the point
        // where a killed program would stop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished || cut.Cut(); }, 60000));

        ModelConfigs left(file, {});
        ASSERT_EQ(left.LoadModelConfigs().outcome, ModelLoadOutcome::Loaded);
        // Every key must either still sit in the file unchanged, or be gone from the file with a
        // KeyId under which the keyring, read through the uncut vault, holds it.
        for (size_t i = 0; i < keys.size(); ++i) {
            if (left[i].APIKey == keys[i])
                continue;
            EXPECT_EQ(left[i].APIKey, "");
            EXPECT_NE(left[i].KeyId, "");
            EXPECT_EQ(Read(left[i].KeyId).key, keys[i]) << "key " << i << " is nowhere";
        }
        if (finished) {
            // Once the move has finished, the third key must no longer be in the file.
            EXPECT_EQ(left[2].APIKey, "");
            break;
        }
    }
}

} // namespace
} // namespace askwell
