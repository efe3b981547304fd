// The API Settings page: the configuration list bound to its fields, and the two model list buttons,
// driven on the real window in temporary folders with the dialog double answering the boxes.
#include "window_fixture.h"

#include "config/model_store.h"
#include "config/settings.h"
#include "platform/file_util.h"
#include "requests/service_hosts.h"
#include "support/fake_server.h"
#include "ui/runtime/request_runner.h"
#include "ui/window/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace askwell {
namespace {

using namespace test::parts;

using test::DialogCall;
using test::DialogKind;

class ModelPageTest : public test::WindowFixture {
protected:
    // Builds, shows and activates the window with the API Settings panel open, so its fields can take
    // the focus; m_hosts may be set up before.
    TAppForm& Start() {
        // Waits for activation before opening the panel, because the later hasFocus checks only
        // hold for widgets in the active window.
        TAppForm& form = CreateWindow();
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        form.Settings1Click();
        return form;
    }

    // Comparing the raw bytes catches any change of content; tests that must also rule out a
    // rewrite with identical bytes check the file's write time too.
    std::string ModelsBytes() const { return ReadFileBytes(ModelsFile()); }
    // Parses the stored file as the window would read it; EXPECT rather than ASSERT because this
    // helper returns a value, so a file that fails to parse marks the test failed but still yields
    // whatever configurations were read.
    std::vector<TModelConfig> StoredConfigs() const {
        const ModelsFileContent content = ParseModelsFile(ModelsBytes());
        EXPECT_EQ(content.state, ModelsFileState::Valid);
        return content.configs;
    }
    // Opens the settings from the data folder on each call, so the name comes from what was
    // stored, not from the window's memory.
    std::string StoredLastModel() const { return Settings::Open(DataFolder()).LastModel(); }
    // Only message boxes are counted, so the size of this list tells how many boxes one action
    // raised.
    std::vector<DialogCall> Messages() const { return m_dialogs.CallsOf(DialogKind::Message); }
    // Collects the drop-down's entries, which can differ from its edit text; refresh tests compare
    // both to show that filling the list leaves the typed model alone.
    QStringList ComboItems() const {
        QStringList items;
        for (int i = 0; i < ComboBox1(*m_window)->count(); ++i)
            items << ComboBox1(*m_window)->itemText(i);
        return items;
    }
    // Types the whole text over the field's, as a user would select all and type.
    static void TypeOver(QLineEdit* field, const QString& text) {
        // Selecting first makes the typed keys replace the old text; each key is its own edit, so
        // a field that stores on every change stores each partial text along the way.
        field->selectAll();
        QTest::keyClicks(field, text);
    }
};

TEST_F(ModelPageTest, SelectingARowLoadsItsFieldsWithoutSaving) {
    TAppForm& form = Start();
    // The fixture's models file starts with six configurations, rows 0 to 5, which every test
    // below relies on.
    ASSERT_EQ(ListView1(form)->count(), 6);
    const std::string before = ModelsBytes();
    // The write time is taken as well, so a rewrite with the same bytes would still be caught at
    // the end.
    const auto modified = std::filesystem::last_write_time(ModelsFile());

    // The entry is copied before selecting, so the field checks compare against the data the row
    // held, by value.
    TModelConfig claude = form.Models()[3];
    ASSERT_EQ(claude.Name, "Claude");
    ListView1(form)->setCurrentRow(3);

    EXPECT_EQ(EditApiUrl(form)->text().toStdString(), claude.APIURL);
    // A long address shows where it goes, its start, and whole as the tooltip.
    EXPECT_EQ(EditApiUrl(form)->cursorPosition(), 0);
    EXPECT_EQ(EditApiUrl(form)->toolTip().toStdString(), claude.APIURL);
    EXPECT_EQ(EditApiKey(form)->text(), "");
    EXPECT_EQ(ComboBox1(form)->currentText(), "claude-sonnet-4-6");
    EXPECT_EQ(ComboBox1(form)->count(), 0) << "selection empties the model list";
    EXPECT_EQ(Edit2(form)->text(), "0.1");
    EXPECT_EQ(SpinEdit1(form)->value(), 10000);
    // The words label is three quarters of the tokens: 10000 × 0.75 = 7500.
    EXPECT_EQ(Label4(form)->text(), "7500 words");
    EXPECT_EQ(SpinEditConnection(form)->value(), 10);
    EXPECT_EQ(SpinEditResponse(form)->value(), 120);
    // Selecting stores the row's name as the last model in the settings, even though the models
    // file itself is untouched.
    EXPECT_EQ(StoredLastModel(), "Claude");

    EXPECT_EQ(ModelsBytes(), before);
    EXPECT_EQ(std::filesystem::last_write_time(ModelsFile()), modified);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ModelPageTest, EveryKeystrokeInTheKeyFieldRewritesTheFile) {
    TAppForm& form = Start();
    // Row 1 starts with an empty key, so each stored prefix below can be told apart from the old
    // value.
    ListView1(form)->setCurrentRow(1);
    ASSERT_EQ(StoredConfigs()[1].APIKey, "");

    // One key press is one text change, and the file is read back straight after it, so storing
    // must happen on the change itself rather than on leaving the field.
    QTest::keyClick(EditApiKey(form), Qt::Key_S);
    EXPECT_EQ(StoredConfigs()[1].APIKey, "s");
    QTest::keyClick(EditApiKey(form), Qt::Key_K);
    EXPECT_EQ(StoredConfigs()[1].APIKey, "sk");
    EXPECT_EQ(EditApiKey(form)->echoMode(), QLineEdit::Password)
        << "the key is never shown in the clear by default";
    EXPECT_TRUE(Messages().empty());
}

// Each field writes its own member; the others keep what the row held.
TEST_F(ModelPageTest, EachFieldChangeStoresThroughTheModelStore) {
    struct Case {
        const char* name;
        std::function<void(TAppForm&)> change;
        std::function<void(const TModelConfig&)> check;
    };
    // Each case changes one field of row 4; the loop then checks the member it writes, that memory
    // and file agree, and that the row's name survived.
    const Case cases[] = {
        {"API URL", [](TAppForm& f) { TypeOver(EditApiUrl(f), "http://h:1/v1 "); },
         [](const TModelConfig& c) { EXPECT_EQ(c.APIURL, "http://h:1/v1"); }},
        {"model typed", [](TAppForm& f) { TypeOver(ComboBox1(f)->lineEdit(), "my-model"); },
         [](const TModelConfig& c) { EXPECT_EQ(c.Model, "my-model"); }},
        {"temperature", [](TAppForm& f) { TypeOver(Edit2(f), "0.7"); },
         [](const TModelConfig& c) { EXPECT_EQ(c.Temperature, "0.7"); }},
        {"max tokens", [](TAppForm& f) { SpinEdit1(f)->setValue(1001); },
         [](const TModelConfig& c) { EXPECT_EQ(c.MaxTokens, 1001); }},
        {"connection time-out", [](TAppForm& f) { SpinEditConnection(f)->setValue(33); },
         [](const TModelConfig& c) { EXPECT_EQ(c.ConnectionTimeout, 33); }},
        {"response time-out", [](TAppForm& f) { SpinEditResponse(f)->setValue(44); },
         [](const TModelConfig& c) { EXPECT_EQ(c.ResponseTimeout, 44); }},
    };
    TAppForm& form = Start();
    ListView1(form)->setCurrentRow(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Snapshot of the row before the change, used to show the name is not overwritten by the
        // field that was edited.
        const TModelConfig row = form.Models()[4];
        c.change(form);
        const TModelConfig stored = StoredConfigs()[4];
        c.check(stored);
        // The stored entry must equal the in-memory one in every member, not only the changed one.
        EXPECT_EQ(stored, form.Models()[4]);
        EXPECT_EQ(stored.Name, row.Name);
    }
    // The last value set for max tokens was 1001: 1001 × 0.75 = 750.75, shown rounded up as 751.
    EXPECT_EQ(Label4(form)->text(), "751 words");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ModelPageTest, ChoosingAModelFromTheDropDownListStoresIt) {
    TAppForm& form = Start();
    ListView1(form)->setCurrentRow(0);
    // Items are added by hand instead of through refresh, so only the index change stores the
    // model.
    ComboBox1(form)->addItems({"first", "second"});
    ComboBox1(form)->setCurrentIndex(1);
    EXPECT_EQ(StoredConfigs()[0].Model, "second");
}

TEST_F(ModelPageTest, WordsEstimateFollowsMaxTokens) {
    const struct {
        int tokens;
        const char* words;
    } cases[] = {{10000, "7500 words"}, {1001, "751 words"}, {1, "1 words"}, {999999999, "750000000 words"}};
    TAppForm& form = Start();
    ListView1(form)->setCurrentRow(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tokens);
        SpinEdit1(form)->setValue(c.tokens);
        EXPECT_EQ(Label4(form)->text(), c.words);
    }
}

