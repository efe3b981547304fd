#pragma once

#include "config/model_store.h"
#include "platform/file_util.h"
#include "recording_dialogs.h"
#include "support/fake_server.h"
#include "ui/main_window.h"

#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace askwell::test {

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

    template <typename T> T* Find(const char* name) {
        T* found = m_window->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    std::string SettingsText() const { return ReadTextFile(SettingsFile()); }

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

} // namespace askwell::test
