// Memory driver: the DNS proxy's anonymous memory after bursts of distinct
// names forwarded to a loopback upstream that answers late (or at once), as
// the DNS-to-IP map records every address of every answer.
//
//   dnsipmap_memory_bench [--delay-ms N] [--bursts N] [--names N] [--addresses N]
//                         [--threads N] [--window N] [--pause S] [--idle S] [--proxy PATH]
//
// Prints RssAnon of the proxy before the first burst, --pause seconds after
// each burst and every 30 s of the --idle seconds after the last.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "ProxySupportFolder.h"
#include "shared/ChildProcess.h"
#include "support/DnsTestClient.h"
#include "support/TempDir.h"
#include "support/TestDnsServer.h"

namespace {

using namespace std::chrono_literals;
using ferrow::test::makeQuery;

// Fills a loopback upstream with names, starts the proxy against it, sends bursts of queries
// through it and reads its memory from /proc between them. name() ties the two sides together:
// main() registers the same names with the upstream that burstOnce() later asks for. The upstream
// has to hold its records and its port has to be in provider.json before the proxy is spawned.
// Measuring starts once a probe for a blocked name has been answered, and the proxy's exit status
// becomes the result of the run.
double statusMiB(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        // The field is passed with its colon and has to start the line. atol() skips the padding
        // before the number, which the kernel gives in kB, so 2048 becomes 2.0.
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field)) / 1024.0;
    }
    return -1;
}

std::string name(int burst, int index) { return "b" + std::to_string(burst) + "n" + std::to_string(index) + ".bench"; }

// Every name of the burst once, `window` queries outstanding per thread.
void burstOnce(uint16_t port, int burst, int names, int threads, int window, std::chrono::milliseconds wait,
               std::atomic<uint64_t>& answered, std::atomic<uint64_t>& lost) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            ferrow::test::UdpClient client(port);
            // Threads share the names by stride: with 4 threads, thread 1 asks for 1, 5, 9 and so
            // on, so no name is sent twice and none is left out.
            int next = t;
            int outstanding = 0;
            while (next < names || outstanding > 0) {
                while (outstanding < window && next < names) {
                    client.send(makeQuery(name(burst, next), 1, static_cast<uint16_t>(next)));
                    next += threads;
                    ++outstanding;
                }
                if (client.receive(wait)) {
                    ++answered;
                    --outstanding;
                } else {
                    // A timeout writes off the whole window, so that a few lost datagrams cannot
                    // keep the loop waiting forever.
                    lost += static_cast<uint64_t>(outstanding);
                    outstanding = 0;
                }
            }
        });
    }
    // The workers hold references to the caller's counters, which are complete once all threads
    // are joined.
    for (auto& w : workers) w.join();
}

}  // namespace