TEST_F(ModelPageTest, BlankNameOrUrlShowsAWarningAndStoresNothing) {
    TAppForm& form = Start();
    ListView1(form)->setCurrentRow(2);
    const std::string before = ModelsBytes();

    // A rename in place, through the list's own editor.
    ListView1(form)->editItem(ListView1(form)->item(2));
    // editItem has opened the list's own line editor as a child widget, which findChild reaches.
    auto* editor = ListView1(form)->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("   ");
    // Return commits the blank name, which the page rejects after the editor has closed, hence the
    // wait loop that follows.
    QTest::keyClick(editor, Qt::Key_Return);
    // The rename is handled once the editor has closed.
    for (int i = 0; i < 100 && Messages().empty(); ++i)
        QTest::qWait(10);
    ASSERT_EQ(Messages().size(), size_t{1});
    DialogCall box = Messages().back();
    EXPECT_EQ(box.text.toStdString(), "Please enter name!");
    EXPECT_EQ(box.title, "Warning");
    EXPECT_EQ(box.type, MessageType::Warning);
    EXPECT_EQ(box.buttons, DialogButtons(DialogButton::Ok));
    // The list keeps showing the blank text even though neither the file nor the warning accepted
    // it.
    EXPECT_EQ(ListView1(form)->item(2)->text(), "   ");
    EXPECT_EQ(ModelsBytes(), before);
    // After the warning the focus goes back to the list, where the name has to be entered.
    EXPECT_TRUE(ListView1(form)->hasFocus());

    // Until the row has a name again, every change asks for it.
    QTest::keyClick(Edit2(form), Qt::Key_5);
    // A single key in the temperature field raises the same warning, since every store checks the
    // row's name first.
    ASSERT_EQ(Messages().size(), size_t{2});
    EXPECT_EQ(Messages().back().text.toStdString(), "Please enter name!");
    EXPECT_EQ(ModelsBytes(), before);

    // Calling the handler directly gives the rename without going through the editor.
    form.ListView1Edited(2, "Mine");
    EXPECT_EQ(StoredConfigs()[2].Name, "Mine");
    // The 5 typed above while the name was blank stayed in the entry and reaches the file together
    // with the rename.
    EXPECT_EQ(StoredConfigs()[2].Temperature, "0.15");
    const std::string named = ModelsBytes();

    // A lone space counts as a blank address, so the warning comes while the row's name is valid.
    TypeOver(EditApiUrl(form), " ");
    ASSERT_EQ(Messages().size(), size_t{3});
    box = Messages().back();
    EXPECT_EQ(box.text.toStdString(), "Please enter API URL!");
    EXPECT_EQ(box.title, "Warning");
    EXPECT_EQ(box.type, MessageType::Warning);
    // The file keeps the named state from before the blank address was typed.
    EXPECT_EQ(ModelsBytes(), named);
    EXPECT_TRUE(EditApiUrl(form)->hasFocus());
}

