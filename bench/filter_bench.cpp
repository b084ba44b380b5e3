// BlocklistFilter::checkDomain and check (the query path's form) on an
// artifact of 1 000 000 names (900 000 exact names, 100 000 wildcard rules):
// names answered from the verdict cache (warm) and names that always miss it
// (cold: the whole decision, then the store).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <unordered_set>

#include "filter/BlocklistFilter.h"
#include "format/V4Writer.h"
#include "platform/CaptureLogSink.h"
#include "platform/Logger.h"
#include "shared/DaemonConfig.h"
#include "shared/SharedConfig.h"

using namespace ferrow;

namespace {

constexpr int kExact = 900000;
constexpr int kWildcard = 100000;
// Has to match the number of keys listed in kKeys: a missing one would be a null pointer, and
// Setup makes strings of them all.
constexpr int kCategories = 20;

// Category keys of the product, so that config.json can enable them.
const char* const kKeys[kCategories] = {
    "adsTrackersLight", "adsTrackersNormal", "adsTrackersPro",  "adsTrackersProPlus", "adsTrackersUltimate",
    "popUpAds",         "threatIntelligence", "malwarePhishing", "newlyRegisteredDomains", "dgaDetection",
    "adultContent",     "gambling",           "piracy",          "drugs",             "socialNetworksAll",
    "appleTracker",     "amazonTracker",      "bypassPrevention", "dohOnly",          "dynamicDNS"};

// Both bounds are inclusive and minLen must not exceed maxLen: label(rng, 4, 14) takes rng()
// modulo 11, which gives 4 + 0 up to 4 + 10 characters. Each call draws once for the length and
// once per character, so an added or removed call changes all names drawn later from that
// generator.
std::string label(std::mt19937_64& rng, int minLen, int maxLen) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    const int n = minLen + static_cast<int>(rng() % static_cast<uint64_t>(maxLen - minLen + 1));
    for (int i = 0; i < n; ++i) s.push_back(alphabet[rng() % 36]);
    return s;
}

// Owns the temporary directory, the drawn names and the loaded filter. The names stay in vectors
// so that names() can pick listed ones at random by index.
struct Setup {
    std::filesystem::path dir;
    std::vector<std::string> exactNames, wildcardRules;
    std::shared_ptr<shared::SharedConfig> config;
    std::unique_ptr<filter::BlocklistFilter> filter;

