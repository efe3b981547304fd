// Starts the built program as a user would, from the build tree and from an installation made by
// `cmake --install`, and sees the parts it loads after its first paint come up, from outside, in the
// libraries the process maps: the deferred module with the web engine it makes the answer view with,
// and the network module. The program is then stopped.
#include "support/fake_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace askwell {
namespace {

namespace fs = std::filesystem;

constexpr int kRunTimeoutMs = 50000;
// What a started program has loaded once its first paint is done and the hidden parts are made.
constexpr const char* kLoadedAfterFirstPaint[] = {"libaskwell_deferred.so", "libQt6WebEngineCore.so",
                                                  "libaskwell_net.so"};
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

// Whether a process of the web engine's (its renderer, started when the answer view shows its first
// page) runs as a child of `parent`.
bool HasWebEngineChild(qint64 parent) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        QFile stat(QString::fromStdString((entry.path() / "stat").string()));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the command is cut to 15 characters.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (line.contains("(QtWebEngineProc") && rest.size() > 1 && rest[1].toLongLong() == parent)
            return true;
    }
    return false;
}

// Starts the program and watches the libraries it maps until every one of `wanted` is there and the
// web engine's renderer runs beside it, or the time is up, or it ended; then stops it. What never came
// up, with the program's errors, or empty.
std::string MissingAfterStart(const QString& program, const QProcessEnvironment& environment,
                              const std::vector<std::string>& wanted) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, {});
    if (!process.waitForStarted(kRunTimeoutMs))
        return "the program did not start";
    QFile maps(QStringLiteral("/proc/%1/maps").arg(process.processId()));
    std::vector<std::string> missing = wanted;
    bool renderer = false;
    QElapsedTimer waited;
    waited.start();
    while ((!missing.empty() || !renderer) && process.state() == QProcess::Running &&
           !waited.hasExpired(kRunTimeoutMs)) {
        process.waitForFinished(100);
        renderer = renderer || HasWebEngineChild(process.processId());
        if (!maps.open(QIODevice::ReadOnly))
            continue;
        const std::string mapped = maps.readAll().toStdString();
        maps.close();
        std::erase_if(missing,
                      [&](const std::string& library) { return mapped.find(library) != std::string::npos; });
    }
    const bool ended = process.state() != QProcess::Running;
    process.kill();
    process.waitForFinished();
    std::string report;
    for (const std::string& library : missing)
        report += library + " never loaded; ";
    if (!renderer)
        report += "no answer view (its renderer never ran); ";
    if (ended)
        report += "the program ended on its own; ";
    if (!report.empty())
        report += "its errors: " + process.readAllStandardError().toStdString();
    return report;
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
        EXPECT_EQ(MissingAfterStart(Text(layout.program), FirstStartEnvironment(home.Path()),
                                    {std::begin(kLoadedAfterFirstPaint), std::end(kLoadedAfterFirstPaint)}),
                  "");
    }
}

} // namespace
} // namespace askwell
