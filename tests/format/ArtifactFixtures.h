/*
 * Builds shared inputs for the format tests: slot sets and byte vectors from literal lists, and a
 * small writer input. The functions are inline so that more than one translation unit can include
 * them.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "format/CategorySet.h"
#include "format/V4Writer.h"

namespace ferrow::format::fixtures {

inline CategorySet slots(std::initializer_list<int> members) {
    CategorySet s;
    for (int m : members) s.insert(m);
    return s;
}

inline std::vector<uint8_t> bytesOf(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    // The cast keeps only the low eight bits, so 0x1FF would come out as 0xFF.
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

inline std::vector<uint8_t> keyBytes(const std::string& s) { return {s.begin(), s.end()}; }

// Three categories (ids 10, 20, 30 at slots 0, 1, 2), a few exact names and
// wildcard rules.
inline V4Writer::Input smallInput() {
    V4Writer::Input in;
    // Ids are not in slot order here, while the rules below name slots: slots({0}) means id 10.
    in.categories = {{20, "trackers"}, {10, "ads"}, {30, "malware"}};
    in.exactDomains = {{"ads.example.com", slots({0})},
                       {"track.example.net", slots({1})},
                       {"evil.test", slots({2})},
                       {"both.example.org", slots({0, 1})}};
    in.wildcardSuffixes = {{"doubleclick.net", slots({0})}, {"bad.example.net", slots({2})}, {"net", slots({})}};
    return in;
}

}  // namespace ferrow::format::fixtures
