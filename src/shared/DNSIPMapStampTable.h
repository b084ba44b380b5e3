#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "shared/DNSIPMapBlockPool.h"

namespace ferrow::shared {

// When each pair of address and name was last appended to the DNS-to-IP map
// and with which TTL, by the pair's 64-bit key. One flat block of slots
// (open addressing, at most half full) rather than a node per pair: the
// table grows on whichever thread records an answer, and nodes scattered
// among that thread's short-lived allocations would keep their pages from
// going back to the system once the table is dropped. Its block comes from
// the writer's pool when it is given one. Not synchronised.
class DNSIPMapStampTable {
public:
    struct Stamp {
        uint32_t recordedAt = 0;
        uint32_t ttl = 0;
    };

    // Without a pool, the block is pages of its own, unmapped when freed.
    explicit DNSIPMapStampTable(DNSIPMapBlockPool* pool = nullptr)
        : slots_(DNSIPMapBlockAllocator<Slot>(pool)) {}

    // Nothing when the key has no stamp.
    const Stamp* find(uint64_t key) const;
    void set(uint64_t key, Stamp stamp);
    // The same without growing: false (nothing set) when the key is new and
    // the table has no room left for it.
    bool setWithinRoom(uint64_t key, Stamp stamp);
    size_t size() const { return size_; }
    // Stamps the table takes before it has to grow.
    size_t room() const { return slots_.size() / 2; }
    // Room for `count` stamps without growing; the block's pages are
    // written, so that setting a stamp later touches no page for the first time.
    void reserve(size_t count);
    // Sets every stamp of this table in `other`.
    void copyTo(DNSIPMapStampTable& other) const;
    // Empties the table and gives its block back.
    void clear();
    void swap(DNSIPMapStampTable& other) noexcept;
    // The bytes the table holds.
    size_t capacityBytes() const { return slots_.capacity() * sizeof(Slot); }

private:
    struct Slot {
        uint64_t key = 0;  // 0: empty (key 0 itself is kept aside)
        Stamp stamp;
    };

    size_t slotOf(uint64_t key) const;
    void rehash(size_t capacity);

    std::vector<Slot, DNSIPMapBlockAllocator<Slot>> slots_;  // a power of two of them, or none
    size_t size_ = 0;
    bool hasZeroKey_ = false;
    Stamp zeroKeyStamp_;
};

}  // namespace ferrow::shared
