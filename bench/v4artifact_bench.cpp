// Lookups on a generated artifact of 1 000 000 names (900 000 exact names and
// 100 000 wildcard rules) and the time to compile the plain lists.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <algorithm>
#include <random>
#include <sstream>
#include <unordered_set>

#include "ListParser.h"
#include "format/V4Artifact.h"
#include "format/V4Writer.h"

using namespace ferrow;

namespace {

constexpr int kExact = 900000;
constexpr int kWildcard = 100000;
constexpr int kCategories = 20;

// Both bounds are inclusive: label(rng, 4, 14) adds rng() % 11, which is 0 to 10, to 4. The 36 is
// the alphabet without its terminating null.
std::string label(std::mt19937_64& rng, int minLen, int maxLen) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    const int n = minLen + static_cast<int>(rng() % static_cast<uint64_t>(maxLen - minLen + 1));
    for (int i = 0; i < n; ++i) s.push_back(alphabet[rng() % 36]);
    return s;
}

// The constructor only writes the plain lists; build() compiles them in memory, and install()
// stores the result and opens it. The benchmarks share one instance through corpus().
struct Corpus {
    std::filesystem::path dir;
    std::string categoriesFile, exactFile, wildcardFile, artifactFile;
    std::vector<std::string> exactNames, wildcardRules;
    uint64_t plainListBytes = 0;
    uint64_t artifactBytes = 0;
    std::unique_ptr<format::V4Artifact> artifact;
    format::VerdictBitmap verdict;

    Corpus() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ferrow-bench-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's writable
        // buffer, and pattern then holds the real directory name.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        categoriesFile = (dir / "categories.txt").string();
        exactFile = (dir / "exact.txt").string();
        wildcardFile = (dir / "wildcard.txt").string();
        artifactFile = (dir / "blocklist-v4.bin").string();

        // The fixed seed makes every run of the same binary generate the same names, so figures
        // can be compared between runs.
        std::mt19937_64 rng(1);
        const char* tlds[] = {"com", "net", "org", "io", "de", "co.uk", "info", "xyz"};
        std::ofstream cats(categoriesFile);
        for (int i = 0; i < kCategories; ++i) cats << "cat" << i << " " << (i + 1) << "\n";

        std::ofstream wild(wildcardFile);
        // Shared by both loops below. A repeated name is skipped before it is stored, written or
        // counted, so the loops end with exactly 100 000 and 900 000 distinct entries.
        std::unordered_set<std::string> seen;
        while (wildcardRules.size() < kWildcard) {
            std::string rule = label(rng, 4, 14) + "." + tlds[rng() % 8];
            if (!seen.insert(rule).second) continue;
            wildcardRules.push_back(rule);
            wild << rule << " cat" << (rng() % kCategories) << "\n";
            // Counts the name and a newline but not the category column: "abcd.com" adds 9 bytes.
            plainListBytes += rule.size() + 1;
        }
        std::ofstream exact(exactFile);
        while (exactNames.size() < kExact) {
            std::string name = label(rng, 3, 10) + "." + label(rng, 4, 14) + "." + tlds[rng() % 8];
            if (!seen.insert(name).second) continue;
            exactNames.push_back(name);
            // The two draws are independent, so a name may carry the same category twice.
            exact << name << " cat" << (rng() % kCategories) << ",cat" << (rng() % kCategories) << "\n";
            plainListBytes += name.size() + 1;
        }
    }

    // Rereads the three files on each call and leaves the corpus unchanged, so it can be timed
    // repeatedly. The constructor's output streams are closed by then, as they are local to it.
    format::V4Writer::Result build() const {
        tools::ListParser parser;
        std::ifstream c(categoriesFile), e(exactFile), w(wildcardFile);
        parser.readCategories(c, categoriesFile);
        parser.readExact(e, exactFile);
        parser.readWildcard(w, wildcardFile);
        return format::V4Writer::write(parser.input());
    }

    void install() {
        auto result = build();
        // The temporary stream is closed at the end of this statement, before V4Artifact opens the
        // same path.
        std::ofstream(artifactFile, std::ios::binary)
            .write(reinterpret_cast<const char*>(result.bytes.data()), static_cast<std::streamsize>(result.bytes.size()));
        artifactBytes = result.bytes.size();
        artifact = std::make_unique<format::V4Artifact>(artifactFile);
        std::vector<std::string> enabled;
        // Enables every second category, cat0, cat2 up to cat18, which is 10 of the 20.
        for (int i = 0; i < kCategories; i += 2) enabled.push_back("cat" + std::to_string(i));
        verdict = artifact->verdict(enabled);
    }

    ~Corpus() {
        // Releases the artifact before its file is deleted. The error_code overload then reports a
        // failed removal through ec, where a filesystem exception leaving a destructor would end
        // the program.
        artifact.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Corpus& corpus() {
    static Corpus c;
    // The artifact pointer doubles as the "installed" flag, so the compile and load happen once,
    // on the first call.
    if (!c.artifact) c.install();
    return c;
}

// Kind 0 picks listed exact names, 1 puts a random label in front of a wildcard rule, and any
// other value gives names outside the lists. Each kind has its own seed and so a repeatable
// sequence.
std::vector<std::string> queries(int kind) {
    auto& c = corpus();
    std::mt19937_64 rng(99 + kind);
    std::vector<std::string> out;
    // 65536 is a power of two, which lets the callers wrap their index with a mask instead of a
    // division.
    for (int i = 0; i < 65536; ++i) {
        switch (kind) {
            case 0: out.push_back(c.exactNames[rng() % c.exactNames.size()]); break;
            case 1: out.push_back(label(rng, 3, 10) + "." + c.wildcardRules[rng() % c.wildcardRules.size()]); break;
            // "example" is not among the corpus TLDs, so these names can neither equal a listed
            // name nor lie below a rule.
            default: out.push_back(label(rng, 3, 10) + "." + label(rng, 4, 14) + ".example"); break;
        }
    }
    return out;
}

void runLookups(benchmark::State& state, int kind) {
    auto& c = corpus();
    const auto names = queries(kind);
    size_t i = 0;
    int64_t blocked = 0;
    for (auto _ : state) {
        // Summing the results uses every lookup, and the DoNotOptimize after the loop keeps the
        // sum alive, so the compiler cannot drop the calls.
        blocked += c.artifact->isBlocked(names[i], c.verdict);
        i = (i + 1) & 65535;
    }
    benchmark::DoNotOptimize(blocked);
    state.counters["artifactBytes"] = static_cast<double>(c.artifactBytes);
    // A value below 1 means the artifact is smaller than the bare names with their newlines.
    state.counters["sizeVsPlainList"] = static_cast<double>(c.artifactBytes) / static_cast<double>(c.plainListBytes);
}

void BM_LookupExactHit(benchmark::State& state) { runLookups(state, 0); }
void BM_LookupWildcardHit(benchmark::State& state) { runLookups(state, 1); }
void BM_LookupMiss(benchmark::State& state) { runLookups(state, 2); }

// Uses the same names as BM_LookupWildcardHit but calls match(), which takes no verdict bitmap, so
// the two figures can be set side by side.
void BM_MatchWithLabels(benchmark::State& state) {
    auto& c = corpus();
    const auto names = queries(1);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.artifact->match(names[i]));
        i = (i + 1) & 65535;
    }
}

