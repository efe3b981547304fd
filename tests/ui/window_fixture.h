#pragma once

#include "config/model_store.h"
#include "platform/file_util.h"
#include "recording_dialogs.h"
#include "support/fake_server.h"
#include "support/file_helpers.h"
#include "ui/views/picture_view.h"
#include "ui/window/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QString>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWebEngineView>

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace askwell::test {

// The window's parts by objectName, as the tests reach them: the window keeps its controls to itself.
namespace parts {

template <typename T> T* Named(const QObject& root, const char* name) {
    T* found = root.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}
// One line per part reads as a table.
// clang-format off
inline QAction* About1(const TAppForm& window) { return Named<QAction>(window, "About1"); }
inline QToolButton* Button1(const TAppForm& window) { return Named<QToolButton>(window, "Button1"); }
inline QToolButton* Button13(const TAppForm& window) { return Named<QToolButton>(window, "Button13"); }
inline QToolButton* Button2(const TAppForm& window) { return Named<QToolButton>(window, "Button2"); }
inline QToolButton* Button20(const TAppForm& window) { return Named<QToolButton>(window, "Button20"); }
inline QPushButton* Button22(const TAppForm& window) { return Named<QPushButton>(window, "Button22"); }
inline QPushButton* Button24(const TAppForm& window) { return Named<QPushButton>(window, "Button24"); }
inline QToolButton* Button26(const TAppForm& window) { return Named<QToolButton>(window, "Button26"); }
inline QPushButton* Button4(const TAppForm& window) { return Named<QPushButton>(window, "Button4"); }
inline QPushButton* Button5(const TAppForm& window) { return Named<QPushButton>(window, "Button5"); }
inline QPushButton* ButtonDeleteModel(const TAppForm& window) { return Named<QPushButton>(window, "ButtonDeleteModel"); }
inline QPushButton* ButtonNewModel(const TAppForm& window) { return Named<QPushButton>(window, "ButtonNewModel"); }
inline QCheckBox* CheckBox1(const TAppForm& window) { return Named<QCheckBox>(window, "CheckBox1"); }
inline QAction* Clear1(const TAppForm& window) { return Named<QAction>(window, "Clear1"); }
inline QComboBox* ComboBox1(const TAppForm& window) { return Named<QComboBox>(window, "ComboBox1"); }
inline QComboBox* ComboBox2(const TAppForm& window) { return Named<QComboBox>(window, "ComboBox2"); }
inline QAction* Cut1(const TAppForm& window) { return Named<QAction>(window, "Cut1"); }
inline QAction* Delete1(const TAppForm& window) { return Named<QAction>(window, "Delete1"); }
inline QLineEdit* Edit2(const TAppForm& window) { return Named<QLineEdit>(window, "Edit2"); }
inline QLineEdit* Edit4(const TAppForm& window) { return Named<QLineEdit>(window, "Edit4"); }
inline QLineEdit* EditApiKey(const TAppForm& window) { return Named<QLineEdit>(window, "EditApiKey"); }
inline QLineEdit* EditApiUrl(const TAppForm& window) { return Named<QLineEdit>(window, "EditApiUrl"); }
inline QLineEdit* EditVision(const TAppForm& window) { return Named<QLineEdit>(window, "EditVision"); }
inline QAction* EnterkeyclicksSendbutton1(const TAppForm& window) { return Named<QAction>(window, "EnterkeyclicksSendbutton1"); }
inline QAction* Exit1(const TAppForm& window) { return Named<QAction>(window, "Exit1"); }
inline QAction* Help2(const TAppForm& window) { return Named<QAction>(window, "Help2"); }
inline QAction* KeysInKeyring1(const TAppForm& window) { return Named<QAction>(window, "KeysInKeyring1"); }
inline PictureView* Image1(const TAppForm& window) { return Named<PictureView>(window, "Image1"); }
inline QLabel* Label4(const TAppForm& window) { return Named<QLabel>(window, "Label4"); }
inline QListWidget* ListView1(const TAppForm& window) { return Named<QListWidget>(window, "ListView1"); }
inline QAction* Load1(const TAppForm& window) { return Named<QAction>(window, "Load1"); }
inline QAction* MaintainConversationFlow1(const TAppForm& window) { return Named<QAction>(window, "MaintainConversationFlow1"); }
inline QPlainTextEdit* Memo1(const TAppForm& window) { return Named<QPlainTextEdit>(window, "Memo1"); }
inline QPlainTextEdit* Memo3(const TAppForm& window) { return Named<QPlainTextEdit>(window, "Memo3"); }
inline QAction* MenuItem2(const TAppForm& window) { return Named<QAction>(window, "MenuItem2"); }
inline QAction* MenuItem6(const TAppForm& window) { return Named<QAction>(window, "MenuItem6"); }
inline QTabWidget* PageControl1(const TAppForm& window) { return Named<QTabWidget>(window, "PageControl1"); }
inline QTabWidget* PageControl2(const TAppForm& window) { return Named<QTabWidget>(window, "PageControl2"); }
inline QWidget* PanelBrowser(const TAppForm& window) { return Named<QWidget>(window, "PanelBrowser"); }
inline QAction* Paste1(const TAppForm& window) { return Named<QAction>(window, "Paste1"); }
inline QMenu* PopupMenu2(const TAppForm& window) { return Named<QMenu>(window, "PopupMenu2"); }
inline QMenu* PopupMenu4(const TAppForm& window) { return Named<QMenu>(window, "PopupMenu4"); }
inline QAction* ResettoDefaults1(const TAppForm& window) { return Named<QAction>(window, "ResettoDefaults1"); }
inline QAction* Save1(const TAppForm& window) { return Named<QAction>(window, "Save1"); }
inline QAction* SaveImages1(const TAppForm& window) { return Named<QAction>(window, "SaveImages1"); }
inline QAction* SaveLogs1(const TAppForm& window) { return Named<QAction>(window, "SaveLogs1"); }
inline QAction* SelectAll1(const TAppForm& window) { return Named<QAction>(window, "SelectAll1"); }
inline QAction* SendFeedback1(const TAppForm& window) { return Named<QAction>(window, "SendFeedback1"); }
inline QAction* Settings1(const TAppForm& window) { return Named<QAction>(window, "Settings1"); }
inline QAction* ShowRawJSON1(const TAppForm& window) { return Named<QAction>(window, "ShowRawJSON1"); }
inline QSpinBox* SpinEdit1(const TAppForm& window) { return Named<QSpinBox>(window, "SpinEdit1"); }
inline QSpinBox* SpinEditConnection(const TAppForm& window) { return Named<QSpinBox>(window, "SpinEditConnection"); }
inline QSpinBox* SpinEditResponse(const TAppForm& window) { return Named<QSpinBox>(window, "SpinEditResponse"); }
inline QSplitter* Splitter1(const TAppForm& window) { return Named<QSplitter>(window, "Splitter1"); }
inline QsciScintilla* SynEditChat(const TAppForm& window) { return Named<QsciScintilla>(window, "SynEditChat"); }
inline QsciScintilla* SynEditLog(const TAppForm& window) { return Named<QsciScintilla>(window, "SynEditLog"); }
inline QWidget* TabSheet2(const TAppForm& window) { return Named<QWidget>(window, "TabSheet2"); }
inline QWidget* TabSheet3(const TAppForm& window) { return Named<QWidget>(window, "TabSheet3"); }
inline QTimer* TimerChecker(const TAppForm& window) { return Named<QTimer>(window, "TimerChecker"); }
inline QAction* UpdateNotifications1(const TAppForm& window) { return Named<QAction>(window, "UpdateNotifications1"); }
inline QAction* ViewasMarkdown1(const TAppForm& window) { return Named<QAction>(window, "ViewasMarkdown1"); }
// clang-format on
// Made after the first paint, and only when the window makes the HTML view: null until then.
inline QWebEngineView* WebBrowser1(const TAppForm& window) {
    return window.findChild<QWebEngineView*>("WebBrowser1");
}
// The status bar's panels, 0 to 3.
inline QLabel* StatusPanel(const TAppForm& window, int panel) {
    return Named<QLabel>(window, QString("StatusPanel%1").arg(panel + 1).toUtf8().constData());
}

} // namespace parts
using namespace parts;

// The real main window in a temporary executable folder (which, being writable, is also the data
// folder), with recorded dialogs, URL openings and restarts, and no HTML view.
class WindowFixture : public ::testing::Test {
protected:
    WindowFixture() {
        std::filesystem::create_directories(ExecutableFolder());
        std::filesystem::create_directories(m_temp / "config");
        // The identity is read from the executable's file, which only has to exist.
        WriteFileAtomic(ExecutableFolder() / "askwell", "");
    }

    std::filesystem::path ExecutableFolder() const { return m_temp / "bin"; }
    std::filesystem::path DataFolder() const { return ExecutableFolder(); }
    std::filesystem::path SettingsFile() const { return DataFolder() / "settings.ini"; }
    std::filesystem::path ModelsFile() const { return DataFolder() / "models.json"; }

    // Section "Settings" with the given "Key=Value" lines, as the program writes it.
    void WriteSettings(const std::vector<std::string>& lines) {
        std::string text = std::string(kUtf8Bom) + "[Settings]\r\n";
        for (const std::string& line : lines) {
            text += line + "\r\n";
        }
        WriteFileAtomic(SettingsFile(), text + "\r\n");
    }

    void WriteModels(const std::vector<TModelConfig>& configs) {
        WriteFileAtomic(ModelsFile(), RenderModelsFile(configs));
    }

    AppEnvironment Environment() {
        AppEnvironment environment;
        environment.executablePath = ExecutableFolder() / "askwell";
        environment.perUserBase = m_temp / "config";
        environment.hosts = m_hosts;
        environment.uiLanguageId = 0;
        environment.createHtmlView = false;
        environment.openUrl = [this](const QUrl& url) { m_openedUrls.push_back(url); };
        environment.restart = [this] { ++m_restarts; };
        environment.quit = [this] { ++m_quits; };
        return environment;
    }

    TAppForm& CreateWindow() {
        m_window = std::make_unique<TAppForm>(Environment());
        return *m_window;
    }

    // The window on screen, as the user sees it after start.
    TAppForm& CreateShownWindow() {
        TAppForm& form = CreateWindow();
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        return form;
    }

    TAppForm& Window() { return *m_window; }

    template <typename T> T* Find(const char* name) { return Named<T>(*m_window, name); }

    std::string SettingsText() const { return ReadTextFile(SettingsFile()); }

    // A request to OpenAI refused because no OpenAI configuration has a key: its one box, and the
    // API Settings panel open to add one.
    void ExpectNoOpenAiKeyRefusal() {
        const std::vector<DialogCall> messages = m_dialogs.CallsOf(DialogKind::Message);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text,
                  "This request goes to the OpenAI API, and no OpenAI configuration has a key. "
                  "Enter your OpenAI key in an OpenAI configuration under API Settings; keys of "
                  "other providers are never sent to OpenAI.");
        EXPECT_EQ(messages[0].title, "CREDENTIALS");
        EXPECT_EQ(messages[0].type, MessageType::Information);
        EXPECT_TRUE(Settings1(*m_window)->isChecked());
    }

    TempDir m_temp;
    ServiceHosts m_hosts;
    RecordingDialogs m_dialogs; // made before the window and gone after it
    std::vector<QUrl> m_openedUrls;
    int m_restarts = 0;
    int m_quits = 0;
    std::unique_ptr<TAppForm> m_window;
};