    Setup() {
        // mkdtemp overwrites the X's in this buffer, so dir is taken from it only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "ferrow-filter-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir = pattern;

        // The fixed seed makes one build draw the same artifact on each run, which keeps runs
        // comparable.
        std::mt19937_64 rng(1);
        const char* tlds[] = {"com", "net", "org", "io", "de", "co.uk", "info", "xyz"};
        format::V4Writer::Input input;
        for (int i = 0; i < kCategories; ++i) input.categories.push_back({i + 1, kKeys[i]});
        // Shared by both loops: a repeated draw is skipped and drawn again, so the sizes count
        // distinct names. An exact name may still lie under one of the rules.
        std::unordered_set<std::string> seen;
        while (wildcardRules.size() < kWildcard) {
            std::string rule = label(rng, 4, 14) + "." + tlds[rng() % 8];
            if (!seen.insert(rule).second) continue;
            wildcardRules.push_back(rule);
            format::CategorySet set;
            set.insert(static_cast<int>(rng() % kCategories));
            input.wildcardSuffixes[rule] = set;
        }
        while (exactNames.size() < kExact) {
            std::string name = label(rng, 3, 10) + "." + label(rng, 4, 14) + "." + tlds[rng() % 8];
            if (!seen.insert(name).second) continue;
            exactNames.push_back(name);
            format::CategorySet set;
            set.insert(static_cast<int>(rng() % kCategories));
            set.insert(static_cast<int>(rng() % kCategories));
            input.exactDomains[name] = set;
        }
        auto bytes = format::V4Writer::write(input).bytes;
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the filter loads.
        std::ofstream((dir / "blocklist-v4.bin").string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

        auto sink = std::make_shared<platform::CaptureLogSink>();
        config = std::make_shared<shared::SharedConfig>(dir, platform::Logger("bench", "config", {sink}));
        shared::SharedConfig::Config c;
        c.filteringEnabled = true;
        c.enabledCategoryKeys.clear();
        // The step of 2 enables 10 of the 20 keys (indexes 0, 2, up to 18), so the artifact also
        // holds categories that are switched off.
        for (int i = 0; i < kCategories; i += 2) c.enabledCategoryKeys.insert(kKeys[i]);
        config->writeConfig(c);
        shared::DaemonConfig d;
        d.userAllowlist = {"allowed.example.com"};
        d.userBlocklist = {"blocked.example.com"};
        std::ofstream(dir / "daemon-config.json") << d.encode();

        // Comes last because the artifact, the configuration and the user lists must be on disk
        // before the load calls.
        filter = std::make_unique<filter::BlocklistFilter>(dir, config);
        filter->loadFilteringState();
        filter->loadBlocklist();
        filter->loadUserOverrides(dir / "daemon-config.json");
        filter->loadEnabledCategories();
    }

    ~Setup() {
        // The filter goes before its directory does. The error_code form of remove_all reports a
        // failure without throwing, which in a destructor would end the program.
        filter.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // A mix of exact names, names under wildcard rules and unlisted names.
    std::vector<std::string> names(size_t count, uint64_t seed, bool unlistedOnly = false) const {
        std::mt19937_64 rng(seed);
        std::vector<std::string> out;
        out.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            // Taking turns by index gives even shares: 4096 names are 1366 exact, 1365 under a
            // rule and 1365 unlisted. Picks are made with replacement, so a listed name can come
            // up twice.
            switch (unlistedOnly ? 2 : i % 3) {
                case 0: out.push_back(exactNames[rng() % exactNames.size()]); break;
                case 1: out.push_back(label(rng, 3, 10) + "." + wildcardRules[rng() % wildcardRules.size()]); break;
                // No drawn rule or exact name ends in .example, so these cannot match the
                // artifact.
                default: out.push_back(label(rng, 3, 10) + "." + label(rng, 4, 14) + ".example"); break;
            }
        }
        return out;
    }
};

// Built by the first benchmark that calls it and shared by the rest; a second thread arriving
// meanwhile waits for the constructor. The destructor runs at program exit.
Setup& setup() {
    static Setup s;
    return s;
}

// 4096 names, all held by the 5000-entry cache after the first pass.
void BM_CheckDomainWarm(benchmark::State& state) {
    auto& s = setup();
    const auto names = s.names(4096, 7);
    // Fills the cache before the timed loop.
    for (const auto& n : names) s.filter->checkDomain(n);
    size_t i = 0;
    int64_t blocked = 0;
    for (auto _ : state) {
        blocked += s.filter->checkDomain(names[i]).outcome == shared::BlockResult::blockedByList;
        // The mask works as a modulo only because 4096 is a power of two: 4095 + 1 wraps to 0.
        // Change the count and the mask together.
        i = (i + 1) & 4095;
    }
    benchmark::DoNotOptimize(blocked);
}

// The same for unlisted names only: the cached answer carries no categories
// and no matched name, so returning it allocates nothing.
void BM_CheckDomainWarmAllowed(benchmark::State& state) {
    auto& s = setup();
    const auto names = s.names(4096, 5, true);
    for (const auto& n : names) s.filter->checkDomain(n);
    size_t i = 0;
    int64_t blocked = 0;
    for (auto _ : state) {
        blocked += s.filter->checkDomain(names[i]).outcome == shared::BlockResult::blockedByList;
        i = (i + 1) & 4095;
    }
    benchmark::DoNotOptimize(blocked);
}

// 262 144 distinct names in turn: every check misses the cache.
void BM_CheckDomainCold(benchmark::State& state) {
    auto& s = setup();
    // Far more names than the cache has entries, so a name's verdict has been displaced by the
    // time the index comes round again.
    const auto names = s.names(262144, 11);
    size_t i = 0;
    int64_t blocked = 0;
    for (auto _ : state) {
        blocked += s.filter->checkDomain(names[i]).outcome == shared::BlockResult::blockedByList;
        i = (i + 1) & 262143;
    }
    benchmark::DoNotOptimize(blocked);
}

// The query path's form of the same checks: categories as bits, from two
// threads at once (the verdict cache's shards keep them apart).
void BM_CheckWarm(benchmark::State& state) {
    auto& s = setup();
    const auto names = s.names(4096, 7);
    for (const auto& n : names) s.filter->check(n);
    // Both threads draw the same list from seed 7; the second starts at 2048, half way round, so
    // that they work on different entries.
    size_t i = static_cast<size_t>(state.thread_index()) * 2048;
    int64_t blocked = 0;
    for (auto _ : state) {
        blocked += s.filter->check(names[i]).isBlocked();
        i = (i + 1) & 4095;
    }
    benchmark::DoNotOptimize(blocked);
}

void BM_CheckCold(benchmark::State& state) {
    auto& s = setup();
    // A seed per thread (13 and 14) gives each its own names; with a common list one thread would
    // warm the cache for the other.
    const auto names = s.names(262144, 13 + static_cast<uint64_t>(state.thread_index()));
    size_t i = 0;
    int64_t blocked = 0;
    for (auto _ : state) {
        blocked += s.filter->check(names[i]).isBlocked();
        i = (i + 1) & 262143;
    }
    benchmark::DoNotOptimize(blocked);
}

}  // namespace

BENCHMARK(BM_CheckDomainWarm);
BENCHMARK(BM_CheckDomainWarmAllowed);
BENCHMARK(BM_CheckDomainCold);
// Runs twice, with one thread and then with two, to show what sharing the filter costs.
BENCHMARK(BM_CheckWarm)->Threads(1)->Threads(2);
BENCHMARK(BM_CheckCold)->Threads(1)->Threads(2);

BENCHMARK_MAIN();
