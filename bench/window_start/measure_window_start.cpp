// Start-up time and idle memory of the application against two yardsticks: a minimal Qt Widgets
// window and a minimal Qt WebEngine window showing one page.
//
//   measure_window_start [--runs N] [--settle SECONDS] [--variant NAME VAR=VALUE]...
//                        ASKWELL REF_WIDGETS REF_WEBENGINE
//
// Each --variant runs the application once more in every round, with VAR=VALUE added to its
// environment, and reports it as askwell_NAME: the same program with and without a start-up measure
// in one interleaved run (LD_PRELOAD of the libraries a module keeps out of the start, say).
//
// Runs under the X display in $DISPLAY (a private Xvfb: nothing else may map windows there). Each
// program runs N times, the three interleaved. Start-up is the time from fork to the MapNotify of
// the program's top-level window, read from the X server itself (SubstructureNotify on the root
// window, selected before the fork); beside it, the processor time its threads had used by then.
// Memory is the summed PSS of the program and all its descendants (the web engine's helper
// processes) a fixed settle time after the map, by which the application's answer view has been
// made and has loaded its page.
//
// The application runs from a copy in a private folder, so its data folder (the executable's
// folder when writable) is that copy's; between runs everything but the executable, its modules
// and its Languages folder is deleted there. HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME and
// XDG_RUNTIME_DIR point into the same private folder for all three programs. The update check
// goes through libcurl, which takes its proxy from the environment: every proxy variable points at
// 127.0.0.1:9, where nothing listens, so no run can reach the network.
#include "support/figure.h"
#include "support/process_tree.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using askwell::bench::Median;
using askwell::bench::PrintFigure;
using askwell::bench::ProcessTree;
using askwell::bench::PssKb;

constexpr const char* kUnreachableProxy = "http://127.0.0.1:9";
constexpr double kMapTimeoutSeconds = 60.0;
constexpr double kExitGraceSeconds = 5.0;

double NowSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Program {
    std::string name;    // figure key part: widgets, webengine, askwell, askwell_<variant>
    fs::path executable; // what runs
    std::vector<std::string> extraEnvironment; // VAR=VALUE entries added for this program
    std::vector<double> startupMs;
    std::vector<double> cpuMs;
    std::vector<double> memoryMb;
    std::vector<double> processes;
};

struct Sample {
    double startupMs = 0;
    double cpuMs = 0;
    double memoryMb = 0;
    int processes = 0;
};

// ---- the private folders -----------------------------------------------------------------------

struct Workspace {
    fs::path root;
    fs::path appFolder; // the application's copy, also its data folder
    fs::path home;
    fs::path runtime;
    fs::path logs;
};

Workspace MakeWorkspace(const fs::path& askwell) {
    char pattern[] = "/tmp/askwell_window_start.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    Workspace space;
    space.root = pattern;
    space.appFolder = space.root / "app";
    space.home = space.root / "home";
    space.runtime = space.root / "runtime";
    space.logs = space.root / "logs";
    fs::create_directories(space.appFolder);
    fs::create_directories(space.logs);
    fs::create_directories(space.runtime);
    fs::permissions(space.runtime, fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(askwell, space.appFolder / askwell.filename());
    // The answer view's module, which the application loads from beside itself.
    for (const fs::directory_entry& entry : fs::directory_iterator(askwell.parent_path())) {
        if (entry.path().extension() == ".so") {
            fs::copy_file(entry.path(), space.appFolder / entry.path().filename());
        }
    }
    const fs::path languages = askwell.parent_path() / "Languages";
    if (fs::is_directory(languages)) {
        fs::copy(languages, space.appFolder / "Languages", fs::copy_options::recursive);
    }
    return space;
}

// Back to the state of a first start: only the executable, its modules and Languages remain.
void ResetWorkspace(const Workspace& space, const fs::path& askwellName) {
    for (const fs::directory_entry& entry : fs::directory_iterator(space.appFolder)) {
        const fs::path name = entry.path().filename();
        if (name != askwellName && name != "Languages" && name.extension() != ".so") {
            fs::remove_all(entry.path());
        }
    }
    fs::remove_all(space.home);
    fs::create_directories(space.home / ".config");
    fs::create_directories(space.home / ".cache");
    fs::create_directories(space.home / ".local" / "share");
    for (const fs::directory_entry& entry : fs::directory_iterator(space.runtime)) {
        fs::remove_all(entry.path());
    }
}

std::vector<std::string> ChildEnvironment(const Workspace& space) {
    const std::map<std::string, std::string> overrides = {
        {"HOME", space.home.string()},
        {"XDG_CONFIG_HOME", (space.home / ".config").string()},
        {"XDG_CACHE_HOME", (space.home / ".cache").string()},
        {"XDG_DATA_HOME", (space.home / ".local" / "share").string()},
        {"XDG_RUNTIME_DIR", space.runtime.string()},
        {"http_proxy", kUnreachableProxy},
        {"https_proxy", kUnreachableProxy},
        {"HTTPS_PROXY", kUnreachableProxy},
        {"all_proxy", kUnreachableProxy},
        {"ALL_PROXY", kUnreachableProxy},
    };
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (overrides.count(name) || name == "no_proxy" || name == "NO_PROXY") {
            continue;
        }
        result.push_back(text);
    }
    for (const auto& [name, value] : overrides) {
        result.push_back(name + "=" + value);
    }
    return result;
}

