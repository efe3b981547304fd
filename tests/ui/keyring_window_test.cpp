// Options > "Store API Keys in the Keyring" on the real window, against a real Secret Service: the keys'
// moves, a SEND that waits for the keys read at start, typed keys, rename, Delete, Reset to Defaults,
// and a desktop without a keyring.
#include "window_fixture.h"

#include "config/key_vault.h"
#include "config/model_store.h"
#include "platform/file_recovery.h"
#include "platform/file_util.h"
#include "support/fake_server.h"
#include "ui/runtime/secret_service_vault.h"

#include "keyring_session.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace askwell {
namespace {

using namespace test::parts;

using test::DialogCall;
using test::DialogKind;
using test::FakeServer;

// Every wait on the keyring may last up to a minute, because the Secret Service answers only
// through the event loop, and in a freshly started session.
constexpr int kWaitMs = 60000;
// ItemCount and WaitForItems count the keyring entries under this service name.
const std::string kService(kKeyringService);

// Builds the smallest chat-completions answer the fake server can return. The text goes in
// unescaped, so it must hold no quote or backslash; "Hi" gives
// {"choices":[{"message":{"role":"assistant","content":"Hi"}}]}.
std::string ChatAnswerJson(const std::string& text) {
    return "{\"choices\":[{\"message\":{\"role\":\"assistant\",\"content\":\"" + text + "\"}}]}";
}

// KeyringHarness comes before WindowFixture among the bases, so the window is destroyed before the
// harness and its daemon go; m_server and m_vault belong to this class and go before both.
class KeyringWindowTest : public KeyringHarness, public test::WindowFixture {
protected:
    // A configuration named `name` that sends its chat to the fake provider.
    TModelConfig FakeConfig(const std::string& name, const std::string& key) {
        TModelConfig config = test::Config(name);
        // Points the chat at the fake server, so a SEND in these tests reaches m_server.
        config.APIURL = m_server.Origin() + "/v1/chat/completions";
        config.APIKey = key;
        return config;
    }

    // Parses models.json as the program last wrote it, so a check sees what was saved rather than
    // what the window holds.
    std::vector<TModelConfig> FileConfigs() const {
        return ParseModelsFile(ReadFileBytes(ModelsFile())).configs;
    }

    // What the keyring holds under `id`, or its fault's message.
    std::string KeyringKey(const std::string& id) {
        // Stays empty until the callback runs, which tells a missing answer apart from an empty
        // key.
        std::optional<KeyVaultResult> result;
        m_vault.Read(id, [&](const KeyVaultResult& answer) { result = answer; });
        // The vault answers from the event loop, which qWaitFor keeps turning. EXPECT lets the
        // helper still return a string.
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kWaitMs));
        // Gives the key on success, "<no answer>" on a timeout, or the fault's message in angle
        // brackets, so a failed EXPECT_EQ against a key prints the reason.
        return !result ? "<no answer>" : result->Ok() ? result->key : "<" + result->message + ">";
    }

    void StoreInKeyring(const std::string& id, const std::string& key) {
        std::optional<KeyVaultResult> result;
        // Plants a key directly in the keyring, with "Kept" as its label, so a test can start from
        // an entry the window never wrote.
        m_vault.Store(id, key, "Kept", [&](const KeyVaultResult& answer) { result = answer; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kWaitMs));
        ASSERT_TRUE(result->Ok()) << result->message;
    }

    // Polls the Secret Service until exactly `count` entries exist for `id`; false after kWaitMs.
    bool WaitForItems(const std::string& id, int count) {
        return QTest::qWaitFor([&] { return ItemCount(kService, id) == count; }, kWaitMs);
    }

    // Only message boxes count here, not the file dialogs.
    std::vector<DialogCall> Messages() const { return m_dialogs.CallsOf(DialogKind::Message); }

    FakeServer m_server;
    SecretServiceVault m_vault;
};

