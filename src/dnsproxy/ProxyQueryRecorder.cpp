/*
 * Passes answer addresses to the map and drives the counter and the map together through catching
 * up, hurrying and stopping.
 */
#include "dnsproxy/ProxyQueryRecorder.h"

namespace ferrow::dnsproxy {

void ProxyQueryRecorder::recordAddresses(const std::string& domain, const std::vector<std::string>& addresses,
                                         const std::vector<uint32_t>& ttls) {
    // The map writer takes one TTL per call: group the runs of equal TTLs.
    size_t start = 0;
    // Addresses beyond the end of ttls have no TTL and form a run of their own. Four addresses
    // with TTLs 60, 60, 300 make three calls: two addresses at 60, one at 300, one without.
    while (start < addresses.size()) {
        std::optional<uint32_t> ttl;
        if (start < ttls.size()) ttl = ttls[start];
        size_t end = start + 1;
        while (end < addresses.size() &&
               (end < ttls.size() ? std::optional<uint32_t>(ttls[end]) : std::nullopt) == ttl) {
            ++end;
        }
        map_.record(domain, std::vector<std::string>(addresses.begin() + start, addresses.begin() + end), ttl);
        start = end;
    }
}

void ProxyQueryRecorder::keepUp() {
    counter_.keepUp(maxLag);
    map_.keepUp(maxLag);
    trimmer_.tick(counter_.recordCount());
}

void ProxyQueryRecorder::hurry() {
    counter_.hurry();
    map_.hurry();
}

// Only the counter's stop is given the deadline, and the map is stopped after it returns.
void ProxyQueryRecorder::stop(std::optional<std::chrono::steady_clock::time_point> locksDeadline) {
    counter_.stop(locksDeadline);
    map_.stop();
}

}  // namespace ferrow::dnsproxy
