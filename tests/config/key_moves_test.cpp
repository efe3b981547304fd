#include "config/key_moves.h"

#include "config/model_store.h"
#include "platform/file_recovery.h"
#include "platform/file_util.h"

#include "support/file_helpers.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace askwell {
namespace {

namespace fs = std::filesystem;

const PresetOrigins kOrigins{"https://o", "https://g", "https://a"};

// A keyring that answers only when the test lets it, as the real one answers from the event loop;
// an entry changes when the answer comes, as the real one confirms what it holds.
class QueuedVault final : public KeyVault {
public:
    std::map<std::string, std::string> entries;
    std::map<std::string, KeyVaultFault> refusedKeys; // Store of these key texts fails
    int calls = 0;

    void Store(const std::string& id, const std::string& key, const std::string&, Done done) override {
        Queue(
            [=, this] {
                const auto refused = refusedKeys.find(key);
                if (refused != refusedKeys.end())
                    return Fault(refused->second);
                entries[id] = key;
                return KeyVaultResult{};
            },
            std::move(done));
    }
    void Read(const std::string& id, Done done) override {
        Queue(
            [=, this] {
                const auto entry = entries.find(id);
                if (entry == entries.end())
                    return Fault(KeyVaultFault::Missing);
                return KeyVaultResult{KeyVaultFault::None, entry->second, {}};
            },
            std::move(done));
    }
    void Remove(const std::string& id, Done done) override {
        Queue(
            [=, this] {
                entries.erase(id);
                return KeyVaultResult{};
            },
            std::move(done));
    }

    // Gives up to `limit` answers, each of which may ask for more; returns how many were given.
    int Answer(int limit = 1000) {
        int given = 0;
        while (given < limit && !m_pending.empty()) {
            auto answer = std::move(m_pending.front());
            m_pending.pop_front();
            answer();
            ++given;
        }
        return given;
    }

private:
    static KeyVaultResult Fault(KeyVaultFault fault) { return {fault, {}, KeyVaultMessage(fault, {})}; }
    void Queue(std::function<KeyVaultResult()> effect, Done done) {
        ++calls;
        m_pending.push_back([effect = std::move(effect), done = std::move(done)] { done(effect()); });
    }

    std::deque<std::function<void()>> m_pending;
};

TModelConfig Config(const std::string& name, const std::string& key) {
    TModelConfig config = NewModelConfig();
    config.Name = name;
    config.APIKey = key;
    return config;
}

class KeyMovesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModelConfigs store(File(), kOrigins);
        store.AddModelConfig(Config("OpenAI", "sk-\"open\"\\ai"));
        store.AddModelConfig(Config("Local", ""));
        store.AddModelConfig(Config("Claude", "sk-ant-1"));
        store.SaveModelConfigs();
        m_original = ReadFileBytes(File());
        ASSERT_EQ(m_configs.LoadModelConfigs().outcome, ModelLoadOutcome::Loaded);
    }

    fs::path File() const { return m_dir / "models.json"; }
    std::vector<TModelConfig> OnDisk() const {
        ModelConfigs reread(File(), kOrigins);
        reread.LoadModelConfigs();
        return reread.Items();
    }
    std::function<std::string()> Ids() {
        return [this] { return "id-" + std::to_string(++m_ids); };
    }
    // Starts a move and lets the vault answer everything.
    KeyMoveReport Run(const std::function<void(KeyMoveDone)>& move) {
        KeyMoveReport report;
        int reports = 0;
        move([&](const KeyMoveReport& r) {
            report = r;
            ++reports;
        });
        m_vault.Answer();
        EXPECT_EQ(reports, 1);
        return report;
    }
    KeyMoveReport In() {
        return Run([this](KeyMoveDone done) { MoveKeysIn(m_configs, m_vault, Ids(), std::move(done)); });
    }
    KeyMoveReport Out() {
        return Run([this](KeyMoveDone done) { MoveKeysOut(m_configs, m_vault, std::move(done)); });
    }

    test::TempDir m_dir;
    ModelConfigs m_configs{File(), kOrigins};
    QueuedVault m_vault;
    std::string m_original;
    int m_ids = 0;
};