TEST_F(KeyringWindowTest, TheOptionMovesTheKeysIntoTheKeyringAndBackAgain) {
    if (!Enter(Keyring::Unlocked))
        return;
    // One key with quotes must come back byte for byte, the keyless one must get no KeyId, and the
    // third key also sits in the backup below.
    WriteModels({FakeConfig("First", "sk-first \"quoted\""), FakeConfig("Keyless", ""),
                 FakeConfig("Third", "sk-third")});
    // Kept so the test can check that moving the keys out and back leaves models.json as it was,
    // byte for byte.
    const std::string original = ReadFileBytes(ModelsFile());
    // A backup of ours, from a file that could not be read once, still holds a key in clear text.
    const std::filesystem::path backup = BackupName(ModelsFile(), 1);
    WriteFileAtomic(backup, "[{\"apiKey\": \"sk-third\"");
    TAppForm& window = CreateWindow();
    EXPECT_FALSE(KeysInKeyring1(window)->isChecked());
    EXPECT_EQ(KeysInKeyring1(window)->parent()->objectName(), "Options1");
    // The last request's figures stay: only a request changes the status bar.
    StatusPanel(window, 0)->setText("Prompt Tokens: 11");

    KeysInKeyring1(window)->trigger();
    EXPECT_EQ(StatusPanel(window, 0)->text(), "Prompt Tokens: 11");
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].type, MessageType::Information);
    EXPECT_EQ(Messages()[0].text.toStdString(),
              "The API keys are now kept in the desktop's keyring; models.json holds none of them.\n\n"
              "These backups of models.json held API keys in clear text; the keys are gone from them now:\n" +
                  PathToUtf8(backup));
    EXPECT_TRUE(KeysInKeyring1(window)->isChecked());
    EXPECT_NE(SettingsText().find("KeysInKeyring=ON\r\n"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(backup).find("sk-third"), std::string::npos);
    const std::vector<TModelConfig> moved = FileConfigs();
    ASSERT_EQ(moved.size(), 3u);
    for (const TModelConfig& config : moved)
        EXPECT_EQ(config.APIKey, "") << config.Name;
    // The configuration without a key gets no keyring entry.
    EXPECT_EQ(moved[1].KeyId, "");
    EXPECT_EQ(KeyringKey(moved[0].KeyId), "sk-first \"quoted\"");
    EXPECT_EQ(KeyringKey(moved[2].KeyId), "sk-third");
    // The field shows the key as before; it now comes from the keyring.
    ListView1(window)->setCurrentRow(2);
    EXPECT_EQ(EditApiKey(window)->text(), "sk-third");

    KeysInKeyring1(window)->trigger();
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[1].text, "The API keys are back in models.json.");
    EXPECT_EQ(StatusPanel(window, 0)->text(), "Prompt Tokens: 11");
    EXPECT_FALSE(KeysInKeyring1(window)->isChecked());
    EXPECT_NE(SettingsText().find("KeysInKeyring=OFF\r\n"), std::string::npos);
    // Byte for byte as before: each key is back in its place and no KeyId is left behind.
    EXPECT_EQ(ReadFileBytes(ModelsFile()), original);
    // Moving back removes the entries from the keyring too.
    EXPECT_EQ(ItemCount(kService, moved[0].KeyId), 0);
    EXPECT_EQ(ItemCount(kService, moved[2].KeyId), 0);
    EXPECT_EQ(EditApiKey(window)->text(), "sk-third");
}

TEST_F(KeyringWindowTest, ASendRightAfterStartWaitsForTheKeyFromTheKeyring) {
    if (!Enter(Keyring::Unlocked))
        return;
    // The entry exists before the window does, under the id the configuration names.
    StoreInKeyring("id-fake", "sk-from-keyring");
    TModelConfig config = FakeConfig("Fake", "");
    config.KeyId = "id-fake";
    WriteModels({config});
    // LastModel selects this configuration at start, so its key is the one read from the keyring.
    WriteSettings({"KeysInKeyring=ON", "LastModel=Fake"});
    m_server.Reply(200, ChatAnswerJson("Hi"));

    TAppForm& window = CreateWindow();
    EXPECT_TRUE(KeysInKeyring1(window)->isChecked());
    // The keyring answers from the event loop, which has not run yet.
    EXPECT_EQ(EditApiKey(window)->text(), "");
    Memo1(window)->setPlainText("Hello");
    window.Button3Click();

    // No wait before this check: the request went out before Button3Click returned, so the send
    // waited for the keyring's answer.
    ASSERT_EQ(m_server.RequestCount(), 1u);
    EXPECT_EQ(m_server.LastRequest().Header("Authorization"), "Bearer sk-from-keyring");
    EXPECT_EQ(EditApiKey(window)->text(), "sk-from-keyring");
    EXPECT_TRUE(Messages().empty());
    // A key read from the keyring is never written back to models.json.
    EXPECT_EQ(FileConfigs().at(0).APIKey, "");
}