int main(int argc, char** argv) {
    int delayMs = 300, bursts = 4, names = 40000, addresses = 4, threads = 4, window = 256, pause = 10, idle = 120;
    std::string proxyPath = PROXY_PATH;
    // Options are read in pairs; an unknown one is skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--delay-ms") delayMs = std::stoi(argv[i + 1]);
        else if (arg == "--bursts") bursts = std::stoi(argv[i + 1]);
        else if (arg == "--names") names = std::stoi(argv[i + 1]);
        else if (arg == "--addresses") addresses = std::stoi(argv[i + 1]);
        else if (arg == "--threads") threads = std::stoi(argv[i + 1]);
        else if (arg == "--window") window = std::stoi(argv[i + 1]);
        else if (arg == "--pause") pause = std::stoi(argv[i + 1]);
        else if (arg == "--idle") idle = std::stoi(argv[i + 1]);
        else if (arg == "--proxy") proxyPath = argv[i + 1];
    }

    ferrow::test::TempDir dir;
    const auto support = dir / "support";
    const auto run = dir / "run";
    std::filesystem::create_directories(run);
    if (!ferrow::bench::prepareProxySupportFolder(dir, support, {"blocked.bench"})) return 1;
    using ferrow::test::spawnProgram;
    using ferrow::test::waitForChild;

    ferrow::test::TestDnsServer upstream;
    for (int b = 0; b < bursts; ++b) {
        for (int i = 0; i < names; ++i) {
            for (int a = 0; a < addresses; ++a) {
                // Burst 1, address 2, index 300 gives 10.18.1.44. Addresses stay distinct up to 16
                // bursts, 16 addresses per name and 65536 names; beyond that the bytes overlap or
                // wrap.
                upstream.addA(name(b, i), {10, static_cast<uint8_t>(b * 16 + a), static_cast<uint8_t>(i >> 8),
                                           static_cast<uint8_t>(i)},
                              300);
            }
        }
    }
    upstream.setDelay(std::chrono::milliseconds(delayMs));
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the proxy starts.
    std::ofstream(dir / "provider.json") << R"({"servers": ["127.0.0.1:)" << upstream.port() << "\"]}";

    const uint16_t port = ferrow::test::randomHighPort();
    const pid_t proxy = spawnProgram({proxyPath, "--support-dir", support.string(), "--run-dir", run.string(),
                                      "--listen", "127.0.0.1:" + std::to_string(port), "--config",
                                      dir.file("provider.json"), "--log-file", dir.file("proxy.log"), "--log-dir",
                                      dir.path().string()});
    bool ready = false;
    for (int i = 0; i < 100 && !ready; ++i) {
        ferrow::test::UdpClient probe(port);
        // A blocked name is answered without the upstream, so its delay does not hold up this
        // check.
        ready = probe.exchange(makeQuery("blocked.bench", 1), 100ms).has_value();
        if (!ready) std::this_thread::sleep_for(50ms);
    }
    if (!ready) {
        std::cerr << "the proxy did not answer\n" << std::ifstream(dir / "proxy.log").rdbuf();
        ::kill(proxy, SIGTERM);
        waitForChild(proxy);
        return 1;
    }
    std::this_thread::sleep_for(2s);
    std::printf("delay=%d ms bursts=%d names=%d addresses=%d threads=%d window=%d\n", delayMs, bursts, names,
                addresses, threads, window);
    std::printf("before          RssAnon %6.1f MiB\n", statusMiB(proxy, "RssAnon:"));
    // Four times the upstream's delay, but at least 2 s: 300 ms gives 2000 ms, 1000 ms gives 4000
    // ms. A merely late answer is thus not taken for a lost one.
    const auto wait = std::chrono::milliseconds(std::max(2000, 4 * delayMs));
    for (int b = 0; b < bursts; ++b) {
        std::atomic<uint64_t> answered{0}, lost{0};
        const auto started = std::chrono::steady_clock::now();
        burstOnce(port, b, names, threads, window, wait, answered, lost);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::this_thread::sleep_for(std::chrono::seconds(pause));
        std::printf("burst %d (%4.1f s, %llu answered, %llu lost) +%d s  RssAnon %6.1f MiB  map %lld KiB\n", b + 1,
                    seconds, static_cast<unsigned long long>(answered.load()),
                    static_cast<unsigned long long>(lost.load()), pause, statusMiB(proxy, "RssAnon:"),
                    static_cast<long long>(std::filesystem::file_size(support / "dns-ip-map.bin") / 1024));
        // Output to a pipe or file is buffered in blocks; flushing shows each figure while the
        // long run goes on.
        std::fflush(stdout);
    }
    // 120 prints at 30, 60, 90 and 120 s; a value below 30 prints nothing.
    for (int waited = 30; waited <= idle; waited += 30) {
        std::this_thread::sleep_for(30s);
        std::printf("idle +%3d s      RssAnon %6.1f MiB\n", waited, statusMiB(proxy, "RssAnon:"));
        std::fflush(stdout);
    }
    ::kill(proxy, SIGTERM);
    return waitForChild(proxy) == 0 ? 0 : 1;
}