TEST(KeyVaultMessage, EachFaultHasItsSentenceAndTheKeyringsDetailWhereItHelps) {
    struct Case {
        KeyVaultFault fault;
        const char* detail;
        const char* expected;
    };
    const Case cases[] = {
        {KeyVaultFault::None, "ignored", ""},
        {KeyVaultFault::Missing, "", "The keyring holds no API key for this configuration."},
        {KeyVaultFault::Missing, "No such secret item",
         "The keyring holds no API key for this configuration."},
        // The bus's complaint about its launcher says nothing more to a user.
        {KeyVaultFault::NoService, "Cannot autolaunch D-Bus without X11 $DISPLAY",
         "No keyring is running: the API keys are kept in the desktop's keyring, and no Secret Service "
         "answers "
         "in this session."},
        {KeyVaultFault::Locked, "", "The keyring is locked: unlock it to reach the API keys."},
        {KeyVaultFault::Locked, "Cannot create an item in a locked collection",
         "The keyring is locked: unlock it to reach the API keys. (Cannot create an item in a locked "
         "collection)"},
        {KeyVaultFault::Refused, "", "The keyring refused access to the API keys."},
        {KeyVaultFault::Refused, "Prompt dismissed",
         "The keyring refused access to the API keys. (Prompt dismissed)"},
        {KeyVaultFault::Failed, "", "The keyring failed."},
        {KeyVaultFault::Failed, "the key was not kept", "The keyring failed. (the key was not kept)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        EXPECT_EQ(KeyVaultMessage(c.fault, c.detail), c.expected);
    }
    // The sentence goes through the translation, the detail does not.
    EXPECT_EQ(
        KeyVaultMessage(KeyVaultFault::Failed, "x", [](std::string_view) { return std::string("Kaputt."); }),
        "Kaputt. (x)");
}

TEST_F(KeyMovesTest, KeysGoIntoTheKeyringAndBackOutLeavingTheFileAsItWas) {
    // A backup from an earlier start that could not be read in full, holding a key as the file writes it.
    const fs::path backup = BackupName(File(), 1);
    WriteFileAtomic(
        backup,
        R"([{"name":"OpenAI","apiKey":"sk-\"open\"\\ai","apiUrl":"x"},{"apiKey":"sk-ant-1"}] broken)");
    const fs::path unrelated = BackupName(File(), 2);
    WriteFileAtomic(unrelated, "no keys here");

    KeyMoveReport report = In();
    EXPECT_TRUE(report.ok);
    EXPECT_TRUE(report.failures.empty());
    const std::vector<TModelConfig> inFile = OnDisk();
    ASSERT_EQ(inFile.size(), 3u);
    for (const TModelConfig& config : inFile)
        EXPECT_EQ(config.APIKey, "") << config.Name;
    EXPECT_EQ(inFile[0].KeyId, "id-1");
    EXPECT_EQ(inFile[1].KeyId, ""); // no key, nothing to keep
    EXPECT_EQ(inFile[2].KeyId, "id-2");
    EXPECT_EQ(m_configs.Items(), inFile);
    EXPECT_EQ(m_vault.entries,
              (std::map<std::string, std::string>{{"id-1", "sk-\"open\"\\ai"}, {"id-2", "sk-ant-1"}}));
    EXPECT_EQ(report.cleanedBackups, std::vector<fs::path>{backup});
    EXPECT_EQ(ReadFileBytes(backup), R"([{"name":"OpenAI","apiKey":"","apiUrl":"x"},{"apiKey":""}] broken)");
    EXPECT_EQ(ReadFileBytes(unrelated), "no keys here");
    EXPECT_EQ(test::ModeOf(backup), 0600u);

    // A new name keeps the entry.
    ASSERT_TRUE(m_configs.StoreCurrentModel(2, {"Claude 2", "http://", "", "", "0.1", "1", "1", "1"}).Ok());

    report = Out();
    EXPECT_TRUE(report.ok);
    EXPECT_TRUE(report.failures.empty());
    EXPECT_TRUE(m_vault.entries.empty());
    std::vector<TModelConfig> back = OnDisk();
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[2].APIKey, "sk-ant-1");
    EXPECT_EQ(back[2].Name, "Claude 2");
    ASSERT_TRUE(
        m_configs.StoreCurrentModel(2, {"Claude", "http://", "sk-ant-1", "", "0.1", "10000", "10", "120"})
            .Ok());
    EXPECT_EQ(ReadFileBytes(File()), m_original); // not a trace of the keyring is left in the file
}

TEST_F(KeyMovesTest, AKeyTheKeyringRefusesLeavesEveryKeyInTheFile) {
    for (const KeyVaultFault fault :
         {KeyVaultFault::Locked, KeyVaultFault::NoService, KeyVaultFault::Refused}) {
        m_vault.refusedKeys = {{"sk-ant-1", fault}};
        const KeyMoveReport report = In();
        EXPECT_FALSE(report.ok);
        ASSERT_EQ(report.failures.size(), 1u);
        EXPECT_EQ(report.failures[0], "Claude: " + KeyVaultMessage(fault, {}));
        EXPECT_EQ(ReadFileBytes(File()), m_original);
        EXPECT_EQ(m_configs.Items(), OnDisk());
        EXPECT_TRUE(m_vault.entries.empty()); // the key stored before the refusal was taken out again
    }
}

