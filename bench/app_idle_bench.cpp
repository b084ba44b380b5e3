// The real Ferrow executable on a generated support directory (a year of
// stats.db rows, a full query-log ring), on a private Xvfb (or offscreen):
//  - start to first frame: from the fork to the application's "First frame of
//    the main window shown" line (--screenshot-dir opens the main window at
//    start), and the CPU the process (and its main thread) used until then,
//    over --starts runs (the first with an empty QML disk cache);
//  - idle: the last run stays up; a second launch brings the main window
//    forward and closes the popover that the screenshots opened; then
//    --idle-seconds of idle: CPU from utime+stime of /proc/PID/stat, VmRSS at
//    the end, and each thread's wake-ups (context switches) per second;
//  - --tray-only: also an idle run that opens no window at all (started as at
//    login, `--autostart`: a user's start without a tray opens the main window);
//  - --timers N: then N more seconds idle under gdb (after the figures, which
//    it would disturb): every timer started (Qt's timer list, any thread)
//    with its interval and the application frame that started it, and the
//    QTimers that fired;
//  - --trace: each start's log up to its first frame, every line with the
//    time it arrived (ms after the fork);
//  - --ferrow PATH: another build of the executable (to compare two);
//  - --opengl: Qt Quick's default OpenGL path (Mesa's llvmpipe under Xvfb)
//    instead of the software renderer; the renderer Qt chose is printed;
//  - --maps: the mappings that hold the most resident memory after idling;
//  - --env NAME=VALUE: one more variable for the application (to compare
//    the toolkit's or the driver's settings), repeatable;
//  - --fresh: every start as on a fresh machine: a new home, cache, config
//    and data folder (no fontconfig cache of the user's, no Qt caches) and a
//    new state folder (only the finished set-up in it);
//  - --locked: parental control on and locked (as the application last knew
//    it; no daemon says otherwise), so the headers show the "Locked" badge.
// The machine's load average is printed with the idle figures.
// Nothing else runs (no daemon): the application shows its not-connected
// state; --support-dir and --run-dir put it on a running stack instead (the
// demo's of `make run`, whose daemon allows this build's Ferrow).
//
//   app_idle_bench [--starts N] [--idle-seconds N] [--tray-only] [--timers N] [--offscreen] [--keep] [--trace]
//                  [--opengl] [--maps] [--env NAME=VALUE] [--fresh] [--locked] [--support-dir DIR --run-dir DIR]
//                  [--ferrow PATH]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "StatsDbGenerator.h"
#include "shared/QueryLogMmapWriter.h"
#include "shared/QueryLogRing.h"

#ifndef FERROW_PATH
#define FERROW_PATH "Ferrow"
#endif

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A child process with its stdout and stderr on one pipe, read line by line.
struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string buffer;
    std::vector<std::string> lines;
    // When each line was read, ms after the fork.
    std::vector<double> arrivals;
    Clock::time_point forked;

    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        forked = Clock::now();
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        out = fds[0];
        return true;
    }

    // Reads what is there within timeoutMs; false at end of output.
    bool pump(int timeoutMs) {
        if (out < 0) return false;
        pollfd p{out, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return true;
        char chunk[4096];
        const ssize_t n = read(out, chunk, sizeof chunk);
        if (n <= 0) {
            close(out);
            out = -1;
            return false;
        }
        buffer.append(chunk, static_cast<size_t>(n));
        for (size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
            lines.push_back(buffer.substr(0, nl));
            arrivals.push_back(msSince(forked));
            buffer.erase(0, nl + 1);
        }
        return true;
    }

    // Waits up to timeoutMs for a line (from index `from` on) that matches; its index.
    template <typename Match>
    std::optional<size_t> waitUntil(Match match, int timeoutMs, size_t from = 0) {
        const auto start = Clock::now();
        for (size_t seen = from;;) {
            for (; seen < lines.size(); ++seen) {
                if (match(lines[seen])) return seen;
            }
            const int left = timeoutMs - static_cast<int>(msSince(start));
            if (left <= 0) return std::nullopt;
            if (!pump(std::min(left, 100)) && seen == lines.size()) return std::nullopt;
        }
    }

    std::optional<size_t> waitFor(const std::vector<std::string>& needles, int timeoutMs, size_t from = 0) {
        return waitUntil(
            [&](const std::string& line) {
                return std::any_of(needles.begin(), needles.end(),
                                   [&](const std::string& needle) { return line.find(needle) != std::string::npos; });
            },
            timeoutMs, from);
    }

    std::optional<int> wait(int timeoutMs) {
        const auto start = Clock::now();
        while (msSince(start) < timeoutMs) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                for (int i = 0; i < 100 && out >= 0; ++i) pump(0);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (!pump(20)) poll(nullptr, 0, 20);
        }
        return std::nullopt;
    }

    std::optional<int> stop(int timeoutMs) {
        if (pid <= 0) return std::nullopt;
        kill(pid, SIGTERM);
        auto status = wait(timeoutMs);
        if (!status && pid > 0) {
            kill(pid, SIGKILL);
            status = wait(5000);
        }
        return status;
    }

    ~Child() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// utime and stime of the whole process, in clock ticks.
