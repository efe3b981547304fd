#pragma once

#include "config/model_store.h"
#include "platform/file_util.h"
#include "recording_dialogs.h"
#include "support/fake_server.h"
#include "support/file_helpers.h"
#include "ui/window/main_window.h"

#include <QAction>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace askwell::test {

// A control of the window by its objectName, the way tests reach the pages' controls; a missing
// one fails the test.
template <typename T> T* FindControl(const QObject& window, const char* name) {
    T* found = window.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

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

    TAppForm& Window() { return *m_window; }

    template <typename T> T* Find(const char* name) { return FindControl<T>(*m_window, name); }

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
        EXPECT_TRUE(m_window->Settings1->isChecked());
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