// A key already in the keyring under the configuration's id (a move that was rolled back, an id from
// another computer) keeps that id and its entry, whatever becomes of the rest of the move.
TEST_F(KeyMovesTest, AConfigurationWithAnIdKeepsItAndItsEntry) {
    TModelConfig kept = m_configs[0];
    kept.KeyId = "kept-id";
    m_configs.UpdateModelConfig(0, kept);
    m_configs.SaveModelConfigs();
    const std::string withId = ReadFileBytes(File());
    m_vault.entries["kept-id"] = kept.APIKey;

    m_vault.refusedKeys = {{"sk-ant-1", KeyVaultFault::Refused}};
    EXPECT_FALSE(In().ok);
    EXPECT_EQ(ReadFileBytes(File()), withId);
    EXPECT_EQ(m_vault.entries, (std::map<std::string, std::string>{{"kept-id", kept.APIKey}}))
        << "the rollback takes out only what this move made";

    m_vault.refusedKeys.clear();
    ASSERT_TRUE(In().ok);
    EXPECT_EQ(OnDisk()[0].KeyId, "kept-id");
    EXPECT_EQ(m_vault.entries.at("kept-id"), kept.APIKey);
}

// models.json cannot be replaced (here a folder stands in its place, as root ignores a read-only
// one): the list in memory goes back to what the file held, so every key is still where it was.
TEST_F(KeyMovesTest, AFileThatCannotBeSavedLeavesTheKeysWhereTheyWere) {
    const std::vector<TModelConfig> before = m_configs.Items();
    fs::remove(File());
    fs::create_directories(File() / "in the way");
    const KeyMoveReport report = In();
    EXPECT_FALSE(report.ok);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_TRUE(report.failures[0].starts_with(PathToUtf8(File()) + ": ")) << report.failures[0];
    EXPECT_EQ(m_configs.Items(), before);
    fs::remove_all(File());
    WriteFileAtomic(File(), m_original);
    EXPECT_EQ(OnDisk(), m_configs.Items());
    for (const TModelConfig& config : m_configs.Items())
        EXPECT_EQ(config.KeyId, "") << config.Name;
}

// Wherever the program is killed during a move, each key is in the file or in the keyring under the
// id the file names.
TEST_F(KeyMovesTest, AKilledMoveNeverLosesAKey) {
    const std::vector<TModelConfig> original = m_configs.Items();
    for (int answers = 0;; ++answers) {
        SCOPED_TRACE(answers);
        QueuedVault vault = m_vault; // the keyring as it stood before this move
        ModelConfigs configs(File(), kOrigins);
        ASSERT_TRUE(configs.LoadModelConfigs().outcome == ModelLoadOutcome::Loaded);
        bool finished = false;
        MoveKeysIn(configs, vault, Ids(), [&](const KeyMoveReport&) { finished = true; });
        vault.Answer(answers); // then the kill: nothing more happens
        const std::vector<TModelConfig> left = OnDisk();
        ASSERT_EQ(left.size(), original.size());
        for (size_t i = 0; i < left.size(); ++i) {
            const bool inFile = left[i].APIKey == original[i].APIKey;
            const auto entry = vault.entries.find(left[i].KeyId);
            const bool inKeyring =
                !left[i].KeyId.empty() && entry != vault.entries.end() && entry->second == original[i].APIKey;
            EXPECT_TRUE(inFile || inKeyring) << original[i].Name;
        }
        if (finished) {
            EXPECT_EQ(left[0].APIKey, ""); // and the last state is the moved one
            break;
        }
        WriteFileAtomic(File(), m_original); // the next run starts from the same file
    }
}

TEST_F(KeyMovesTest, MovingOutNeedsEveryKey) {
    ASSERT_TRUE(In().ok);
    const std::string movedIn = ReadFileBytes(File());

    // The keyring lost one: nothing changes, and the configuration is named.
    const std::string lost = m_vault.entries.at("id-2");
    m_vault.entries.erase("id-2");
    KeyMoveReport report = Out();
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.failures,
              std::vector<std::string>{"Claude: " + KeyVaultMessage(KeyVaultFault::Missing, {})});
    EXPECT_EQ(ReadFileBytes(File()), movedIn);
    EXPECT_EQ(m_vault.entries.size(), 1u);

    // A key still in the file (a move in cut short) makes up for a missing entry.
    TModelConfig claude = m_configs[2];
    claude.APIKey = lost;
    m_configs.UpdateModelConfig(2, claude);
    m_configs.SaveModelConfigs();
    report = Out();
    EXPECT_TRUE(report.ok);
    EXPECT_EQ(ReadFileBytes(File()), m_original);
    EXPECT_TRUE(m_vault.entries.empty());
}

} // namespace
} // namespace askwell
