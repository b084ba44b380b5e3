// Flood driver: the real DNS proxy executable on loopback under a steady
// flood of unique names (a third blocked through a wildcard rule, the rest
// forwarded to a loopback upstream), with maxDatabaseSizeMB set in
// config.json. Every second it samples the size of stats.db and of its WAL;
// at the end it prints the largest sizes against the setting and exits 1
// when stats.db outgrew it (or answers went missing).
//
//   stats_db_flood [--minutes N | --short] [--rate QPS] [--max-mb N]
//   stats_db_flood --kill-probe KILLS [--kill-after SECS] [--rate QPS]
//   stats_db_flood --held-file [--rate QPS]
//   stats_db_flood --held-lock SECS [--rate QPS] [--proxy PATH]
//
// Defaults: 10 minutes at 3000 queries a second, a 10 MiB limit; --short
// floods for one minute.
//
// --kill-probe: the proxy under the flood is ended with SIGKILL after
// --kill-after seconds (default 6) and a part of a second that differs from
// kill to kill (so that kills fall at every moment of the proxy's 250 ms
// flushes; the same parts in every run), KILLS times, started again each time;
// per kill, the queries answered in that run against those stats.db counted
// (what a crash loses: the counts not yet written). Load the machine with
// other work meanwhile to see it on a busy machine.
//
// --held-file: the largest stats-held.json a stop can leave (as many
// query-log rows and blocked names as the held batches keep) is left for the
// proxy's start; it prints how long the start takes to write it into
// stats.db, the proxy's peak memory, and how much of the flood it counted
// meanwhile.
//
// --held-lock: under the flood (default 2000 queries a second here) another
// process holds stats.db's write lock for SECS seconds; it prints the CPU
// the proxy's stats.db thread and the whole proxy used meanwhile (per cent
// of one CPU, per 10 s and over all of it) and the size of stats-held.json,
// which holds the queries meanwhile; then the lock goes and it prints how
// long the proxy took to write them. --proxy runs another build's proxy
// executable (an earlier one, for a figure before a change).

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shared/HeldQueriesFile.h"
#include "shared/HeldQueryBatches.h"
#include "shared/SqliteDatabase.h"
#include "shared/StatsDatabase.h"
#include "support/DnsTestClient.h"
#include "support/HourlyStatsSum.h"
#include "support/TempDir.h"
#include "support/TestDnsServer.h"

extern char** environ;

