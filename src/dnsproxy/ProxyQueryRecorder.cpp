#include "dnsproxy/ProxyQueryRecorder.h"

#include <malloc.h>

namespace ferrow::dnsproxy {

void ProxyQueryRecorder::recordAddresses(const std::string& domain, const std::vector<std::string>& addresses,
                                         const std::vector<uint32_t>& ttls) {
    // The map writer takes one TTL per call: group the runs of equal TTLs.
    size_t start = 0;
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
    // The buffers of a burst are freed on other threads than the ones that
    // grew them, the last ones only when recording has caught up; glibc keeps
    // such memory in its arenas until told. Each quiet second for a while
    // after a burst gives back what has been freed since.
    const uint64_t records = counter_.recordCount();
    const bool quiet = records - recordsAtLastCall_ < quietQueries;
    if (quiet && records - recordsAtLastTrim_ >= trimAfterQueries) {
        trimsLeft_ = trimSecondsAfterBurst;
        recordsAtLastTrim_ = records;
    }
    if (quiet && trimsLeft_ > 0) {
        --trimsLeft_;
        ::malloc_trim(0);
    }
    recordsAtLastCall_ = records;
}

void ProxyQueryRecorder::stop() {
    counter_.stop();
    map_.stop();
}

}  // namespace ferrow::dnsproxy