std::pair<long long, long long> cpuTicksSplit(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return {-1, 0};
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) {
            stime = std::atoll(field.c_str());
            break;
        }
    }
    return {utime, stime};
}

// The main thread's time on a CPU so far (ns precision), in ms.
double mainThreadCpuMs(pid_t pid) {
    const std::string id = std::to_string(pid);
    return static_cast<double>(std::atoll(readFile("/proc/" + id + "/task/" + id + "/schedstat").c_str())) / 1e6;
}

long long cpuTicks(pid_t pid) {
    const auto [user, system] = cpuTicksSplit(pid);
    return user + system;
}

long long statusKiB(pid_t pid, const char* key) {
    std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key) + 1);
    }
    return -1;
}

struct ThreadSample {
    std::string name;
    long long switches = 0;
    long long ticks = 0;
};

std::map<std::string, ThreadSample> threads(pid_t pid) {
    std::map<std::string, ThreadSample> result;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        ThreadSample sample;
        sample.name = readFile(entry.path() / "comm");
        if (!sample.name.empty() && sample.name.back() == '\n') sample.name.pop_back();
        std::istringstream in(readFile(entry.path() / "status"));
        for (std::string line; std::getline(in, line);) {
            if (line.find("ctxt_switches:") != std::string::npos) {
                sample.switches += std::atoll(line.c_str() + line.find(':') + 1);
            }
        }
        const std::string stat = readFile(entry.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close != std::string::npos) {
            std::istringstream fields(stat.substr(close + 2));
            std::string field;
            for (int i = 3; fields >> field && i <= 15; ++i) {
                if (i == 14 || i == 15) sample.ticks += std::atoll(field.c_str());
            }
        }
        result[entry.path().filename().string()] = sample;
    }
    return result;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct IdleFigures {
    double cpuPercent = 0;
    long long rssKiB = 0;
    long long hwmKiB = 0;
    std::vector<std::string> wakeups;
    std::vector<std::string> logLines;
    bool exited = false;
};