namespace {
std::string proxyPath = PROXY_PATH;
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + args[0]);
    }
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int64_t sizeOf(const std::filesystem::path& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

double mib(int64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

int usage() {
    std::cerr << "usage: stats_db_flood [--minutes N | --short] [--rate QPS] [--max-mb N]\n"
                 "       stats_db_flood --kill-probe KILLS [--kill-after SECS] [--rate QPS]\n"
                 "       stats_db_flood --held-file [--rate QPS]\n"
                 "       stats_db_flood --held-lock SECS [--rate QPS] [--proxy PATH]\n";
    return 2;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The proxy's peak resident memory so far, in MiB (VmHWM).
double peakMiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// A support folder with the flood's list, the upstream and the proxy's arguments.
struct Setup {
    ferrow::test::TempDir dir;
    std::filesystem::path support = dir / "support";
    std::filesystem::path run = dir / "run";
    ferrow::test::TestDnsServer upstream;  // unknown names: NXDOMAIN, at once
    uint16_t port = 0;

    bool prepare(int maxMB) {
        std::filesystem::create_directories(support);
        std::filesystem::create_directories(run);
        std::ofstream(dir / "categories.txt") << "adsTrackersPro 3\n";
        std::ofstream(dir / "exact.txt") << "blocked.flood adsTrackersPro\n";
        std::ofstream(dir / "wildcard.txt") << "flood.blocked adsTrackersPro\n";
        if (waitFor(spawn({V4TOOL_PATH, "build", "--categories", dir.file("categories.txt"), "--exact",
                           dir.file("exact.txt"), "--wildcard", dir.file("wildcard.txt"), "-o",
                           (support / "blocklist-v4.bin").string(), "--manifest",
                           (support / "blocklist-v4-manifest.json").string()})) != 0) {
            std::cerr << "v4tool failed\n";
            return false;
        }
        std::ofstream(support / "config.json")
            << R"({"filteringEnabled": true, "enabledCategories": ["adsTrackersPro"], "blocklistFormatVersion": 4,)"
            << R"( "blockResponseType": "zeroIP", "maxDatabaseSizeMB": )" << maxMB << "}";
        std::ofstream(dir / "provider.json") << R"({"servers": ["127.0.0.1:)" << upstream.port() << "\"]}";
        return true;
    }

    // Started and answering; -1 when it did not answer. `probes` counts the queries it answered meanwhile.
    pid_t start(uint64_t& probes) {
        port = ferrow::test::randomHighPort();
        const pid_t proxy = spawn({proxyPath, "--support-dir", support.string(), "--run-dir", run.string(), "--listen",
                                   "127.0.0.1:" + std::to_string(port), "--config", dir.file("provider.json"),
                                   "--log-file", dir.file("proxy.log"), "--log-dir", dir.path().string()});
        for (int i = 0; i < 400; ++i) {
            ferrow::test::UdpClient probe(port);
            if (probe.exchange(ferrow::test::makeQuery("blocked.flood", 1), 100ms)) {
                ++probes;
                return proxy;
            }
            std::this_thread::sleep_for(50ms);
        }
        std::cerr << "the proxy did not answer\n" << std::ifstream(dir / "proxy.log").rdbuf();
        ::kill(proxy, SIGKILL);
        waitFor(proxy);
        return -1;
    }

    int64_t counted() { return ferrow::test::hourlyStatsSum(support).totalQueries; }
};

// Unique names at `rate` a second to `port` until stopped; answers counted.
class Flood {
public:
    Flood(uint16_t port, int rate) : client_(port) {
        receiver_ = std::thread([this] {
            while (!stopped_) {
                if (client_.receive(200ms)) ++answered_;
            }
        });
        sender_ = std::thread([this, rate] {
            const auto start = Clock::now();
            for (auto now = start; !stopped_; now = Clock::now()) {
                const auto owed = static_cast<uint64_t>(std::chrono::duration<double>(now - start).count() * rate);
                for (; sent_ < owed; ++sent_) {
                    const uint64_t n = next_++;
                    const std::string name = n % 3 == 0 ? "b" + std::to_string(n) + ".flood.blocked"
                                                        : "a" + std::to_string(n) + ".flood.allowed";
                    client_.send(ferrow::test::makeQuery(name, 1, static_cast<uint16_t>(n)));
                }
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    ~Flood() { stop(); }
    uint64_t answered() const { return answered_.load(); }
    void stop() {
        stopped_ = true;
        if (sender_.joinable()) sender_.join();
        if (receiver_.joinable()) receiver_.join();
    }

private:
    static inline std::atomic<uint64_t> next_{0};
    ferrow::test::UdpClient client_;
    std::atomic<bool> stopped_{false};
    std::atomic<uint64_t> answered_{0};
    uint64_t sent_ = 0;
    std::thread receiver_, sender_;
};

int killProbe(int kills, int killAfter, int rate) {
    Setup setup;
    if (!setup.prepare(100)) return 1;
    std::printf("kill probe: %d kills, each after %d s of %d queries/s; load average %s\n", kills, killAfter, rate,
                loadAverage().c_str());
    int64_t answeredAll = 0, lostAll = 0;
    for (int kill = 1; kill <= kills; ++kill) {
        uint64_t probes = 0;
        const int64_t before = setup.counted();
        const pid_t proxy = setup.start(probes);
        if (proxy < 0) return 1;
        uint64_t answered = 0;
        {
            Flood flood(setup.port, rate);
            // The golden ratio's steps spread the parts evenly over a second.
            const double part = std::fmod(0.618033988749895 * kill, 1.0);
            std::this_thread::sleep_for(std::chrono::duration<double>(killAfter + part));
            answered = flood.answered();
            ::kill(proxy, SIGKILL);
            waitFor(proxy);
        }
        const int64_t expected = static_cast<int64_t>(answered + probes);
        const int64_t counted = setup.counted() - before;
        const int64_t lost = std::max<int64_t>(0, expected - counted);
        answeredAll += expected;
        lostAll += lost;
        std::printf("kill %2d: answered %7lld, counted %7lld, lost %6lld (%.2f s of queries); load average %s\n",
                    kill, static_cast<long long>(expected), static_cast<long long>(counted),
                    static_cast<long long>(lost), static_cast<double>(lost) / rate, loadAverage().c_str());
        std::fflush(stdout);
    }
    std::printf("all: answered %lld, lost %lld (%.2f %%)\n", static_cast<long long>(answeredAll),
                static_cast<long long>(lostAll), answeredAll ? 100.0 * lostAll / answeredAll : 0.0);
    return 0;
}

// The largest file a stop leaves: one merged part with as many rows and names as the held batches keep.
void writeLargestHeldFile(const std::filesystem::path& support, int64_t& queries) {
    using namespace ferrow::shared;
    HeldQueryBatches held;
    const auto now = std::chrono::system_clock::now();
    for (size_t hour = 0; hour < 4; ++hour) {
        QueryBatch batch;
        const size_t names = HeldQueryBatches::maxBlockedNames / 4;
        batch.total = batch.blocked = static_cast<int64_t>(names);
        for (size_t i = 0; i < names; ++i) {
            batch.blockedDomains["held-" + std::to_string(hour) + "-" + std::to_string(i) + ".tracker.example"] = {
                1, {"adsTrackersPro", "adsTrackersLite"}};
        }
        batch.categories = {{"adsTrackersPro", static_cast<int64_t>(names)}};
        batch.categoriesAt = now - std::chrono::hours(hour + 1);
        for (size_t i = 0; i < HeldQueryBatches::maxQueryLogRows / 4; ++i) {
            batch.entries.push_back({"held-row-" + std::to_string(hour) + "-" + std::to_string(i) + ".example",
                                     QueryStatus::blocked, std::string("adsTrackersPro")});
        }
        held.add(std::move(batch), now - std::chrono::hours(hour + 1));
    }
    const HeldQueriesFile file(support);
    HeldQueriesFile::Writer writer(file);
    writer.beginPart({"largest"}, held.queries);
    for (const auto& line : HeldQueriesFile::encode(held)) writer.rawLine(line);
    writer.endPart();
    const std::string failure = writer.commit();
    if (!failure.empty()) throw std::runtime_error("cannot write " + file.path().string() + ": " + failure);
    queries = held.queries;
}

int heldFile(int rate) {
    Setup setup;
    if (!setup.prepare(100)) return 1;
    int64_t heldQueries = 0;
    writeLargestHeldFile(setup.support, heldQueries);
    const auto held = setup.support / ferrow::shared::HeldQueriesFile::fileName;
    std::printf("held file: %.1f MiB, %lld queries; a flood of %d queries/s meanwhile; load average %s\n",
                mib(sizeOf(held)), static_cast<long long>(heldQueries), rate, loadAverage().c_str());
    uint64_t probes = 0;
    const auto started = Clock::now();
    const pid_t proxy = setup.start(probes);
    if (proxy < 0) return 1;
    Flood flood(setup.port, rate);
    double peak = 0;
    int64_t countedWhile = 0;
    uint64_t answeredWhile = 0;
    while (std::filesystem::exists(held) && Clock::now() - started < 120s) {
        peak = std::max(peak, peakMiB(proxy));
        answeredWhile = flood.answered();
        countedWhile = setup.counted();
        std::this_thread::sleep_for(200ms);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    peak = std::max(peak, peakMiB(proxy));
    flood.stop();
    ::kill(proxy, SIGTERM);
    const int status = waitFor(proxy);
    std::printf("written in %.1f s (from the start); peak memory %.1f MiB; while it was written, %lld of %llu "
                "answered queries were counted (the file's excluded)\n",
                seconds, peak, static_cast<long long>(std::max<int64_t>(0, countedWhile - heldQueries)),
                static_cast<unsigned long long>(answeredWhile + probes));
    std::printf("counted at the end %lld of %lld; the proxy ended with %d\n", static_cast<long long>(setup.counted()),
                static_cast<long long>(heldQueries + static_cast<int64_t>(flood.answered() + probes)), status);
    return std::filesystem::exists(held) || status != 0 ? 1 : 0;
}

// CPU seconds a thread (tid > 0, else the whole process) has used.
double cpuSeconds(pid_t pid, pid_t tid = 0) {
    const std::string path = "/proc/" + std::to_string(pid) + (tid > 0 ? "/task/" + std::to_string(tid) : "") + "/stat";
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // After the name: state is field 3; utime and stime are 14 and 15.
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number >= 14) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The proxy's thread of stats.db.
pid_t statsThread(pid_t pid) {
    const std::string name = std::string(ferrow::shared::StatsDatabase::queueLabel).substr(0, 15);
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator(std::filesystem::path("/proc") / std::to_string(pid) / "task", error)) {
        std::ifstream in(task.path() / "comm");
        std::string comm;
        std::getline(in, comm);
        if (comm == name) return static_cast<pid_t>(std::stol(task.path().filename().string()));
    }
    return 0;
}

int heldLock(int seconds, int rate) {
    Setup setup;
    if (!setup.prepare(100)) return 1;
    uint64_t probes = 0;
    const pid_t proxy = setup.start(probes);
    if (proxy < 0) return 1;
    const pid_t stats = statsThread(proxy);
    if (stats <= 0) {
        std::cerr << "no stats.db thread in the proxy\n";
        ::kill(proxy, SIGKILL);
        waitFor(proxy);
        return 1;
    }
    const auto held = setup.support / ferrow::shared::HeldQueriesFile::fileName;
    Flood flood(setup.port, rate);
    std::this_thread::sleep_for(3s);  // the flood under way, written as it comes
    std::printf("held lock: %d s of another process's write lock on stats.db under %d queries/s; load average %s\n",
                seconds, rate, loadAverage().c_str());
    auto holder = std::make_unique<ferrow::shared::SqliteDatabase>(setup.support / "stats.db",
                                                                  ferrow::shared::SqliteDatabase::Mode::readWrite);
    holder->execute("BEGIN IMMEDIATE");
    const double statsAtLock = cpuSeconds(proxy, stats), proxyAtLock = cpuSeconds(proxy);
    double statsBefore = statsAtLock, proxyBefore = proxyAtLock;
    const auto locked = Clock::now();
    for (int second = 10; second <= seconds; second += 10) {
        std::this_thread::sleep_until(locked + std::chrono::seconds(second));
        const double statsNow = cpuSeconds(proxy, stats), proxyNow = cpuSeconds(proxy);
        std::printf("%4d s  stats.db thread %5.1f %%  proxy %6.1f %%  stats-held.json %6.2f MiB  load average %s\n",
                    second, 10 * (statsNow - statsBefore), 10 * (proxyNow - proxyBefore), mib(sizeOf(held)),
                    loadAverage().c_str());
        std::fflush(stdout);
        statsBefore = statsNow;
        proxyBefore = proxyNow;
    }
    const double span = std::chrono::duration<double>(Clock::now() - locked).count();
    std::printf("over the %.0f s of the lock: stats.db thread %.1f %% of a CPU, the proxy %.1f %%; stats-held.json "
                "%.2f MiB\n",
                span, 100 * (cpuSeconds(proxy, stats) - statsAtLock) / span,
                100 * (cpuSeconds(proxy) - proxyAtLock) / span, mib(sizeOf(held)));
    holder->execute("COMMIT");
    holder.reset();
    const auto freed = Clock::now();
    while (std::filesystem::exists(held) && Clock::now() - freed < 120s) std::this_thread::sleep_for(50ms);
    std::printf("the lock let go: the held queries written and the file removed after %.2f s\n",
                std::chrono::duration<double>(Clock::now() - freed).count());
    flood.stop();
    ::kill(proxy, SIGTERM);
    const int status = waitFor(proxy);
    std::printf("answered %llu, counted %lld; the proxy ended with %d\n",
                static_cast<unsigned long long>(flood.answered() + probes), static_cast<long long>(setup.counted()),
                status);
    return std::filesystem::exists(held) || status != 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::chrono::seconds duration = 10min;
    int rate = 3000;
    int maxMB = 10;
    int kills = 0, killAfter = 6;
    int lockSeconds = 0;
    bool rateGiven = false;
    bool held = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--kill-probe" && hasValue) kills = std::stoi(argv[++i]);
        else if (arg == "--kill-after" && hasValue) killAfter = std::stoi(argv[++i]);
        else if (arg == "--held-file") held = true;
        else if (arg == "--held-lock" && hasValue) lockSeconds = std::stoi(argv[++i]);
        else if (arg == "--proxy" && hasValue) proxyPath = argv[++i];
        else if (arg == "--short") duration = 1min;
        else if (arg == "--minutes" && hasValue) duration = std::chrono::minutes(std::stoi(argv[++i]));
        else if (arg == "--rate" && hasValue) rate = std::stoi(argv[++i]), rateGiven = true;
        else if (arg == "--max-mb" && hasValue) maxMB = std::stoi(argv[++i]);
        else return usage();
    }
    if (rate < 1 || maxMB < 1 || duration.count() < 1 || kills < 0 || killAfter < 1) return usage();
    if (kills > 0) return killProbe(kills, killAfter, rate);
    if (held) return heldFile(rate);
    if (lockSeconds > 0) return heldLock(lockSeconds, rateGiven ? rate : 2000);

    ferrow::test::TempDir dir;
    const auto support = dir / "support";
    const auto run = dir / "run";
    std::filesystem::create_directories(support);
    std::filesystem::create_directories(run);
    std::ofstream(dir / "categories.txt") << "adsTrackersPro 3\n";
    std::ofstream(dir / "exact.txt") << "blocked.flood adsTrackersPro\n";
    std::ofstream(dir / "wildcard.txt") << "flood.blocked adsTrackersPro\n";
    if (waitFor(spawn({V4TOOL_PATH, "build", "--categories", dir.file("categories.txt"), "--exact",
                       dir.file("exact.txt"), "--wildcard", dir.file("wildcard.txt"), "-o",
                       (support / "blocklist-v4.bin").string(), "--manifest",
                       (support / "blocklist-v4-manifest.json").string()})) != 0) {
        std::cerr << "v4tool failed\n";
        return 1;
    }
    std::ofstream(support / "config.json")
        << R"({"filteringEnabled": true, "enabledCategories": ["adsTrackersPro"], "blocklistFormatVersion": 4,)"
        << R"( "blockResponseType": "zeroIP", "maxDatabaseSizeMB": )" << maxMB << "}";

    ferrow::test::TestDnsServer upstream;  // unknown names: NXDOMAIN, at once
    std::ofstream(dir / "provider.json") << R"({"servers": ["127.0.0.1:)" << upstream.port() << "\"]}";
    const uint16_t port = ferrow::test::randomHighPort();
    const pid_t proxy = spawn({PROXY_PATH, "--support-dir", support.string(), "--run-dir", run.string(), "--listen",
                               "127.0.0.1:" + std::to_string(port), "--config", dir.file("provider.json"),
                               "--log-file", dir.file("proxy.log"), "--log-dir", dir.path().string()});
    bool ready = false;
    for (int i = 0; i < 200 && !ready; ++i) {
        ferrow::test::UdpClient probe(port);
        ready = probe.exchange(ferrow::test::makeQuery("blocked.flood", 1), 100ms).has_value();
        if (!ready) std::this_thread::sleep_for(50ms);
    }
    if (!ready) {
        std::cerr << "the proxy did not answer\n" << std::ifstream(dir / "proxy.log").rdbuf();
        ::kill(proxy, SIGTERM);
        waitFor(proxy);
        return 1;
    }

    std::printf("flooding %lld s at %d queries/s, maxDatabaseSizeMB %d (%s)\n",
                static_cast<long long>(duration.count()), rate, maxMB, support.c_str());
    std::atomic<bool> flooding{true};
    std::atomic<uint64_t> sent{0}, answered{0};
    ferrow::test::UdpClient client(port);
    std::thread receiver([&] {
        while (flooding || answered < sent) {
            if (client.receive(flooding ? 200ms : 2000ms)) {
                ++answered;
            } else if (!flooding) {
                break;
            }
        }
    });
    std::thread sender([&] {
        const auto start = Clock::now();
        const auto end = start + duration;
        uint64_t n = 0;
        // In steps of a millisecond, as many queries as the rate has owed since the start.
        for (auto now = start; now < end; now = Clock::now()) {
            const auto owed = static_cast<uint64_t>(
                std::chrono::duration<double>(now - start).count() * static_cast<double>(rate));
            for (; n < owed; ++n) {
                const std::string name = n % 3 == 0 ? "b" + std::to_string(n) + ".flood.blocked"
                                                    : "a" + std::to_string(n) + ".flood.allowed";
                client.send(ferrow::test::makeQuery(name, 1, static_cast<uint16_t>(n)));
                ++sent;
            }
            std::this_thread::sleep_for(1ms);
        }
        flooding = false;
    });

    const auto db = support / "stats.db";
    const auto wal = support / "stats.db-wal";
    int64_t maxDb = 0, maxWal = 0, maxBoth = 0;
    const auto start = Clock::now();
    for (int second = 1; flooding; ++second) {
        std::this_thread::sleep_until(start + std::chrono::seconds(second));
        const int64_t dbSize = sizeOf(db), walSize = sizeOf(wal);
        maxDb = std::max(maxDb, dbSize);
        maxWal = std::max(maxWal, walSize);
        maxBoth = std::max(maxBoth, dbSize + walSize);
        if (second % 30 == 0) {
            std::printf("%5d s  sent %10llu  answered %10llu  stats.db %7.2f MiB  WAL %6.2f MiB  (largest %7.2f MiB)\n",
                        second, static_cast<unsigned long long>(sent.load()),
                        static_cast<unsigned long long>(answered.load()), mib(dbSize), mib(walSize), mib(maxDb));
            std::fflush(stdout);
        }
    }
    sender.join();
    receiver.join();
    ::kill(proxy, SIGTERM);
    const int proxyStatus = waitFor(proxy);

    const int64_t limit = int64_t{maxMB} << 20;
    const bool under = maxDb <= limit;
    const uint64_t lost = sent - std::min(sent.load(), answered.load());
    std::printf("sent %llu, answered %llu (%llu without an answer)\n", static_cast<unsigned long long>(sent.load()),
                static_cast<unsigned long long>(answered.load()), static_cast<unsigned long long>(lost));
    std::printf("largest stats.db %.2f MiB, largest WAL %.2f MiB, largest together %.2f MiB; limit %d MiB\n",
                mib(maxDb), mib(maxWal), mib(maxBoth), maxMB);
    std::printf("after the stop: stats.db %.2f MiB, WAL %.2f MiB; the proxy ended with %d\n", mib(sizeOf(db)),
                mib(sizeOf(wal)), proxyStatus);
    std::printf("stats.db %s its size setting\n", under ? "stayed under" : "OUTGREW");
    return under && proxyStatus == 0 ? 0 : 1;
}
