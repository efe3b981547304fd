// Starts the built program as a user would, from the build tree and from an installation made by
// `cmake --install`, and sees the parts it loads after its first paint come up: the answer view,
// made by the deferred module, and the network module. The program reports them and quits when
// ASKWELL_STARTUP_REPORT is set (src/app/main.cpp).
#include "support/fake_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace askwell {
namespace {

namespace fs = std::filesystem;

constexpr int kRunTimeoutMs = 50000;
constexpr const char* kUnreachableProxy = "http://127.0.0.1:9";

QString Text(const fs::path& path) {
    return QString::fromStdString(path.string());
}

struct Finished {
    bool finished = false;
    int exitCode = -1;
    std::string output;
    std::string errors;
};

Finished RunProgram(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Finished run;
    run.finished = process.waitForFinished(kRunTimeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAllStandardOutput().toStdString();
    run.errors = process.readAllStandardError().toStdString();
    return run;
}

// A first start: fresh home and runtime folders, no desktop to ask, no way to the network.
QProcessEnvironment FirstStartEnvironment(const fs::path& home) {
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "no_proxy", "NO_PROXY"})
        environment.remove(QString::fromLatin1(name));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("ASKWELL_STARTUP_REPORT", "1");
    environment.insert("ASKWELL_COLOR_SCHEME", "light");
    environment.insert("HOME", Text(home));
    environment.insert("XDG_CONFIG_HOME", Text(home / ".config"));
    environment.insert("XDG_CACHE_HOME", Text(home / ".cache"));
    environment.insert("XDG_DATA_HOME", Text(home / ".local" / "share"));
    environment.insert("XDG_RUNTIME_DIR", Text(home / "runtime"));
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        environment.insert(QString::fromLatin1(name), kUnreachableProxy);
    return environment;
}

TEST(ProgramStart, LoadsItsModulesFromTheBuildTreeAndFromAnInstallation) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the web engine's Chromium cannot start inside an AddressSanitizer process";
#endif
    int argc = 1;
    char name[] = "program_start_tests";
    char* argv[] = {name, nullptr};
    const QCoreApplication app(argc, argv);

    test::TempDir prefix;
    const Finished install = RunProgram(QStringLiteral(ASKWELL_CMAKE_COMMAND),
                                        {"--install", ASKWELL_BUILD_DIR, "--prefix", Text(prefix.Path())},
                                        QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(install.finished && install.exitCode == 0) << install.output << install.errors;

    const struct {
        const char* label;
        fs::path program;
    } layouts[] = {
        {"build tree", ASKWELL_PROGRAM},
        {"installed", prefix.Path() / "bin" / fs::path(ASKWELL_PROGRAM).filename()},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.label);
        test::TempDir home;
        const Finished run = RunProgram(Text(layout.program), {}, FirstStartEnvironment(home.Path()));
        EXPECT_TRUE(run.finished) << "no report within " << kRunTimeoutMs << " ms";
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.output, "answer view: made\nnetwork module: loaded\n") << run.errors;
    }
}

} // namespace
} // namespace askwell
