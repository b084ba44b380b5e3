// querygen popular COUNT
//   The COUNT popular allowed names, least popular first (a warm-up pass
//   that leaves the most popular names the most recently used).
// querygen mix LIST QUERIES SEED TAG POPULAR EXPONENT
//   QUERIES dnsperf lines: 70 % popular allowed names drawn by a Zipf law
//   (rank k with weight 1/k^EXPONENT over POPULAR names), 20 % names drawn
//   uniformly from the blocklist LIST (one name a line), 10 % names seen
//   nowhere else (TAG starts each, so two files with different tags share
//   none). The same SEED gives the same file on every machine.
//
// Allowed names never contain '-', and every list name does, so no allowed
// name is on the list or below a name on it.
// Exit 0 on success, 1 on a read or write error, 2 on bad usage.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and the same everywhere (std distributions are not).
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double unit() { return double(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    uint64_t below(uint64_t n) { return uint64_t(unit() * double(n)); }
};

const char* const kTlds[] = {"com", "net", "org", "io", "info", "biz", "co", "de", "uk", "fr", "ru", "nl"};
const char* const kSubs[] = {"www", "cdn", "api", "img", "static", "mail", "login", "m", "app", "media"};
const char kLetters[] = "abcdefghijklmnopqrstuvwxyz";

// The popular name of rank k (1-based): a fixed shape per rank, such as
// www.<letters><rank>.com, varied by a hash of the rank.
std::string popularName(uint64_t k) {
    Random r{k * 0x2545f4914f6cdd1dULL};
    std::string name;
    if (r.below(10) < 6) name = std::string(kSubs[r.below(std::size(kSubs))]) + ".";
    const uint64_t len = 3 + r.below(9);
    for (uint64_t i = 0; i < len; ++i) name += kLetters[r.below(26)];
    name += std::to_string(k) + "." + kTlds[r.below(std::size(kTlds))];
    return name;
}

int usage() {
    std::fprintf(stderr,
                 "usage: querygen popular COUNT\n"
                 "       querygen mix LIST QUERIES SEED TAG POPULAR EXPONENT\n");
    return 2;
}

bool parseCount(const char* text, uint64_t& out) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || v == 0 || text[0] == '-') return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "popular") {
        uint64_t count = 0;
        if (!parseCount(argv[2], count)) return usage();
        for (uint64_t k = count; k >= 1; --k) std::printf("%s A\n", popularName(k).c_str());
        return std::ferror(stdout) || std::fflush(stdout) != 0 ? 1 : 0;
    }
    if (argc != 8 || std::string(argv[1]) != "mix") return usage();
    uint64_t queries = 0, seed = 0, popular = 0;
    const std::string tag = argv[5];
    char* end = nullptr;
    const double exponent = std::strtod(argv[7], &end);
    if (!parseCount(argv[3], queries) || !parseCount(argv[4], seed) || !parseCount(argv[6], popular) ||
        end == argv[7] || *end != '\0' || !(exponent >= 0 && exponent <= 10) || tag.empty() ||
        tag.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
        return usage();

    std::vector<std::string> listed;
    {
        std::ifstream in(argv[2]);
        if (!in) {
            std::fprintf(stderr, "querygen: cannot read %s\n", argv[2]);
            return 1;
        }
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) listed.push_back(line);
        if (listed.empty()) {
            std::fprintf(stderr, "querygen: %s lists no names\n", argv[2]);
            return 1;
        }
    }

    std::vector<std::string> names(popular);
    std::vector<double> cumulative(popular);
    double total = 0;
    for (uint64_t k = 1; k <= popular; ++k) {
        names[k - 1] = popularName(k);
        total += 1.0 / std::pow(double(k), exponent);
        cumulative[k - 1] = total;
    }

    Random r{seed};
    uint64_t unique = 0;
    for (uint64_t i = 0; i < queries; ++i) {
        const uint64_t kind = r.below(100);
        if (kind < 70) {
            const double u = r.unit() * total;
            auto at = std::upper_bound(cumulative.begin(), cumulative.end(), u) - cumulative.begin();
            if (at >= long(popular)) at = long(popular) - 1;
            std::printf("%s A\n", names[size_t(at)].c_str());
        } else if (kind < 90) {
            std::printf("%s A\n", listed[r.below(listed.size())].c_str());
        } else {
            // A fresh label below a varied domain: no server has seen it.
            std::printf("%s%llx.%s A\n", tag.c_str(), static_cast<unsigned long long>(++unique),
                        names[r.below(popular)].c_str());
        }
    }
    return std::ferror(stdout) || std::fflush(stdout) != 0 ? 1 : 0;
}