TEST_F(ModelPageTest, TemperatureThatIsNoNumberShowsTheErrorBoxAndKeepsTheFile) {
    TAppForm& form = Start();
    ListView1(form)->setCurrentRow(0);
    const std::string before = ModelsBytes();

    // TypeOver gives one text change, "x", so exactly one error box is expected.
    TypeOver(Edit2(form), "x");
    ASSERT_EQ(Messages().size(), size_t{1});
    const DialogCall box = Messages().back();
    EXPECT_EQ(box.type, MessageType::Error);
    EXPECT_EQ(box.title, "ERROR");
    // The error text quotes the field's value as typed.
    EXPECT_EQ(box.text.toStdString(), "\"x\" is not a valid floating point value");
    EXPECT_EQ(ModelsBytes(), before);
    // Only the file refuses the value; the in-memory entry keeps it, which the next test builds
    // on.
    EXPECT_EQ(form.Models()[0].Temperature, "x") << "the entry holds the new values";
}

// While an entry holds a temperature the file cannot take, New and Delete show the error and the list
// still matches the entries, so each row goes on loading and storing its own.
TEST_F(ModelPageTest, NewAndDeleteKeepTheListInStepWhenTheFileCannotBeWritten) {
    TAppForm& form = Start();
    ListView1(form)->setCurrentRow(0);
    // From here on every write of the file fails, because row 0 holds a temperature that is not a
    // number.
    TypeOver(Edit2(form), "x");
    const std::string before = ModelsBytes();

    QTest::mouseClick(ButtonNewModel(form), Qt::LeftButton);
    // The first box came from typing "x"; the second comes from New trying to store.
    ASSERT_EQ(Messages().size(), size_t{2});
    EXPECT_EQ(Messages().back().title.toStdString(), "ERROR");
    // The row and the entry are both appended although the file write failed, keeping list and
    // entries the same length.
    ASSERT_EQ(ListView1(form)->count(), 7);
    EXPECT_EQ(form.Models().Count(), 7u);
    EXPECT_EQ(ListView1(form)->item(6)->text(), "NEW");

    ListView1(form)->setCurrentRow(1);
    // The answer is queued before the click, because the confirmation box is answered by the
    // dialog double as soon as it is asked.
    m_dialogs.QueueButton(DialogButton::Yes);
    QTest::mouseClick(ButtonDeleteModel(form), Qt::LeftButton);
    ASSERT_EQ(ListView1(form)->count(), 6);
    ASSERT_EQ(form.Models().Count(), 6u);
    // Row by row, each list text must name the entry at the same index, or selecting a row would
    // load another row's fields.
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(ListView1(form)->item(row)->text().toStdString(),
                  form.Models()[static_cast<size_t>(row)].Name);
    // Neither New nor Delete reached the file while the bad temperature stood.
    EXPECT_EQ(ModelsBytes(), before);
}