// The work of `v4tool build`: parse the plain lists and write the artifact.
void BM_BuildArtifact(benchmark::State& state) {
    auto& c = corpus();
    for (auto _ : state) benchmark::DoNotOptimize(c.build().bytes.size());
    state.counters["names"] = kExact + kWildcard;
}

}  // namespace

BENCHMARK(BM_LookupExactHit);
BENCHMARK(BM_LookupWildcardHit);
BENCHMARK(BM_LookupMiss);
BENCHMARK(BM_MatchWithLabels);
// A fixed count of three replaces the library's search for an iteration count, which keeps this
// slow benchmark short.
BENCHMARK(BM_BuildArtifact)->Unit(benchmark::kMillisecond)->Iterations(3);

// Benchmarks registered further down still run: their registrations are static initialisers of
// this same source file and finish before main starts.
BENCHMARK_MAIN();
namespace {
// The same lookups over 256 names only, so that the touched nodes stay in
// cache: the figure without memory latency.
void BM_HotExactHit(benchmark::State& state) {
    auto& c = corpus();
    const auto names = queries(0);
    size_t i = 0;
    int64_t blocked = 0;
    for (auto _ : state) {
        blocked += c.artifact->isBlocked(names[i], c.verdict);
        // Index 255 wraps to 0, so only the first 256 of the 65536 generated names are looked up.
        i = (i + 1) & 255;
    }
    benchmark::DoNotOptimize(blocked);
}
}
BENCHMARK(BM_HotExactHit);

namespace {
// A reference for reading the figures above on this machine: one dependent
// load at a random place in a buffer the size of the artifact.
void BM_MemoryLatencyReference(benchmark::State& state) {
    // 26 MiB in 64-byte lines gives 425 984 lines. The size is a constant here and does not follow
    // artifactBytes.
    const size_t lines = 26u * 1024 * 1024 / 64;
    std::vector<size_t> order(lines);
    for (size_t i = 0; i < lines; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937_64(3));
    // Eight 8-byte slots fill one 64-byte line, and only the first slot of each is used, so every
    // step lands on a different line.
    std::vector<size_t> next(lines * 8);
    // Links all lines into one closed cycle in shuffled order. With three lines and order 2, 0, 1,
    // the slots lead 16 to 0, 0 to 8 and 8 to 16, so a walk from 0 visits every line before it
    // repeats.
    for (size_t i = 0; i < lines; ++i) next[order[i] * 8] = order[(i + 1) % lines] * 8;
    size_t p = 0;
    for (auto _ : state) {
        // Each index comes from the previous load, so the processor cannot overlap the loads and
        // the time per iteration is close to one full access.
        p = next[p];
        benchmark::DoNotOptimize(p);
    }
}
}  // namespace
BENCHMARK(BM_MemoryLatencyReference);
