// Forwarded-query throughput over plain UDP, DNS over TLS and DNS over HTTPS
// against loopback test servers: batches of queries in flight at once.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>

#include "dnsproxy/DoHResolver.h"
#include "dnsproxy/DoTResolver.h"
#include "dnsproxy/NWConnectionDNSResolver.h"
#include "dnsproxy/PlainDNSUpstream.h"
#include "dnsproxy/TestSecureDnsServers.h"
#include "support/TempDir.h"
#include "support/TestDnsServer.h"

namespace {

using namespace ferrow;

// Also the number of records given to the plain server, n0.bench to n31.bench, so each name in a
// batch has one there.
constexpr int batch = 32;

// Members are built in declaration order: ca has to precede doh and dot, which take it in their
// initialisers. The TLS servers are started only in the constructor body.
struct Servers {
    Servers() {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the DoT and DoH benchmarks pass on its path.
        std::ofstream(dir / "ca.pem") << ca.certificatePem();
        for (int i = 0; i < batch; ++i) plain.addA("n" + std::to_string(i) + ".bench", {192, 0, 2, 1}, 60);
        doh.start();
        dot.start();
    }
    testsupport::TempDir dir;
    tools::TestCertificateAuthority ca;
    test::TestDnsServer plain;
    test::TestDohServer doh{ca, {"localhost"}, {"127.0.0.1"}};
    test::TestDotServer dot{ca, {"localhost"}, {"127.0.0.1"}};
    platform::IoThreadPool pool{"bench.io", 2};
};

// Built on the first call and then shared, so server start-up stays outside the timed loops.
Servers& servers() {
    static Servers instance;
    return instance;
}

void runBatches(benchmark::State& state, dnsproxy::UpstreamResolver& resolver) {
    std::vector<std::vector<uint8_t>> queries;
    for (int i = 0; i < batch; ++i) queries.push_back(test::makeQuery("n" + std::to_string(i) + ".bench", 1, uint16_t(i)));
    int64_t failed = 0;
    for (auto _ : state) {
        // The callbacks hold references to these locals, so an iteration may end only after all 32
        // have run. This relies on the resolver calling back exactly once per query.
        std::mutex lock;
        std::condition_variable done;
        int remaining = batch;
        for (const auto& query : queries) {
            resolver.resolve(query, [&](std::optional<std::vector<uint8_t>> answer) {
                std::lock_guard guard(lock);
                if (!answer) ++failed;
                // Notifying under the lock keeps the waiter from returning and destroying the
                // condition variable while notify_one is still running.
                if (--remaining == 0) done.notify_one();
            });
        }
        // Taken only after the whole batch is sent, so a callback run inside resolve() can still
        // lock the mutex.
        std::unique_lock guard(lock);
        done.wait(guard, [&] { return remaining == 0; });
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["failed"] = double(failed);
}

void BM_ForwardPlainUdp(benchmark::State& state) {
    auto& s = servers();
    dnsproxy::NWConnectionDNSResolver udp(s.pool, platform::Logger("bench", "NWConnDNS"));
    dnsproxy::PlainDNSUpstream upstream(udp, {platform::SocketAddress("127.0.0.1", s.plain.port())});
    runBatches(state, upstream);
}

void BM_ForwardDoT(benchmark::State& state) {
    auto& s = servers();
    dnsproxy::DoTResolver resolver("localhost", s.dot.port(), s.pool, platform::Logger("bench", "DoTResolver"),
                                   dnsproxy::TlsClientOptions{s.dir / "ca.pem"});
    runBatches(state, resolver);
}

void BM_ForwardDoH(benchmark::State& state) {
    auto& s = servers();
    dnsproxy::DoHResolver resolver(s.doh.url(), platform::Logger("bench", "DoHResolver"),
                                   dnsproxy::TlsClientOptions{s.dir / "ca.pem"});
    runBatches(state, resolver);
}

// The benchmark thread mostly sleeps in wait(), so rates are taken from wall time instead of its
// CPU time.
BENCHMARK(BM_ForwardPlainUdp)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ForwardDoT)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ForwardDoH)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