// Idles for `seconds` while draining the output; the figures of that time.
IdleFigures idle(Child& app, int seconds) {
    IdleFigures figures;
    const long tick = sysconf(_SC_CLK_TCK);
    const size_t linesBefore = app.lines.size();
    const auto before = threads(app.pid);
    const long long ticks0 = cpuTicks(app.pid);
    const auto start = Clock::now();
    while (msSince(start) < seconds * 1000.0) {
        if (!app.pump(200)) poll(nullptr, 0, 200);
    }
    const double wall = msSince(start) / 1000.0;
    const long long ticks1 = cpuTicks(app.pid);
    const auto after = threads(app.pid);
    figures.cpuPercent = 100.0 * static_cast<double>(ticks1 - ticks0) / static_cast<double>(tick) / wall;
    figures.rssKiB = statusKiB(app.pid, "VmRSS:");
    figures.hwmKiB = statusKiB(app.pid, "VmHWM:");
    for (const auto& [tid, sample] : after) {
        const auto old = before.find(tid);
        const long long switches = sample.switches - (old == before.end() ? 0 : old->second.switches);
        const long long ticks = sample.ticks - (old == before.end() ? 0 : old->second.ticks);
        if (switches == 0 && ticks == 0) continue;
        char line[160];
        std::snprintf(line, sizeof line, "%-16s %7.2f wake-ups/s  %5.2f %% CPU", sample.name.c_str(),
                      static_cast<double>(switches) / wall,
                      100.0 * static_cast<double>(ticks) / static_cast<double>(tick) / wall);
        figures.wakeups.emplace_back(line);
    }
    figures.exited = kill(app.pid, 0) != 0;
    figures.logLines.assign(app.lines.begin() + static_cast<long>(linesBefore), app.lines.end());
    return figures;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The mappings (by file, or [heap], [anon] ...) that hold the most resident
// memory, largest first.
void printLargestMappings(pid_t pid, size_t count) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::map<std::string, long long> residentKiB;
    std::string line, current = "?";
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // A mapping's header: "start-end perms offset dev inode [path]".
        const auto dash = line.find('-');
        if (dash != std::string::npos && dash < 17 && line.find(':') > dash + 1) {
            std::istringstream header(line);
            std::string range, perms, offset, dev, inode, path;
            header >> range >> perms >> offset >> dev >> inode;
            std::getline(header, path);
            path.erase(0, path.find_first_not_of(' '));
            current = path.empty() ? "[anon]" : path;
            continue;
        }
        if (line.rfind("Rss:", 0) == 0) residentKiB[current] += std::atoll(line.c_str() + 4);
    }
    std::vector<std::pair<long long, std::string>> sorted;
    for (const auto& [name, kib] : residentKiB) sorted.emplace_back(kib, name);
    std::sort(sorted.rbegin(), sorted.rend());
    std::printf("  resident memory by mapping (largest %zu):\n", count);
    for (size_t i = 0; i < sorted.size() && i < count; ++i) {
        std::printf("    %7.1f MiB  %s\n", static_cast<double>(sorted[i].first) / 1024.0, sorted[i].second.c_str());
    }
}

void printIdle(const char* what, int seconds, const IdleFigures& f) {
    std::printf("%s, %d s idle (load average %s):\n", what, seconds, loadAverage().c_str());
    if (f.exited) std::printf("  the application ended during the idle time: the figures are void\n");
    std::printf("  CPU %.3f %% (target < 0.5)   VmRSS %.1f MiB (target <= 150)   VmHWM %.1f MiB\n", f.cpuPercent,
                static_cast<double>(f.rssKiB) / 1024.0, static_cast<double>(f.hwmKiB) / 1024.0);
    std::printf("  threads that ran (context switches per second, CPU):\n");
    for (const auto& line : f.wakeups) std::printf("    %s\n", line.c_str());
    std::printf("  log lines while idle: %zu\n", f.logLines.size());
    for (size_t i = 0; i < f.logLines.size() && i < 10; ++i) std::printf("    %s\n", f.logLines[i].c_str());
}

// The frame that asked for a timer: the first application frame past the
// scheduler, else the first one outside Qt's timer code; `bt` lines look
// like "#5  0x... in ferrow::app::X::f() () from ...".
std::string owner(const std::vector<std::string>& frames) {
    static const char* plumbing[] = {"QTimerInfoList", "EventDispatcher", "QObject::startTimer", "QTimer::",
                                     "QSingleShotTimer", "QBasicTimer"};
    std::vector<std::string> names;
    for (const auto& frame : frames) {
        const size_t in = frame.find(" in ");
        std::string name = in == std::string::npos ? frame.substr(std::min(frame.size(), frame.find(' ') + 1))
                                                   : frame.substr(in + 4);
        if (name.size() > 110) name = name.substr(0, 110) + "...";
        names.push_back(name);
    }
    for (const auto& name : names) {
        if (name.find("ferrow::") != std::string::npos && name.find("TimerScheduler") == std::string::npos) return name;
    }
    for (const auto& name : names) {
        if (std::none_of(std::begin(plumbing), std::end(plumbing),
                         [&](const char* p) { return name.find(p) != std::string::npos; })) {
            return name;
        }
    }
    return "?";
}

