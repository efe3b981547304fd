// What the largest answer a user can get costs the machine: a 60 MB Markdown answer (the transfer limit
// is 64 MB) sent to the real window, whole or streamed, with the rendered page on view. The figure is
// the peak of the summed PSS of the program and every process it started (the web engine's helpers),
// sampled on a thread of its own from the SEND until the page has settled. The fake provider runs in a
// process of its own, left out of the sum: its copies of the answer are the bench's, not Askwell's.
//
//   measure_huge_answer whole|streamed [--size MB]   under an X display (scripts/bench starts Xvfb)

#include "window_work/window_bench.h"

#include "support/figure.h"
#include "support/process_tree.h"
#include "support/realistic_answer.h"

#include <QWebEngineView>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <thread>

namespace askwell {
namespace {

using namespace bench;

// Samples the summed PSS (without `leaveOut`) every 100 ms until it is destroyed.
class PeakMemory {
public:
    explicit PeakMemory(pid_t leaveOut) : m_leaveOut(leaveOut), m_thread([this] { Run(); }) {}
    ~PeakMemory() {
        m_stop = true;
        m_thread.join();
    }
    PeakMemory(const PeakMemory&) = delete;
    PeakMemory& operator=(const PeakMemory&) = delete;

    double PeakMb() const { return static_cast<double>(m_peakKb.load()) / 1024.0; }
    double OwnPeakMb() const { return static_cast<double>(m_ownPeakKb.load()) / 1024.0; }

private:
    void Run() {
        while (!m_stop) {
            const long kb = TreePssKb(getpid(), m_leaveOut);
            if (kb > m_peakKb)
                m_peakKb = kb;
            const long own = PssKb(getpid());
            if (own > m_ownPeakKb)
                m_ownPeakKb = own;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<long> m_peakKb{0};
    std::atomic<long> m_ownPeakKb{0};
    pid_t m_leaveOut;
    std::thread m_thread;
};

// The answer as chat completion events of 16 KB each: the transfer stays under its limit.
std::string StreamOf(const std::string& answer) {
    constexpr size_t kPiece = 16 * 1024;
    std::string body;
    body.reserve(answer.size() + answer.size() / 16 + 4096);
    for (size_t at = 0; at < answer.size();) {
        size_t end = std::min(answer.size(), at + kPiece);
        while (end < answer.size() && (static_cast<unsigned char>(answer[end]) & 0xC0) == 0x80)
            ++end;
        body += "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"";
        body += JsonEscape(std::string_view(answer).substr(at, end - at));
        body += "\"},\"finish_reason\":null}]}\n\n";
        at = end;
    }
    body += "data: {\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";
    return body;
}

// The provider, served by a child process until the window's process closes `keepAlive`.
struct Provider {
    pid_t pid = 0;
    std::string origin;
    fs::path caFile;
    int keepAlive = -1;
};

// Forks before the application has threads; the child makes the answer and serves it once.
Provider ServeInOwnProcess(bool streamed, size_t megabytes) {
    int ready[2];
    int alive[2];
    if (pipe(ready) != 0 || pipe(alive) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (pid == 0) {
        close(ready[0]);
        close(alive[1]);
        {
            test::FakeServer server(test::FakeServer::Mode::Tls);
            test::FakeReply reply;
            {
                const std::string answer = RealisticAnswer(megabytes * kMegabyte);
                reply.body = streamed ? StreamOf(answer) : ChatAnswerJson(answer);
                std::printf("answer %.1f MB, transfer %.1f MB\n",
                            static_cast<double>(answer.size()) / kMegabyte,
                            static_cast<double>(reply.body.size()) / kMegabyte);
            }
            reply.status = 200;
            reply.contentType = streamed ? "text/event-stream" : "application/json";
            server.Push(std::move(reply));
            const std::string said = server.Origin() + "\n" + server.CaFile().string() + "\n";
            if (write(ready[1], said.data(), said.size()) != static_cast<ssize_t>(said.size()))
                std::perror("write");
            close(ready[1]);
            char byte = 0;
            while (read(alive[0], &byte, 1) > 0) {
            }
        }
        std::fflush(stdout);
        _exit(0);
    }
    close(ready[1]);
    close(alive[0]);
    std::string said;
    char buffer[4096];
    for (ssize_t got = 0; (got = read(ready[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<size_t>(got));
    close(ready[0]);
    Provider provider;
    provider.pid = pid;
    provider.keepAlive = alive[1];
    std::istringstream lines(said);
    std::string ca;
    if (!std::getline(lines, provider.origin) || !std::getline(lines, ca)) {
        std::fprintf(stderr, "the provider did not start\n");
        std::exit(1);
    }
    provider.caFile = ca;
    return provider;
}

void StopProvider(const Provider& provider) {
    close(provider.keepAlive);
    waitpid(provider.pid, nullptr, 0);
}

int Measure(bool streamed, size_t megabytes, const Provider& provider) {
    Sandbox sandbox(provider.origin, provider.caFile);
    PrintingDialogs dialogs;
    TAppForm& form = sandbox.Start({streamed ? "StreamAnswers=ON" : "StreamAnswers=OFF"}, 1, true);
    if (!WaitFor([&] { return Part<QWebEngineView>(form, "WebBrowser1") != nullptr; }, 10000)) {
        std::fprintf(stderr, "the HTML view was not made\n");
        return 1;
    }
    auto* view = Part<QWebEngineView>(form, "WebBrowser1");
    // The empty page first, so that the helpers' own start is in the idle figure.
    WaitFor([] { return false; }, 3000);
    const double idleMb = static_cast<double>(TreePssKb(getpid(), provider.pid)) / 1024.0;

    int loads = 0;
    QObject::connect(view, &QWebEngineView::loadFinished, view, [&](bool) { ++loads; });
    PeakMemory peak(provider.pid);
    const Clock::time_point start = Clock::now();
    sandbox.Send("Write it all");
    // The page has settled when no load has finished for ten seconds (a streamed answer loads its
    // page at the start and may load it again at the end).
    int seen = -1;
    Clock::time_point lastChange = Clock::now();
    WaitFor(
        [&] {
            if (loads != seen) {
                seen = loads;
                lastChange = Clock::now();
            }
            return loads > 0 && Ms(Clock::now() - lastChange) > 10000;
        },
        600000);
    const double seconds = Ms(Clock::now() - start) / 1000.0;
    const std::string mode = streamed ? "streamed" : "whole";
    std::printf(
        "%s: idle %.0f MB, peak %.0f MB over every process (the window's own %.0f MB), %d page loads, "
        "%.1f s\n",
        mode.c_str(), idleMb, peak.PeakMb(), peak.OwnPeakMb(), loads, seconds);
    PrintFigure("huge.pss." + mode, peak.PeakMb(), "MB");
    if (!streamed)
        PrintFigure("huge.size", static_cast<double>(megabytes), "MB");
    return 0;
}

} // namespace
} // namespace askwell

int main(int argc, char** argv) {
    bool streamed = false;
    size_t megabytes = 60;
    bool chosen = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "whole") == 0 || std::strcmp(argv[i], "streamed") == 0) {
            streamed = argv[i][0] == 's';
            chosen = true;
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            megabytes = static_cast<size_t>(std::atoi(argv[++i]));
        }
    }
    if (!chosen) {
        std::fprintf(stderr, "usage: measure_huge_answer whole|streamed [--size MB]\n");
        return 2;
    }
    std::fflush(stdout);
    const askwell::Provider provider = askwell::ServeInOwnProcess(streamed, megabytes);
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int result = 0;
    {
        QApplication app(argc, argv);
        result = askwell::Measure(streamed, megabytes, provider);
    }
    askwell::StopProvider(provider);
    return result;
}