TEST_F(ModelPageTest, NewAppendsASelectedRowAndRemembersIt) {
    TAppForm& form = Start();
    QTest::mouseClick(ButtonNewModel(form), Qt::LeftButton);

    ASSERT_EQ(ListView1(form)->count(), 7);
    EXPECT_EQ(ListView1(form)->item(6)->text(), "NEW");
    ASSERT_EQ(ListView1(form)->selectedItems().size(), 1);
    // The new row becomes the only selected one, at the end of the list.
    EXPECT_EQ(ListView1(form)->row(ListView1(form)->selectedItems().first()), 6);
    // The fields show the new entry's defaults: a bare scheme for the address, an empty model,
    // 10000 tokens.
    EXPECT_EQ(EditApiUrl(form)->text(), "http://");
    EXPECT_EQ(ComboBox1(form)->currentText(), "");
    EXPECT_EQ(SpinEdit1(form)->value(), 10000);
    const std::vector<TModelConfig> stored = StoredConfigs();
    ASSERT_EQ(stored.size(), 7u);
    // The stored entry must equal the default configuration in every member.
    EXPECT_EQ(stored[6], NewModelConfig());
    EXPECT_EQ(StoredLastModel(), "NEW");
}

TEST_F(ModelPageTest, DeleteAnsweredNoChangesNothing) {
    TAppForm& form = Start();
    ListView1(form)->setCurrentRow(2);
    const std::string before = ModelsBytes();

    // No is queued before the click, so the confirmation is answered without a real box.
    m_dialogs.QueueButton(DialogButton::No);
    QTest::mouseClick(ButtonDeleteModel(form), Qt::LeftButton);

    ASSERT_EQ(Messages().size(), size_t{1});
    const DialogCall box = Messages().back();
    // The question names the selected row, here row 2.
    EXPECT_EQ(box.text.toStdString(), "Delete model \"Gemini\"?");
    EXPECT_EQ(box.type, MessageType::Confirmation);
    EXPECT_EQ(box.buttons, DialogButton::Yes | DialogButton::No);
    EXPECT_EQ(ModelsBytes(), before);
    EXPECT_EQ(ListView1(form)->count(), 6);
    // The fields still show row 2, so declining left the selection in place too.
    EXPECT_EQ(EditApiUrl(form)->text().toStdString(), form.Models()[2].APIURL);
}