// Timers started, and repeating QTimers fired, within `seconds` under gdb.
void traceTimers(pid_t pid, int seconds, const fs::path& root) {
    const fs::path commands = root / "timers.gdb";
    std::ofstream(commands) << R"(set pagination off
set confirm off
set print thread-events off
break 'QTimerInfoList::registerTimer(int, long long, Qt::TimerType, QObject*)'
commands
silent
printf "REGISTER %lld %lx\n", $rdx, $r8
bt 9
printf "END\n"
continue
end
break 'QTimer::timerEvent(QTimerEvent*)'
commands
silent
printf "FIRE %lx %d\n", $rdi, ((int (*)(void*)) 'QTimer::interval() const')($rdi)
continue
end
continue
detach
quit
)";
    Child gdb;
    if (!gdb.start({"/usr/bin/gdb", "-q", "-nx", "-batch", "-p", std::to_string(pid), "-x", commands.string()}, {})) {
        std::printf("  no gdb\n");
        return;
    }
    const auto start = Clock::now();
    while (msSince(start) < seconds * 1000.0 && gdb.pid > 0) {
        if (!gdb.pump(200)) poll(nullptr, 0, 200);
    }
    kill(gdb.pid, SIGINT);  // stops the inferior; the batch then detaches
    if (!gdb.wait(20000)) gdb.stop(5000);
    std::map<std::string, int> registered;  // "interval ms  owner" -> count
    std::map<std::string, int> fired;  // "every N ms" -> count
    std::map<std::string, std::set<std::string>> objects;  // "every N ms" -> the QTimers
    for (size_t i = 0; i < gdb.lines.size(); ++i) {
        const std::string& line = gdb.lines[i];
        if (line.rfind("REGISTER ", 0) == 0) {
            long long interval = 0;
            char object[32] = {};
            std::sscanf(line.c_str(), "REGISTER %lld %31s", &interval, object);
            std::vector<std::string> frames;
            for (++i; i < gdb.lines.size() && gdb.lines[i] != "END"; ++i) {
                if (!gdb.lines[i].empty() && gdb.lines[i][0] == '#') frames.push_back(gdb.lines[i]);
            }
            char key[200];
            std::snprintf(key, sizeof key, "%8lld ms  %s", interval, owner(frames).c_str());
            ++registered[key];
        } else if (line.rfind("FIRE ", 0) == 0) {
            char object[32] = {};
            int interval = 0;
            std::sscanf(line.c_str(), "FIRE %31s %d", object, &interval);
            char key[80];
            std::snprintf(key, sizeof key, "every %d ms", interval);
            ++fired[key];
            objects[key].insert(object);
        }
    }
    std::printf("timers started in %d s idle under gdb (interval, started by; count):\n", seconds);
    if (registered.empty()) std::printf("    none\n");
    for (const auto& [key, count] : registered) std::printf("  %s; %d\n", key.c_str(), count);
    std::printf("QTimers that fired (interval; firings, distinct timers):\n");
    if (fired.empty()) std::printf("    none\n");
    for (const auto& [key, count] : fired) {
        std::printf("  %s; %d, %zu\n", key.c_str(), count, objects[key].size());
    }
    std::ofstream(root / "timers.log") << [&] {
        std::string all;
        for (const auto& l : gdb.lines) all += l + "\n";
        return all;
    }();
}

}  // namespace