// ---- the process tree: support/process_tree.h ----------------------------------------------------

// Processor time the process's threads have run so far (the scheduler's count, in nanoseconds, of
// each thread's /proc/PID/task/TID/schedstat): unlike the time to the map, hardly moved by what
// else runs on the machine.
double CpuMs(pid_t pid) {
    double total = 0;
    std::error_code error;
    for (fs::directory_iterator task(fs::path("/proc") / std::to_string(pid) / "task", error), end;
         !error && task != end; task.increment(error)) {
        std::ifstream schedstat(task->path() / "schedstat");
        double runNs = 0;
        if (schedstat >> runNs) {
            total += runNs / 1e6;
        }
    }
    return total;
}

bool IsAlive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Orphans of the tree come to us (we are a subreaper), so reaping everything reaps them too.
void ReapAll() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

void EndTree(pid_t top) {
    const std::vector<pid_t> tree = ProcessTree(top);
    kill(top, SIGTERM);
    const double deadline = NowSeconds() + kExitGraceSeconds;
    bool topDone = false;
    while (NowSeconds() < deadline) {
        if (!topDone && waitpid(top, nullptr, WNOHANG) == top) {
            topDone = true;
        }
        ReapAll();
        if (topDone && std::none_of(tree.begin(), tree.end(), IsAlive)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "process %d did not end on SIGTERM; killing its tree\n", static_cast<int>(top));
    kill(-top, SIGKILL);
    for (pid_t pid : tree) {
        kill(pid, SIGKILL);
    }
    if (!topDone) {
        waitpid(top, nullptr, 0);
    }
    while (std::any_of(tree.begin(), tree.end(), IsAlive)) {
        ReapAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ReapAll();
}

// ---- the X server ------------------------------------------------------------------------------

int IgnoreXError(Display*, XErrorEvent*) {
    return 0; // a window may be gone by the time its property is read
}

std::optional<long> WindowPid(Display* display, Window window, Atom pidAtom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<long> pid;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && format == 32 && count == 1) {
        pid = *reinterpret_cast<long*>(data);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return pid;
}

void DrainEvents(Display* display) {
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

// ---- one run -----------------------------------------------------------------------------------

std::optional<Sample> RunOnce(Display* display, Atom pidAtom, const Program& program,
                              const std::vector<std::string>& environment, const fs::path& log,
                              double settleSeconds) {
    DrainEvents(display);
    std::vector<char*> envp;
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    for (const std::string& entry : program.extraEnvironment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    const std::string executable = program.executable.string();
    char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};

    const double start = NowSeconds();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return std::nullopt;
    }
    if (pid == 0) {
        setpgid(0, 0);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    setpgid(pid, pid);

    std::optional<double> mapped;
    double cpuAtMap = 0;
    const int fd = ConnectionNumber(display);
    while (!mapped) {
        const double left = start + kMapTimeoutSeconds - NowSeconds();
        if (left <= 0) {
            std::fprintf(stderr, "%s: no window within %.0f s\n", program.name.c_str(), kMapTimeoutSeconds);
            break;
        }
        if (XPending(display) == 0) {
            pollfd watch{fd, POLLIN, 0};
            poll(&watch, 1, static_cast<int>(std::min(left, 0.05) * 1000) + 1);
            if (XPending(display) == 0) {
                if (waitpid(pid, nullptr, WNOHANG) == pid) {
                    std::fprintf(stderr, "%s: ended before its window was mapped (see %s)\n",
                                 program.name.c_str(), log.c_str());
                    return std::nullopt;
                }
                continue;
            }
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MapNotify || event.xmap.override_redirect) {
            continue;
        }
        const double at = NowSeconds();
        const std::optional<long> owner = WindowPid(display, event.xmap.window, pidAtom);
        if (!owner || *owner == pid) {
            mapped = at;
            cpuAtMap = CpuMs(pid);
        }
    }
    if (!mapped) {
        EndTree(pid);
        return std::nullopt;
    }

    std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
    Sample sample;
    sample.startupMs = (*mapped - start) * 1000.0;
    sample.cpuMs = cpuAtMap;
    long pssKb = 0;
    for (pid_t member : ProcessTree(pid)) {
        pssKb += PssKb(member);
        ++sample.processes;
    }
    sample.memoryMb = static_cast<double>(pssKb) / 1024.0;
    EndTree(pid);
    DrainEvents(display);
    return sample;
}

[[noreturn]] void Usage() {
    std::fprintf(
        stderr,
        "usage: measure_window_start [--runs N] [--settle SECONDS] [--variant NAME VAR=VALUE]... ASKWELL "
        "REF_WIDGETS REF_WEBENGINE\n");
    std::exit(2);
}

} // namespace

int main(int argc, char* argv[]) {
    int runs = 7;
    double settleSeconds = 4.0;
    std::vector<std::string> paths;
    std::vector<std::pair<std::string, std::string>> variants; // name, VAR=VALUE
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (arg == "--settle" && i + 1 < argc) {
            settleSeconds = std::atof(argv[++i]);
        } else if (arg == "--variant" && i + 2 < argc && std::strchr(argv[i + 2], '=') != nullptr) {
            variants.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (!arg.empty() && arg[0] == '-') {
            Usage();
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() != 3 || runs < 1 || settleSeconds < 0) {
        Usage();
    }
    for (const std::string& path : paths) {
        if (access(path.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "not an executable: %s\n", path.c_str());
            return 2;
        }
    }

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the X display (DISPLAY=%s)\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 2;
    }
    XSetErrorHandler(IgnoreXError);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    // The web engine's helpers outlive their parent by a moment; as subreaper we see them end.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    const fs::path askwell = fs::absolute(paths[0]);
    const Workspace space = MakeWorkspace(askwell);
    const std::vector<std::string> environment = ChildEnvironment(space);
    std::vector<Program> programs = {
        {"widgets", fs::absolute(paths[1]), {}, {}, {}, {}, {}},
        {"webengine", fs::absolute(paths[2]), {}, {}, {}, {}, {}},
        {"askwell", space.appFolder / askwell.filename(), {}, {}, {}, {}, {}},
    };
    for (const auto& [name, setting] : variants) {
        programs.push_back(
            {"askwell_" + name, space.appFolder / askwell.filename(), {setting}, {}, {}, {}, {}});
    }
    std::printf("workspace %s, %d runs each, memory %.1f s after the map\n", space.root.c_str(), runs,
                settleSeconds);

    bool failed = false;
    for (int run = 0; run < runs && !failed; ++run) {
        for (Program& program : programs) {
            ResetWorkspace(space, askwell.filename());
            const fs::path log = space.logs / (program.name + "." + std::to_string(run) + ".log");
            const std::optional<Sample> sample =
                RunOnce(display, pidAtom, program, environment, log, settleSeconds);
            if (!sample) {
                failed = true;
                break;
            }
            program.startupMs.push_back(sample->startupMs);
            program.cpuMs.push_back(sample->cpuMs);
            program.memoryMb.push_back(sample->memoryMb);
            program.processes.push_back(sample->processes);
            std::printf("run %d %-9s mapped %7.1f ms  CPU %7.1f ms  PSS %7.1f MB  %d processes\n", run + 1,
                        program.name.c_str(), sample->startupMs, sample->cpuMs, sample->memoryMb,
                        sample->processes);
            std::fflush(stdout);
        }
    }
    XCloseDisplay(display);
    if (failed) {
        std::fprintf(stderr, "measurement failed; the logs are in %s\n", space.logs.c_str());
        return 1;
    }

    for (const Program& program : programs) {
        PrintFigure("startup." + program.name, Median(program.startupMs), "ms");
    }
    for (const Program& program : programs) {
        PrintFigure("cpu_to_map." + program.name, Median(program.cpuMs), "ms");
    }
    for (const Program& program : programs) {
        PrintFigure("memory." + program.name, Median(program.memoryMb), "MB");
    }
    PrintFigure("processes.webengine", Median(programs[1].processes), "count");
    PrintFigure("processes.askwell", Median(programs[2].processes), "count");
    std::printf("startup askwell / widgets %.2f (budget 1.3); memory askwell / webengine %.2f (budget 1.2)\n",
                Median(programs[2].startupMs) / Median(programs[0].startupMs),
                Median(programs[2].memoryMb) / Median(programs[1].memoryMb));
    for (size_t i = 3; i < programs.size(); ++i) {
        std::printf("startup %s / widgets %.2f, / askwell %.2f; processor time to the map / askwell's %.2f\n",
                    programs[i].name.c_str(), Median(programs[i].startupMs) / Median(programs[0].startupMs),
                    Median(programs[i].startupMs) / Median(programs[2].startupMs),
                    Median(programs[i].cpuMs) / Median(programs[2].cpuMs));
    }
    fs::remove_all(space.root);
    return 0;
}