TEST_F(KeyringWindowTest, ATypedKeyGoesToTheKeyringAndStaysWithItsConfigurationUntilDeleted) {
    if (!Enter(Keyring::Unlocked))
        return;
    WriteModels({FakeConfig("Fake", "")});
    WriteSettings({"KeysInKeyring=ON"});
    TAppForm& window = CreateWindow();

    // The new configuration is row 1, after "Fake".
    ButtonNewModel(window)->click();
    QTest::keyClicks(EditApiKey(window), "sk-typed");
    // The file already holds an id for the new configuration while its key is still being typed.
    const std::string id = FileConfigs().at(1).KeyId;
    ASSERT_NE(id, "");
    // Once typing pauses.
    EXPECT_TRUE(QTest::qWaitFor([&] { return KeyringKey(id) == "sk-typed"; }, kWaitMs));
    EXPECT_EQ(ItemCount(kService, id), 1);
    // The typed key never reaches models.json.
    EXPECT_EQ(ReadFileBytes(ModelsFile()).find("sk-typed"), std::string::npos);

    window.ListView1Edited(1, "Renamed");
    EXPECT_EQ(FileConfigs().at(1).Name, "Renamed");
    // The rename keeps the KeyId, so the keyring entry stays with the configuration.
    EXPECT_EQ(FileConfigs().at(1).KeyId, id);

    // The next run reads it back for the renamed configuration.
    m_window.reset();
    TAppForm& again = CreateWindow();
    again.ListView1SelectItem(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return EditApiKey(again)->text() == "sk-typed"; }, kWaitMs));

    m_dialogs.QueueButton(DialogButton::Yes);
    ButtonDeleteModel(again)->click();
    // Confirmed with Yes, the delete also removes the keyring entry.
    EXPECT_TRUE(WaitForItems(id, 0));
    EXPECT_EQ(FileConfigs().size(), 1u);
}

TEST_F(KeyringWindowTest, ResetToDefaultsAsksWhetherTheKeyringEntriesGoToo) {
    if (!Enter(Keyring::Unlocked))
        return;
    // No comes first: a Yes removes the entry, so each round plants it again.
    for (const DialogButton answer : {DialogButton::No, DialogButton::Yes}) {
        SCOPED_TRACE(answer == DialogButton::Yes ? "Yes" : "No");
        StoreInKeyring("id-reset", "sk-reset");
        TModelConfig config = FakeConfig("Fake", "");
        config.KeyId = "id-reset";
        WriteModels({config});
        WriteSettings({"KeysInKeyring=ON"});
        TAppForm& window = CreateWindow();
        // The start's own messages are dropped, so Messages()[0] is the restart question and
        // Messages()[1] the keyring question.
        m_dialogs.ClearCalls();

        m_dialogs.QueueButton(DialogButton::Yes); // Restart Application?
        m_dialogs.QueueButton(answer);
        window.ResettoDefaults1Click();
        ASSERT_EQ(Messages().size(), 2u);
        EXPECT_EQ(Messages()[1].text, "Also remove the API keys kept in the desktop's keyring?");
        EXPECT_EQ(Messages()[1].buttons, DialogButton::Yes | DialogButton::No);
        // Only Yes removes the entry; models.json is deleted with either answer.
        EXPECT_EQ(ItemCount(kService, "id-reset"), answer == DialogButton::Yes ? 0 : 1);
        EXPECT_FALSE(FileExists(ModelsFile()));
        // The next round needs a window built from the files it writes.
        m_window.reset();
    }
}

TEST_F(KeyringWindowTest, WithoutAKeyringSendSaysWhatIsMissingAndTheOptionCannotBeTurnedOn) {
    if (!Enter(Keyring::None))
        return;
    TModelConfig config = FakeConfig("Fake", "");
    config.KeyId = "id-fake";
    WriteModels({config});
    WriteSettings({"KeysInKeyring=ON", "LastModel=Fake"});
    TAppForm& window = CreateWindow();
    Memo1(window)->setPlainText("Hello");
    window.Button3Click();

    // The key cannot be read, so the send stops before any request.
    EXPECT_EQ(m_server.RequestCount(), 0u);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].title, "ERROR");
    EXPECT_TRUE(
        Messages()[0].text.startsWith("The API key of \"Fake\" could not be read from the keyring.\n\n"
                                      "No keyring is running"))
        << Messages()[0].text.toStdString();
    m_window.reset();

    // Turning the option on moves nothing and changes nothing.
    WriteModels({FakeConfig("Fake", "sk-kept")});
    WriteSettings({});
    const std::string original = ReadFileBytes(ModelsFile());
    TAppForm& off = CreateWindow();
    // Drops the messages of this start, so only the toggle's message is counted.
    m_dialogs.ClearCalls();
    KeysInKeyring1(off)->trigger();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].type, MessageType::Error);
    EXPECT_TRUE(Messages()[0].text.startsWith("The API keys stay in models.json: the keyring did not take "
                                              "every key.\n\nFake: No keyring is running"))
        << Messages()[0].text.toStdString();
    EXPECT_FALSE(KeysInKeyring1(off)->isChecked());
    EXPECT_EQ(ReadFileBytes(ModelsFile()), original);
    // The failed toggle leaves the option off in settings.ini as well.
    EXPECT_EQ(SettingsText().find("KeysInKeyring=ON"), std::string::npos);
    Memo1(off)->setPlainText("Hello");
    m_server.Reply(200, ChatAnswerJson("Hi"));
    // The key from models.json still works after the refused move.
    off.Button3Click();
    ASSERT_EQ(m_server.RequestCount(), 1u);
    EXPECT_EQ(m_server.LastRequest().Header("Authorization"), "Bearer sk-kept");
}

} // namespace
} // namespace askwell