int main(int argc, char** argv) {
    int starts = 5;
    int idleSeconds = 60;
    bool trayOnly = false;
    bool offscreen = false;
    bool keep = false;
    bool trace = false;
    bool opengl = false;
    bool maps = false;
    bool fresh = false;
    bool locked = false;
    std::vector<std::string> extraEnv;
    int timerSeconds = 0;
    std::optional<fs::path> givenSupport, givenRun;
    std::string ferrow = FERROW_PATH;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--starts") == 0 && i + 1 < argc) starts = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--idle-seconds") == 0 && i + 1 < argc) idleSeconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--tray-only") == 0) trayOnly = true;
        else if (std::strcmp(argv[i], "--offscreen") == 0) offscreen = true;
        else if (std::strcmp(argv[i], "--keep") == 0) keep = true;
        else if (std::strcmp(argv[i], "--trace") == 0) trace = true;
        else if (std::strcmp(argv[i], "--opengl") == 0) opengl = true;
        else if (std::strcmp(argv[i], "--maps") == 0) maps = true;
        else if (std::strcmp(argv[i], "--fresh") == 0) fresh = true;
        else if (std::strcmp(argv[i], "--locked") == 0) locked = true;
        else if (std::strcmp(argv[i], "--env") == 0 && i + 1 < argc) extraEnv.emplace_back(argv[++i]);
        else if (std::strcmp(argv[i], "--ferrow") == 0 && i + 1 < argc) ferrow = argv[++i];
        else if (std::strcmp(argv[i], "--timers") == 0 && i + 1 < argc) timerSeconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--support-dir") == 0 && i + 1 < argc) givenSupport = fs::absolute(argv[++i]);
        else if (std::strcmp(argv[i], "--run-dir") == 0 && i + 1 < argc) givenRun = fs::absolute(argv[++i]);
        // Other arguments (the benchmark runner's) are ignored.
    }
    if (access(ferrow.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "%s is missing: build the Ferrow target\n", ferrow.c_str());
        return 1;
    }
    char pattern[] = "/tmp/ferrow-app-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    const fs::path support = givenSupport.value_or(root / "support"), run = givenRun.value_or(root / "run"),
                   state = root / "state", shots = root / "shots", xdg = root / "xdg";
    for (const auto& dir : {support, run, state, shots, xdg / "runtime", xdg / "cache", xdg / "config", xdg / "data"}) {
        fs::create_directories(dir);
    }
    fs::permissions(xdg / "runtime", fs::perms::owner_all, fs::perm_options::replace);

    // A year of statistics and a full ring, as after long use.
    const auto generation = Clock::now();
    if (!givenSupport) ferrow::bench::generateYearOfStats(support, std::chrono::system_clock::now());
    if (!givenSupport) {
        ferrow::platform::Logger logger("quenmark.Tolvane2", "Bench", {});
        const auto ringPath = support / ferrow::shared::QueryLogRing::fileName;
        ferrow::shared::QueryLogRing::ensureFile(ringPath, logger);
        ferrow::shared::QueryLogMmapWriter writer(ringPath, logger);
        if (!writer.open()) {
            std::fprintf(stderr, "cannot open the ring\n");
            return 1;
        }
        for (uint32_t i = 0; i < ferrow::shared::QueryLogRing::slotCount; ++i) {
            const auto status = static_cast<ferrow::shared::QueryStatus>(i % 4);
            writer.append(std::time(nullptr) - 2000 + i, status, "host-" + std::to_string(i) + ".example.net",
                          status == ferrow::shared::QueryStatus::blocked ? std::optional<std::string_view>("adsTrackersPro")
                                                                          : std::nullopt);
        }
    }
    const std::string preferences = locked ? "{\n  \"ParentalControlEnabledCached\": true,\n"
                                             "  \"ParentalControlLockedCached\": true,\n  \"hasCompletedSetup\": true\n}\n"
                                           : "{\n  \"hasCompletedSetup\": true\n}\n";
    std::ofstream(state / "preferences.json") << preferences;
    if (givenSupport) {
        std::printf("support directory %s, run directory %s (given)\n", support.c_str(), run.c_str());
    } else {
        std::printf("support directory %s (a year of stats.db rows, a full ring) made in %.1f s\n", support.c_str(),
                    msSince(generation) / 1000.0);
    }

    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + (xdg / "runtime").string(),
                                    "XDG_CACHE_HOME=" + (xdg / "cache").string(),
                                    "XDG_CONFIG_HOME=" + (xdg / "config").string(),
                                    "XDG_DATA_HOME=" + (xdg / "data").string(),
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root / "no-session-bus").string()};
    // The software renderer, or Qt Quick's default (OpenGL) with its choice printed.
    env.push_back(opengl ? "QSG_INFO=1" : "QT_QUICK_BACKEND=software");
    for (const auto& e : extraEnv) {
        env.push_back(e);
        std::printf("environment: %s\n", e.c_str());
    }
    Child xvfb;
    std::string display = "offscreen";
    if (!offscreen && access("/usr/bin/Xvfb", X_OK) == 0) {
        xvfb.start({"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"}, {});
        // -displayfd writes the display's number as a line of its own.
        const auto number = xvfb.waitUntil(
            [](const std::string& line) {
                return !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
            },
            20000);
        if (!number) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return 1;
        }
        display = "Xvfb :" + xvfb.lines[*number];
        env.push_back("DISPLAY=:" + xvfb.lines[*number]);
        env.push_back("QT_QPA_PLATFORM=xcb");
    } else {
        env.push_back("QT_QPA_PLATFORM=offscreen");
    }
    const std::vector<std::string> args = {ferrow,          "--state-dir", state.string(), "--support-dir",
                                           support.string(), "--run-dir",  run.string()};
    std::vector<std::string> withShots = args;
    withShots.insert(withShots.end(), {"--screenshot-dir", shots.string()});
    std::printf("display: %s, %s; %s\n\n", display.c_str(), opengl ? "OpenGL (Qt Quick's default)" : "software renderer",
                givenRun ? "on the given stack" : "no daemon or proxy running");

    int failures = 0;
    std::vector<double> firstFrames;
    std::vector<double> firstFrameCpu;
    std::vector<double> firstFrameMainCpu;
    std::unique_ptr<Child> app;
    if (fresh) std::printf("every start with a new home, cache, config, data and state folder\n");
    for (int i = 0; i < starts; ++i) {
        auto current = std::make_unique<Child>();
        std::vector<std::string> startArgs = withShots;
        std::vector<std::string> startEnv = env;
        if (fresh) {
            const fs::path folder = root / ("fresh-" + std::to_string(i + 1));
            for (const char* dir : {"home", "cache", "config", "data", "state"}) fs::create_directories(folder / dir);
            std::ofstream(folder / "state" / "preferences.json") << preferences;
            startArgs[2] = (folder / "state").string();
            const std::pair<const char*, const char*> folders[] = {
                {"HOME", "home"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}};
            for (const auto& [name, dir] : folders) startEnv.push_back(std::string(name) + "=" + (folder / dir).string());
        }
        const auto spawned = Clock::now();
        if (!current->start(startArgs, startEnv)) return 1;
        const auto line = current->waitFor({"First frame of the main window shown"}, 30000);
        if (!line) {
            std::fprintf(stderr, "start %d: no first frame within 30 s; its output:\n", i + 1);
            for (const auto& l : current->lines) std::fprintf(stderr, "  %s\n", l.c_str());
            return 1;
        }
        firstFrames.push_back(msSince(spawned));
        const auto [user, system] = cpuTicksSplit(current->pid);
        const double tickMs = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
        const double cpuMs = static_cast<double>(user + system) * tickMs;
        firstFrameCpu.push_back(cpuMs);
        const double mainMs = mainThreadCpuMs(current->pid);
        firstFrameMainCpu.push_back(mainMs);
        std::printf("start %d%s: first frame of the main window %.0f ms after the fork, %.0f ms CPU (%.0f in the kernel,"
                    " %.0f on the main thread)\n",
                    i + 1, i == 0 ? " (empty disk cache)" : "", firstFrames.back(), cpuMs,
                    static_cast<double>(system) * tickMs, mainMs);
        if (trace) {
            for (size_t l = 0; l <= *line; ++l) {
                std::printf("  %7.1f ms  %s\n", current->arrivals[l], current->lines[l].c_str());
            }
        }
        // Not a failure of the figures: the second launch below closes the popover anyway.
        if (!current->waitFor({"Screenshot of the popover", "no popover to capture"}, 30000, *line)) {
            std::printf("  (no popover screenshot within 30 s; the log after the first frame:)\n");
            for (size_t l = *line + 1; l < current->lines.size() && l < *line + 12; ++l) {
                std::printf("    %s\n", current->lines[l].c_str());
            }
        }
        if (i + 1 == starts) {
            app = std::move(current);
            break;
        }
        const auto status = current->stop(10000);
        if (status != 0) {
            std::printf("  exit status on SIGTERM: %d\n", status.value_or(-1));
            ++failures;
        }
    }
    std::vector<double> warm(firstFrames.begin() + (firstFrames.size() > 1 ? 1 : 0), firstFrames.end());
    std::printf("first frame ms: cold %.0f, warm min %.0f, median %.0f, max %.0f (target <= 400)\n",
                firstFrames.front(), warm.empty() ? 0.0 : *std::min_element(warm.begin(), warm.end()), median(warm),
                warm.empty() ? 0.0 : *std::max_element(warm.begin(), warm.end()));
    std::vector<double> warmCpu(firstFrameCpu.begin() + (firstFrameCpu.size() > 1 ? 1 : 0), firstFrameCpu.end());
    std::vector<double> warmMainCpu(firstFrameMainCpu.begin() + (firstFrameMainCpu.size() > 1 ? 1 : 0),
                                    firstFrameMainCpu.end());
    std::printf("CPU before the first frame ms: cold %.0f, warm median %.0f (main thread %.0f)\n\n",
                firstFrameCpu.front(), median(warmCpu), median(warmMainCpu));

    // Started again: the running Ferrow brings its main window forward and
    // closes the popover.
    {
        Child again;
        again.start(args, env);
        const auto status = again.wait(20000);
        if (status != 0) {
            std::printf("second launch ended with %d\n", status.value_or(-1));
            ++failures;
        }
    }
    // Settles: the launch's work (first statistics reads) is not idle time.
    const auto settle = Clock::now();
    while (msSince(settle) < 3000) {
        if (!app->pump(100)) poll(nullptr, 0, 100);
    }
    const IdleFigures windowed = idle(*app, idleSeconds);
    // What the application chose to draw with, and (OpenGL) what Qt Quick used.
    for (const auto& l : app->lines) {
        if (l.find("Drawing with") != std::string::npos) std::printf("  %s\n", l.c_str());
    }
    if (opengl) {
        for (const auto& l : app->lines) {
            if (l.find("GL_RENDERER") != std::string::npos || l.find("threaded render loop") != std::string::npos ||
                l.find("basic render loop") != std::string::npos || l.find("Using sg animation driver") != std::string::npos) {
                std::printf("  %s\n", l.c_str());
            }
        }
    }
    printIdle("main window open, popover closed", idleSeconds, windowed);
    if (maps) printLargestMappings(app->pid, 14);
    if (timerSeconds > 0) traceTimers(app->pid, timerSeconds, root);
    const auto status = app->stop(10000);
    std::printf("  exit status on SIGTERM: %d\n", status.value_or(-1));
    if (status != 0) ++failures;

    if (trayOnly) {
        Child tray;
        // Started as at login: without a tray a user's start opens the main window.
        std::vector<std::string> atLogin = args;
        atLogin.push_back("--autostart");
        tray.start(atLogin, env);
        if (!tray.waitFor({"Ferrow is running"}, 30000)) {
            std::fprintf(stderr, "the tray-only run did not start\n");
            return 1;
        }
        const auto settleTray = Clock::now();
        while (msSince(settleTray) < 3000) {
            if (!tray.pump(100)) poll(nullptr, 0, 100);
        }
        std::printf("\n");
        printIdle("no window opened (status item only)", idleSeconds, idle(tray, idleSeconds));
        if (maps) printLargestMappings(tray.pid, 14);
        const auto trayStatus = tray.stop(10000);
        std::printf("  exit status on SIGTERM: %d\n", trayStatus.value_or(-1));
        if (trayStatus != 0) ++failures;
    }
    xvfb.stop(5000);
    if (keep) {
        std::printf("kept %s\n", root.c_str());
    } else {
        std::error_code error;
        fs::remove_all(root, error);
    }
    return failures == 0 ? 0 : 1;
}