TEST_F(ModelPageTest, DeleteAnsweredYesRemovesTheRowAndClearsTheFields) {
    TAppForm& form = Start();
    ListView1(form)->setCurrentRow(2);
    // Yes is queued before the click so the deletion goes ahead.
    m_dialogs.QueueButton(DialogButton::Yes);
    QTest::mouseClick(ButtonDeleteModel(form), Qt::LeftButton);

    ASSERT_EQ(Messages().size(), size_t{1});
    EXPECT_EQ(Messages().back().text.toStdString(), "Delete model \"Gemini\"?");
    const std::vector<TModelConfig> stored = StoredConfigs();
    ASSERT_EQ(stored.size(), 5u);
    // After deleting row 2, the entry that was row 3 moves up to index 2.
    EXPECT_EQ(stored[2].Name, "Claude");
    EXPECT_EQ(ListView1(form)->count(), 5);
    // No row is selected after deleting, so the fields are cleared instead of loading a neighbour.
    EXPECT_TRUE(ListView1(form)->selectedItems().isEmpty());
    EXPECT_EQ(EditApiUrl(form)->text(), "");
    EXPECT_EQ(EditApiKey(form)->text(), "");
    EXPECT_EQ(ComboBox1(form)->currentText(), "");
    EXPECT_EQ(ComboBox1(form)->count(), 0);
    EXPECT_EQ(Edit2(form)->text(), "");
    // Spin boxes cannot be empty, so they fall back to 10000, 10 and 120 while the text fields and
    // the words label go blank.
    EXPECT_EQ(SpinEdit1(form)->value(), 10000);
    EXPECT_EQ(Label4(form)->text(), "");
    EXPECT_EQ(SpinEditConnection(form)->value(), 10);
    EXPECT_EQ(SpinEditResponse(form)->value(), 120);
    EXPECT_EQ(StoredConfigs(), stored) << "clearing the fields with no row selected stores nothing";

    // With nothing selected, Delete only says so, in the plain box.
    QTest::mouseClick(ButtonDeleteModel(form), Qt::LeftButton);
    ASSERT_EQ(Messages().size(), size_t{2});
    EXPECT_EQ(Messages().back().text.toStdString(), "Please select a model to delete.");
    // This box has no warning or error type, unlike the confirmation before it.
    EXPECT_EQ(Messages().back().type, MessageType::None);
    EXPECT_EQ(StoredConfigs().size(), 5u);
}

TEST_F(ModelPageTest, LeavingMaxTokensWithNoNumberSetsTheMaximum) {
    TAppForm& form = Start();
    ListView1(form)->setCurrentRow(0);
    // The spin box gets the focus first, so moving it away below counts as leaving the field.
    SpinEdit1(form)->setFocus();
    // The spin box's validator refuses letters from the keyboard; its text can still be set under it.
    SpinEdit1(form)->findChild<QLineEdit*>()->setText("abc");
    // Moving the focus away makes the page handle the spin box's exit, which replaces the text
    // that is no number.
    Edit2(form)->setFocus(Qt::TabFocusReason);

    EXPECT_EQ(SpinEdit1(form)->value(), kWholeNumberMax);
    // The maximum, 999999999, gives 749999999.25 words, shown rounded up as 750000000.
    EXPECT_EQ(SpinEdit1(form)->text(), "999999999");
    EXPECT_EQ(Label4(form)->text(), "750000000 words");
    EXPECT_EQ(StoredConfigs()[0].MaxTokens, kWholeNumberMax);

    // A number is left alone.
    SpinEdit1(form)->setValue(1234);
    // Calling the exit handler directly with a valid value shows it keeps the number that setValue
    // already stored.
    form.SpinEdit1Exit();
    EXPECT_EQ(StoredConfigs()[0].MaxTokens, 1234);
}

// The refresh button against a fake provider.
class ModelRefreshTest : public ModelPageTest {
protected:
    TAppForm& StartWithServer() {
        // The OpenAI list comes from the fake server; its domain test stays the real one.
        m_hosts.openAiOrigin = m_server.Origin();
        TAppForm& form = Start();
        // Row 4 is selected so the address and key typed later store into that row.
        ListView1(form)->setCurrentRow(4);
        // Time-outs lower than the defaults of 10 and 120, set through the fields, so they are
        // stored with the row before any request.
        SpinEditConnection(form)->setValue(5);
        SpinEditResponse(form)->setValue(5);
        return form;
    }
    void PointAtServer(const std::string& path) {
        // The fake server's origin plus the given path replaces the address field and is stored
        // through the selected row.
        TypeOver(EditApiUrl(*m_window), QString::fromStdString(m_server.Origin() + path));
    }

    // Each test gets its own fake server; replies queued on it are taken in order by the requests.
    test::FakeServer m_server;
};

