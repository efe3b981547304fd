// The files the program owns survive a crash at any point of a save and a full disk: each still
// reads, and holds either what it held before the save or what the save wrote.
#include "config/model_store.h"
#include "config/settings.h"
#include "platform/error.h"
#include "platform/file_recovery.h"
#include "platform/file_util.h"
#include "platform/ini_file.h"
#include "support/file_faults.h"
#include "support/file_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace askwell {
namespace {

namespace fs = std::filesystem;
using test::Entries;
using namespace std::chrono_literals;

const PresetOrigins kOrigins{"https://api.openai.test", "https://gemini.test", "https://anthropic.test"};

// Generation n of each file. The sizes grow and shrink with n, so that a file cut short or mixed
// from two generations cannot pass for either.
std::string Padding(int n) {
    return std::string(static_cast<size_t>(n % 37) * 50, static_cast<char>('a' + n % 26));
}

std::vector<TModelConfig> ModelsOf(int n) {
    TModelConfig config;
    config.Name = "gen " + std::to_string(n);
    config.APIURL = "https://api.openai.test/v1/chat/completions";
    config.APIKey = "sk-" + Padding(n);
    config.Model = "model-" + std::to_string(n);
    config.Temperature = "0.1";
    config.MaxTokens = n;
    config.ConnectionTimeout = 10;
    config.ResponseTimeout = 120;
    return {config, config};
}

// Generation n of the day log: written whole every fourth generation, else the log before it with
// an entry appended, as sends add their exchanges. Every piece ends with its generation's mark.
std::string LogEntry(int n) {
    return "> prompt " + std::to_string(n) + "\r\n" + Padding(n) + "\r\n#gen " + std::to_string(n) +
           "\r\n\r\n";
}
bool LogWrittenWhole(int n) {
    return n % 4 == 0;
}
std::string LogOf(int n) {
    if (LogWrittenWhole(n)) {
        std::string log;
        for (int line = 0; line <= n % 23; ++line)
            log += "> prompt " + std::to_string(n) + " " + Padding(n + line) + "\r\n";
        return log + "#gen " + std::to_string(n) + "\r\n";
    }
    return LogOf(n - 1) + LogEntry(n);
}

class CrashSafety : public testing::Test {
protected:
    fs::path ModelsFile() const { return m_dir / "models.json"; }
    fs::path SettingsFile() const { return m_dir / "settings.ini"; }
    fs::path LogFile() const { return m_dir / "2026-12-13.txt"; }

    // The three saves of generation n, as the window makes them.
    void SaveModels(int n) const {
        ModelConfigs store(ModelsFile(), kOrigins);
        for (const TModelConfig& config : ModelsOf(n))
            store.AddModelConfig(config);
        store.SaveModelConfigs();
    }
    void SaveSettings(Settings& settings, int n) const { settings.SetLastModel("gen " + std::to_string(n)); }
    void SaveLog(int n, bool whole) const {
        if (whole)
            WriteFileAtomic(LogFile(), LogOf(n), /*ownerOnly=*/true);
        else
            AppendToFile(LogFile(), LogEntry(n));
    }

    // The generation each file holds; fails the test when a file does not read or matches none.
    int ModelsGeneration() const {
        const ModelsFileContent content = ParseModelsFile(ReadFileBytes(ModelsFile()));
        EXPECT_EQ(content.state, ModelsFileState::Valid);
        if (content.state != ModelsFileState::Valid || content.configs.empty())
            return -1;
        const int n = content.configs[0].MaxTokens;
        EXPECT_EQ(content.configs, ModelsOf(n));
        return n;
    }
    int SettingsGeneration() const {
        IniFile file(SettingsFile());
        EXPECT_NO_THROW(file.Load());
        const std::string name = file.ReadString(kSettingsSection, kKeyLastModel, "");
        EXPECT_TRUE(name.starts_with("gen ")) << name;
        return name.starts_with("gen ") ? std::stoi(name.substr(4)) : -1;
    }
    int LogGeneration() const {
        const std::string log = ReadFileBytes(LogFile());
        const size_t mark = log.rfind("#gen ");
        EXPECT_NE(mark, std::string::npos);
        if (mark == std::string::npos)
            return -1;
        const int n = std::atoi(log.c_str() + mark + 5);
        EXPECT_EQ(log, LogOf(n));
        return n;
    }

    test::TempDir m_dir;
};

// A kill at any point of a save, then the next start: every file reads and holds what it held before
// the save or what the save wrote, and nothing of the save is left lying about.
TEST_F(CrashSafety, KillDuringSavesLeavesOldOrNewContent) {
    constexpr int kKills = 1000;
    // A round of the saves as this machine makes them (each save syncs to the disk), so that the
    // kills spread over every file and both ways of writing the log whatever the disk's speed.
    Settings first = Settings::Open(m_dir.Path());
    auto round = std::chrono::microseconds::max();
    for (int n = 0; n < 5; ++n) {
        const auto roundStart = std::chrono::steady_clock::now();
        SaveModels(0);
        SaveSettings(first, 0);
        SaveLog(0, true);
        SaveLog(1, false);
        round = std::min(round, std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - roundStart));
    }
    SaveLog(0, true);

