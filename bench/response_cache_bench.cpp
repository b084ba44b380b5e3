// DNSResponseCache: stores into a full cache of 1000 answers (every store
// evicts the answer that expires first), and lookups of held answers into a
// reused buffer, as the query path makes them.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "DnsMessageBuilder.h"
#include "dnsproxy/DNSResponseCache.h"

using namespace ferrow;

namespace {

std::vector<uint8_t> answer(uint32_t ttl) {
    return test::DnsMessageBuilder::responseTo(test::makeQuery("name.example", 1))
        .answer(test::pointerTo12, 1, ttl, {192, 0, 2, 1})
        .bytes;
}

// Answers of a handful of lifetimes, as upstreams give them.
void BM_StoreIntoFullCache(benchmark::State& state) {
    dnsproxy::DNSResponseCache cache;
    const std::vector<uint32_t> ttls = {60, 300, 300, 3600, 3600, 3600, 86400, 30};
    std::vector<std::vector<uint8_t>> answers;
    for (uint32_t ttl : ttls) answers.push_back(answer(ttl));
    std::vector<std::string> names;
    for (int i = 0; i < 100000; ++i) names.push_back("n" + std::to_string(i) + ".example");
    size_t i = 0;
    for (auto _ : state) {
        cache.set(names[i % names.size()], 1, 1, answers[i % answers.size()]);
        ++i;
    }
    state.counters["size"] = static_cast<double>(cache.size());
}

void BM_LookupHeldAnswer(benchmark::State& state) {
    dnsproxy::DNSResponseCache cache;
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        names.push_back("n" + std::to_string(i) + ".example");
        cache.set(names.back(), 1, 1, answer(3600));
    }
    std::vector<uint8_t> into;
    size_t i = 0;
    int64_t found = 0;
    for (auto _ : state) {
        found += cache.get(names[i % names.size()], 1, 1, {}, into);
        ++i;
    }
    benchmark::DoNotOptimize(found);
}

}  // namespace

BENCHMARK(BM_StoreIntoFullCache);
BENCHMARK(BM_LookupHeldAnswer)->Threads(1)->Threads(2);

BENCHMARK_MAIN();