TEST_F(ModelRefreshTest, LocalServerFallsBackToApiTagsSilently) {
    TAppForm& form = StartWithServer();
    PointAtServer("/v1/chat/completions");
    // The field's text is kept to show that refresh fills only the drop-down list.
    const QString text = ComboBox1(form)->currentText();
    const std::string before = ModelsBytes();
    // The first reply answers /v1/models, the second answers the fallback to /api/tags.
    m_server.Reply(404, R"({"error":"not found"})");
    m_server.Reply(200, R"({"models":[{"name":""},{"name":"gemma4:e2b"},{"name":"qwen3.5:2b"}]})");

    // The checks follow the call directly, so Button26Click returns only once the requests are
    // done.
    form.Button26Click();

    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/v1/models");
    EXPECT_EQ(requests[1].target, "/api/tags");
    // Of the three entries in the reply, the one with an empty name is dropped, leaving two items.
    EXPECT_EQ(ComboItems(), QStringList({"gemma4:e2b", "qwen3.5:2b"}));
    EXPECT_EQ(ComboBox1(form)->currentText(), text) << "the field's text stays";
    EXPECT_EQ(StatusPanel(form, 0)->text(), "Models found: 2");
    EXPECT_EQ(ModelsBytes(), before) << "filling the list is no change of the field";
    EXPECT_TRUE(Messages().empty());
    // The wait cursor is taken off again once the refresh ends.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ModelRefreshTest, IdentifierListFillsTheDropDownList) {
    TAppForm& form = StartWithServer();
    PointAtServer("/v1/chat/completions");
    // The key is typed with a leading space to check that it is sent untrimmed.
    TypeOver(EditApiKey(form), " key");
    m_server.Reply(200, R"({"object":"list","data":[{"id":"a"},{"id":"b"}]})");

    QTest::mouseClick(Button26(form), Qt::LeftButton);

    ASSERT_EQ(m_server.RequestCount(), 1u);
    // "Bearer " plus " key" gives two spaces in the header.
    EXPECT_EQ(m_server.LastRequest().Header("Authorization"), "Bearer  key") << "the key goes as typed";
    EXPECT_EQ(ComboItems(), QStringList({"a", "b"}));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ModelRefreshTest, ProviderUrlAsksItsFixedListAddress) {
    TAppForm& form = StartWithServer();
    // Scheme and host are upper case, yet the address is still recognized, and the list is asked
    // at the fixed origin rather than at this path.
    TypeOver(EditApiUrl(form), "HTTPS://API.OPENAI.COM/v1/chat/completions");
    m_server.Reply(200, R"({"data":[{"id":"gpt-5.5"}]})");

    form.Button26Click();

    ASSERT_EQ(m_server.RequestCount(), 1u);
    // Only /v1/models is asked; there is no fallback when the list comes back.
    EXPECT_EQ(m_server.LastRequest().target, "/v1/models");
    EXPECT_EQ(ComboItems(), QStringList({"gpt-5.5"}));
}

TEST_F(ModelRefreshTest, FailuresShowTheErrorBox) {
    struct Case {
        const char* name;
        std::vector<test::FakeReply> replies;
        std::string expected; // empty: any message
    };
    // The first case fails at both addresses and shows the second reply's body; the second gets a
    // list whose element has no id.
    const Case cases[] = {
        {"no models at either address",
         {{.status = 404, .body = "nope"}, {.status = 401, .body = R"({"error":"bad key"})"}},
         R"({"error":"bad key"})"},
        {"data element without id", {{.body = R"({"data":[{"name":"x"}]})"}}, ""},
    };
    TAppForm& form = StartWithServer();
    PointAtServer("/v1/chat/completions");
    // An existing item shows that a failed refresh leaves the drop-down list as it was.
    ComboBox1(form)->addItem("kept");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls are cleared so each case counts its own single box.
        m_dialogs.ClearCalls();
        for (const test::FakeReply& reply : c.replies)
            m_server.Push(reply);
        form.Button26Click();
        // One box per failed refresh, however many addresses were tried.
        ASSERT_EQ(Messages().size(), size_t{1});
        const DialogCall box = Messages().back();
        EXPECT_EQ(box.title, "ERROR");
        EXPECT_EQ(box.type, MessageType::Error);
        EXPECT_EQ(box.buttons, DialogButtons(DialogButton::Ok));
        if (!c.expected.empty())
            EXPECT_EQ(box.text.toStdString(), c.expected);
        else
            EXPECT_TRUE(box.text.contains("id")) << box.text.toStdString();
        EXPECT_EQ(ComboItems(), QStringList({"kept"}));
    }

    m_dialogs.ClearCalls();
    // An unused port makes the connection itself fail, a third kind of failure with no reply at
    // all.
    TypeOver(EditApiUrl(form), QString("http://127.0.0.1:%1/v1/chat/completions").arg(test::UnusedPort()));
    form.Button26Click();
    ASSERT_EQ(Messages().size(), size_t{1});
    EXPECT_EQ(Messages().back().title, "ERROR");
    EXPECT_FALSE(Messages().back().text.isEmpty());
    // The wait cursor is taken off after a connection failure as well.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ModelRefreshTest, BlankUrlAsksForItAndSendsNothing) {
    TAppForm& form = StartWithServer();
    ListView1(form)->clearSelection(); // so the blank field itself stores nothing
    // setText replaces the whole text in one change, and with no row selected nothing is stored
    // from it.
    EditApiUrl(form)->setText("  ");
    form.Button26Click();
    ASSERT_EQ(Messages().size(), size_t{1});
    EXPECT_EQ(Messages().back().text.toStdString(), "Please enter API URL!");
    EXPECT_EQ(Messages().back().title, "Warning");
    EXPECT_EQ(Messages().back().type, MessageType::Warning);
    // The focus goes to the address field so it can be filled in.
    EXPECT_TRUE(EditApiUrl(form)->hasFocus());
    // The check stops the refresh before anything is sent.
    EXPECT_EQ(m_server.RequestCount(), 0u);
}