    const std::set<std::string> ownFiles = {"models.json", "settings.ini", LogFile().filename().string()};
    std::mt19937 random(20261213);
    int models = 0, settings = 0, log = 0, filesChecked = 0, appendsFinished = 0, temporaryRemoved = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        const int start = std::max({models, settings, log}) + 1;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                Settings own = Settings::Open(m_dir.Path());
                for (int n = start;; ++n) {
                    SaveModels(n);
                    SaveSettings(own, n);
                    // The log on disk may be older than generation n - 1: the first save is whole.
                    SaveLog(n, n == start || LogWrittenWhole(n));
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "save failed: %s\n", e.what());
            }
            std::_Exit(1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (2 * round.count() + 1)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the saving child ended by itself";

        // The next start.
        for (const std::string& name : Entries(m_dir.Path())) {
            appendsFinished += name.ends_with(".append");
            temporaryRemoved += name.ends_with(".tmp");
        }
        CleanUpInterruptedSaves(m_dir.Path());
        ASSERT_EQ(Entries(m_dir.Path()), ownFiles) << "after kill " << kill;

        // Each file holds one whole generation, never one older than before the kill.
        const int m = ModelsGeneration(), s = SettingsGeneration(), l = LogGeneration();
        filesChecked += 3;
        ASSERT_TRUE(m >= models && s >= settings && l >= log) << m << " " << s << " " << l;
        models = m;
        settings = s;
        log = l;
    }
    std::cout << "[ figures  ] " << kKills << " kills, " << filesChecked
              << " files checked; generations saved: " << models << " models.json, " << settings
              << " settings.ini, " << log << " log; " << appendsFinished << " appends finished and "
              << temporaryRemoved << " temporary files removed at the next start\n";
}

class FullDisk : public CrashSafety, public testing::WithParamInterface<const char*> {
protected:
    // Writes the parameter's file, more bytes than the limit below allows.
    void Save() {
        const std::string which = GetParam();
        if (which == "models.json")
            SaveModels(40);
        else if (which == "settings.ini") {
            Settings settings = Settings::Open(m_dir.Path());
            settings.SetLastModel("gen 40 " + Padding(40) + Padding(40));
        } else
            SaveLog(40, true);
    }
};

TEST_P(FullDisk, FailedSaveKeepsOldFileAndReportsWhy) {
    SaveModels(1);
    Settings settings = Settings::Open(m_dir.Path());
    SaveSettings(settings, 1);
    SaveLog(1, true);
    const std::string file = GetParam();
    const std::string before = ReadFileBytes(m_dir / file);

    // The file-size limit stands in for a full disk: the write fails part-way with EFBIG.
    const int code = test::RunWithFileSizeLimit(256, [&] {
        try {
            Save();
        } catch (const Error& e) {
            const std::string message = e.what();
            const bool clear = message.find("Cannot write file") != std::string::npos &&
                               message.find(file) != std::string::npos &&
                               message.find("File too large") != std::string::npos;
            if (!clear)
                std::fprintf(stderr, "unclear message: %s\n", message.c_str());
            return clear ? 0 : 3;
        } catch (...) {
            return 2;
        }
        return 1;
    });
    EXPECT_EQ(code, 0) << "1: the save did not fail; 2: not an askwell::Error; 3: unclear message";

    EXPECT_EQ(ReadFileBytes(m_dir / file), before);
    // No half-written temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(m_dir.Path()))
        EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Files, FullDisk, testing::Values("models.json", "settings.ini", "2026-12-13.txt"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             const std::string name = info.param;
                             return name == "models.json"    ? "models"
                                    : name == "settings.ini" ? "settings"
                                                             : "log";
                         });

// The files with keys and options are the user's alone after every write, whatever rights an
// older file had.
TEST_F(CrashSafety, OwnerOnlyAfterEveryWrite) {
    struct Case {
        const char* name;
        fs::path file;
        std::function<void()> save;
    };
    Settings settings = Settings::Open(m_dir.Path());
    const Case cases[] = {
        {"models.json", ModelsFile(), [&] { SaveModels(3); }},
        {"settings.ini", SettingsFile(), [&] { SaveSettings(settings, 3); }},
    };
    for (const Case& c : cases) {
        for (const mode_t wider : {mode_t{0644}, mode_t{0666}, mode_t{0604}}) {
            SCOPED_TRACE(std::string(c.name) + " was " + std::to_string(wider));
            c.save();
            ASSERT_EQ(::chmod(c.file.c_str(), wider), 0);
            c.save();
            EXPECT_EQ(test::ModeOf(c.file), 0600u);
        }
    }
}

} // namespace
} // namespace askwell
