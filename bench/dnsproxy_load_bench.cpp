// Load driver: queries per second through the real DNS proxy executable on
// loopback, for an all-blocked and an all-cached mix of names.
//
//   dnsproxy_load_bench [--seconds N] [--threads N] [--window N]

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "ProxySupportFolder.h"
#include "support/DnsTestClient.h"
#include "support/TempDir.h"
#include "support/TestDnsServer.h"

// Starts the proxy with a list of blocked names and a loopback upstream, then drives it from
// several threads and counts the answers. main() first asks for every cached name once, so that
// measure() can run the blocked and then the cached mix with little or no upstream traffic. The
// upstream's query counter, compared before and after, shows whether that held. spawn() and
// waitFor() frame the proxy's life, and its exit status decides the result.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using ferrow::test::makeQuery;

// Shared by the block list, the upstream's records and the queries, so that each name asked for
// exists on the other side.
constexpr int nameCount = 1000;

pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which live until this function returns;
    // posix_spawn() needs the list to end in a null pointer.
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
    // A signal can interrupt the wait before the child has ended, so EINTR tries again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit code and gives -1, which main() treats as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Result {
    double qps = 0;
    uint64_t answered = 0;
    uint64_t lost = 0;
};

// Each thread keeps `window` queries outstanding on its own socket.
Result measure(uint16_t port, const std::string& prefix, std::chrono::seconds duration, int threads, int window) {
    // Encoded before the clock starts, so that the threads only send; they share the list without
    // a lock because nobody changes it.
    std::vector<std::vector<uint8_t>> queries;
    for (int i = 0; i < nameCount; ++i) {
        queries.push_back(makeQuery(prefix + std::to_string(i) + ".bench", 1, static_cast<uint16_t>(i)));
    }
    std::atomic<uint64_t> answered{0}, lost{0};
    auto deadline = std::chrono::steady_clock::now() + duration;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            ferrow::test::UdpClient client(port);
            // Threads walk the same list from different places: thread 3 starts at 291.
            size_t next = static_cast<size_t>(t) * 97;
            int outstanding = 0;
            uint64_t mine = 0;
            while (std::chrono::steady_clock::now() < deadline) {
                while (outstanding < window) {
                    client.send(queries[next++ % queries.size()]);
                    ++outstanding;
                }
                auto answer = client.receive(200ms);
                if (!answer) {
                    // After 200 ms of silence the whole window counts as lost and is sent anew.
                    // Queries still open at the deadline count neither as answered nor as lost.
                    lost += static_cast<uint64_t>(outstanding);
                    outstanding = 0;
                    continue;
                }
                ++mine;
                --outstanding;
                // Takes what has already arrived without waiting, so the next round of sends
                // refills several places at once.
                while (outstanding > 0) {
                    auto more = client.receive(0ms);
                    if (!more) break;
                    ++mine;
                    --outstanding;
                }
            }
            // Added once per thread, which keeps the threads from contending for the shared
            // counter on every answer.
            answered += mine;
        });
    }
    for (auto& w : workers) w.join();
    Result result;
    result.answered = answered;
    result.lost = lost;
    result.qps = static_cast<double>(answered.load()) / static_cast<double>(duration.count());
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 5, threads = 4, window = 32;
    // Another build of the proxy (for example one without recording) to compare with.
    std::string proxyPath = PROXY_PATH;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string arg = argv[i];
        if (arg == "--seconds") seconds = std::stoi(argv[i + 1]);
        else if (arg == "--threads") threads = std::stoi(argv[i + 1]);
        else if (arg == "--window") window = std::stoi(argv[i + 1]);
        else if (arg == "--proxy") proxyPath = argv[i + 1];
    }

    ferrow::test::TempDir dir;
    auto support = dir / "support";
    auto run = dir / "run";
    std::filesystem::create_directories(run);
    std::vector<std::string> blocked;
    for (int i = 0; i < nameCount; ++i) blocked.push_back("blocked" + std::to_string(i) + ".bench");
    if (!ferrow::bench::prepareProxySupportFolder(dir, support, blocked)) return 1;

    ferrow::test::TestDnsServer upstream;
    for (int i = 0; i < nameCount; ++i) {
        // The last byte wraps, so cached256 has the same address as cached0; the names are what
        // must differ here.
        upstream.addA("cached" + std::to_string(i) + ".bench", {192, 0, 2, static_cast<uint8_t>(i)}, 3600);
    }
    std::ofstream(dir / "provider.json") << R"({"servers": ["127.0.0.1:)" << upstream.port() << "\"]}";

    uint16_t port = ferrow::test::randomHighPort();
    pid_t proxy = spawn({proxyPath, "--support-dir", support.string(), "--run-dir", run.string(), "--listen",
                         "127.0.0.1:" + std::to_string(port), "--config", dir.file("provider.json"), "--log-file",
                         dir.file("proxy.log"), "--log-dir", dir.path().string()});
    bool ready = false;
    for (int i = 0; i < 100 && !ready; ++i) {
        ferrow::test::UdpClient probe(port);
        ready = probe.exchange(makeQuery("blocked0.bench", 1), 100ms).has_value();
        if (!ready) std::this_thread::sleep_for(50ms);  // a refused probe returns at once
    }
    if (!ready) {
        std::cerr << "the proxy did not answer\n" << std::ifstream(dir / "proxy.log").rdbuf();
        ::kill(proxy, SIGTERM);
        waitFor(proxy);
        return 1;
    }
    {
        ferrow::test::UdpClient warm(port);
        for (int i = 0; i < nameCount; ++i) warm.exchange(makeQuery("cached" + std::to_string(i) + ".bench", 1), 2s);
    }
    // Read after the warm-up, whose own queries would otherwise be counted as part of the runs.
    auto upstreamBefore = upstream.received();

    std::printf("threads=%d window=%d seconds=%d hardware threads=%u\n", threads, window, seconds,
                std::thread::hardware_concurrency());
    // The prefixes have to match the names registered above.
    for (const auto& [label, prefix] : {std::pair{"all-blocked", "blocked"}, std::pair{"all-cached", "cached"}}) {
        auto result = measure(port, prefix, std::chrono::seconds(seconds), threads, window);
        std::printf("%-12s %10.0f queries/s  (%llu answered, %llu lost)\n", label, result.qps,
                    static_cast<unsigned long long>(result.answered), static_cast<unsigned long long>(result.lost));
    }
    std::printf("upstream queries during the runs: %zu\n", upstream.received() - upstreamBefore);

    ::kill(proxy, SIGTERM);
    int status = waitFor(proxy);
    return status == 0 ? 0 : 1;
}