TEST_F(ModelRefreshTest, EscCancelsAStalledRefresh) {
    TAppForm& form = StartWithServer();
    PointAtServer("/v1/chat/completions");
    ComboBox1(form)->addItem("kept");
    // The server sends the headers and then nothing, so the request stays open until it is
    // cancelled.
    m_server.Push({.stallAfterHeaders = true});

    // Esc once the request has been waiting a while.
    int ticksRunning = 0;
    // The timer fires while Button26Click is waiting, so the request wait must keep the event loop
    // turning.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Ten ticks of 20 ms, about 200 ms after the request starts, Esc is pressed on the window.
        if (form.Runner()->IsRunning() && ++ticksRunning == 10)
            QTest::keyClick(&form, Qt::Key_Escape);
    });
    poll.start(20);
    form.Button26Click();
    // The timer is stopped before the checks so no further Esc can be sent.
    poll.stop();

    ASSERT_EQ(Messages().size(), size_t{1});
    EXPECT_EQ(Messages().back().text.toStdString(), kRequestCancelledText);
    EXPECT_EQ(Messages().back().title, "ERROR");
    EXPECT_EQ(m_server.RequestCount(), 1u) << "a cancelled first attempt does not go on to /api/tags";
    // The item added before the refresh is still the only one after the cancel.
    EXPECT_EQ(ComboItems(), QStringList({"kept"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ModelRefreshTest, ListApiModelsShowsTheBodyWhateverItsStatus) {
    TAppForm& form = StartWithServer();
    TypeOver(EditApiUrl(form), "https://api.openai.com/v1/responses");
    TypeOver(EditApiKey(form), "k1");
    // The body holds escaped angle brackets, which the view below shows as "<b>".
    const std::string body = R"({"error":{"message":"Incorrect API key provided: k1. \u003cb\u003e"}})";
    // A 401 status, to show the body is displayed whatever the status.
    m_server.Reply(401, body);

    // The list request goes to the fixed OpenAI origin at /v1/models, with the row's own key.
    QTest::mouseClick(Button24(form), Qt::LeftButton);

    ASSERT_EQ(m_server.RequestCount(), 1u);
    EXPECT_EQ(m_server.LastRequest().target, "/v1/models");
    EXPECT_EQ(m_server.LastRequest().Header("Authorization"), "Bearer k1");
    // Shown as a chat answer: in the text view and rendered into the page.
    EXPECT_EQ(SynEditChat(form)->text().toStdString(),
              R"({"error":{"message":"Incorrect API key provided: k1. <b>"}})");
    // The answer is also written as a page file in the data folder.
    EXPECT_TRUE(FileExists(form.DataFolder() / "temp.html"));
    // No error box here; the failure body is the answer shown in the chat view.
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ModelRefreshTest, ListApiModelsFailureClearsTheStatusBarAndShowsTheError) {
    // An unused port so the request fails to connect.
    m_hosts.openAiOrigin = "http://127.0.0.1:" + std::to_string(test::UnusedPort());
    m_hosts.openAiApiDomain = "127.0.0.1"; // so the OpenAI presets, made for that origin, are OpenAI's
    TAppForm& form = Start();
    // The status bar is given text first so that clearing it can be seen.
    StatusPanel(form, 0)->setText("Prompt Tokens: 5");

    form.Button24Click();

    ASSERT_EQ(Messages().size(), size_t{1});
    EXPECT_EQ(Messages().back().title, "ERROR");
    EXPECT_EQ(Messages().back().type, MessageType::Error);
    EXPECT_FALSE(Messages().back().text.isEmpty());
    // All four panels are blank after the failure, not only the one set above.
    for (int panel = 0; panel < 4; ++panel)
        EXPECT_EQ(StatusPanel(form, panel)->text(), "") << panel;
    // On failure the chat view is not shown.
    EXPECT_FALSE(SynEditChat(form)->isVisible());
}

TEST_F(ModelRefreshTest, ListApiModelsWithAnotherProviderSendsTheOpenAiKeyOrNothing) {
    for (const bool openAiHasKey : {true, false}) {
        SCOPED_TRACE(openAiHasKey ? "an OpenAI configuration has a key" : "none has");
        // The window is dropped so the next Start builds a new one from the models file written
        // below.
        m_window.reset();
        WriteModels(test::ProviderConfigs(openAiHasKey ? "sk-openai" : ""));
        m_hosts.openAiOrigin = m_server.Origin();
        TAppForm& form = Start();
        m_server.Reply(200, R"({"data":[{"id":"gpt-5.5"}]})");
        // Each of these rows belongs to another provider; the button must not send that row's key.
        for (int row = 0; row < test::kOtherProviderRows; ++row) {
            SCOPED_TRACE(ListView1(form)->item(row)->text().toStdString());
            ListView1(form)->setCurrentRow(row);
            // The row's key is kept to show the click leaves the field unchanged.
            const QString selectedKey = EditApiKey(form)->text();
            m_dialogs.ClearCalls();
            // The count before the click tells whether this click sent anything.
            const size_t before = m_server.RequestCount();

            QTest::mouseClick(Button24(form), Qt::LeftButton);

            if (openAiHasKey) {
                ASSERT_EQ(m_server.RequestCount(), before + 1);
                EXPECT_EQ(m_server.LastRequest().target, "/v1/models");
                // The key comes from the OpenAI configuration, not from the selected row.
                EXPECT_EQ(m_server.LastRequest().Header("Authorization"), "Bearer sk-openai");
                test::ExpectNoOtherProvidersKey(m_server.LastRequest());
                EXPECT_TRUE(Messages().empty());
                EXPECT_EQ(SynEditChat(form)->text().toStdString(), R"({"data":[{"id":"gpt-5.5"}]})");
            } else {
                // No configuration has an OpenAI key, so the request is refused before anything is
                // sent.
                EXPECT_EQ(m_server.RequestCount(), before);
                ExpectNoOpenAiKeyRefusal();
                EXPECT_EQ(form.focusWidget(), ListView1(form)) << "at the list, not the selected key";
            }
            EXPECT_EQ(EditApiKey(form)->text(), selectedKey);
        }
    }
}

TEST_F(ModelRefreshTest, RefreshSendsTheKeyOnlyToTheHostItsConfigurationNames) {
    // A second fake server stands at the OpenAI origin, to show it is never asked.
    test::FakeServer openAi;
    m_hosts.openAiOrigin = openAi.Origin();
    TAppForm& form = Start();
    ListView1(form)->setCurrentRow(4);
    m_server.Reply(200, R"({"data":[{"id":"m"}]})");
    // A server whose path names OpenAI's domain is asked for its own list, with its own key.
    PointAtServer("/api.openai.com/v1/chat/completions");
    TypeOver(EditApiKey(form), "proxy-key");

    form.Button26Click();

    // The path only names the domain; the host is the fake server, so the OpenAI origin gets
    // nothing.
    EXPECT_EQ(openAi.RequestCount(), 0u);
    ASSERT_EQ(m_server.RequestCount(), 1u);
    EXPECT_EQ(m_server.LastRequest().target, "/v1/models");
    // The key typed for this row goes to this row's own host.
    EXPECT_EQ(m_server.LastRequest().Header("Authorization"), "Bearer proxy-key");
    EXPECT_EQ(ComboItems(), QStringList({"m"}));
}

} // namespace
} // namespace askwell
