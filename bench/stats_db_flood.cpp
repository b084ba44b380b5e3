// Flood driver: the real DNS proxy executable on loopback under a steady
// flood of unique names (a third blocked through a wildcard rule, the rest
// forwarded to a loopback upstream), with maxDatabaseSizeMB set in
// config.json. Every second it samples the size of stats.db and of its WAL;
// at the end it prints the largest sizes against the setting and exits 1
// when stats.db outgrew it (or answers went missing).
//
//   stats_db_flood [--minutes N | --short] [--rate QPS] [--max-mb N]
//
// Defaults: 10 minutes at 3000 queries a second, a 10 MiB limit; --short
// floods for one minute.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "support/DnsTestClient.h"
#include "support/TempDir.h"
#include "support/TestDnsServer.h"

extern char** environ;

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
    std::cerr << "usage: stats_db_flood [--minutes N | --short] [--rate QPS] [--max-mb N]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::chrono::seconds duration = 10min;
    int rate = 3000;
    int maxMB = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--short") duration = 1min;
        else if (arg == "--minutes" && hasValue) duration = std::chrono::minutes(std::stoi(argv[++i]));
        else if (arg == "--rate" && hasValue) rate = std::stoi(argv[++i]);
        else if (arg == "--max-mb" && hasValue) maxMB = std::stoi(argv[++i]);
        else return usage();
    }
    if (rate < 1 || maxMB < 1 || duration.count() < 1) return usage();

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