inline TModelConfig Config(const std::string& name, const std::string& model = "gpt-5.5") {
    TModelConfig config = NewModelConfig();
    config.Name = name;
    config.APIURL = "https://api.openai.com/v1/chat/completions";
    config.Model = model;
    return config;
}

// A configuration of each other kind of provider, each with a key that must never reach OpenAI,
// then one on the OpenAI host holding `openAiKey`.
inline std::vector<TModelConfig> ProviderConfigs(const std::string& openAiKey) {
    const auto config = [](const char* name, const char* url, const char* key) {
        TModelConfig made = NewModelConfig();
        made.Name = name;
        made.APIURL = url;
        made.APIKey = key;
        return made;
    };
    TModelConfig openAi = Config("OpenAI");
    openAi.APIKey = openAiKey;
    return {config("Claude", "https://api.anthropic.com/v1/messages", "sk-ant-claude"),
            config("Gemini", "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions",
                   "AIza-gemini"),
            config("Local", "http://127.0.0.1:11434/api/chat", "local-key"),
            // Names OpenAI's domain, but in its path: its key belongs to the proxy.
            config("Proxy", "https://proxy.example/api.openai.com/v1/chat/completions", "proxy-key"), openAi};
}
inline constexpr int kOtherProviderRows = 4;

// No header of the request holds the key of a configuration that is not OpenAI's.
inline void ExpectNoOtherProvidersKey(const RecordedRequest& request) {
    for (const TModelConfig& other : ProviderConfigs("")) {
        for (const auto& [name, value] : request.headers) {
            if (!other.APIKey.empty()) {
                EXPECT_EQ(value.find(other.APIKey), std::string::npos) << name << ": " << value;
            }
        }
    }
}

} // namespace askwell::test
