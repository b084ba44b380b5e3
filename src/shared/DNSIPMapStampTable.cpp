/*
 * Keeps stamps in one open-addressed array whose size is a power of two. Setting, finding and
 * rehashing locate a key through the same probe, which ends because at least half the slots stay
 * empty. Key 0 marks an empty slot, so a stamp for key 0 is kept in members of its own.
 */
#include "shared/DNSIPMapStampTable.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace ferrow::shared {

namespace {

constexpr size_t minCapacity = 64;

// The keys are hashes already; this spreads their low bits.
size_t mixed(uint64_t key) { return static_cast<size_t>((key ^ (key >> 29)) * 0xBF58476D1CE4E5B9ull); }

}  // namespace

// Needs a non-empty table and a key other than 0; gives the key's slot or the empty one where it
// belongs.
size_t DNSIPMapStampTable::slotOf(uint64_t key) const {
    const size_t mask = slots_.size() - 1;
    size_t slot = mixed(key) & mask;
    while (slots_[slot].key != 0 && slots_[slot].key != key) slot = (slot + 1) & mask;
    return slot;
}

const DNSIPMapStampTable::Stamp* DNSIPMapStampTable::find(uint64_t key) const {
    if (key == 0) return hasZeroKey_ ? &zeroKeyStamp_ : nullptr;
    if (slots_.empty()) return nullptr;
    const Slot& slot = slots_[slotOf(key)];
    return slot.key == key ? &slot.stamp : nullptr;
}

void DNSIPMapStampTable::set(uint64_t key, Stamp stamp) {
    if (key == 0) {
        if (!hasZeroKey_) ++size_;
        hasZeroKey_ = true;
        zeroKeyStamp_ = stamp;
        return;
    }
    // With 64 slots the 32nd stamp still fits (2 * 32 = 64), while a set after that doubles the
    // table to 128.
    if (2 * (size_ + 1) > slots_.size()) rehash(std::max(minCapacity, 2 * slots_.size()));
    Slot& slot = slots_[slotOf(key)];
    if (slot.key == 0) {
        slot.key = key;
        ++size_;
    }
    slot.stamp = stamp;
}

bool DNSIPMapStampTable::setWithinRoom(uint64_t key, Stamp stamp) {
    if (key == 0 || 2 * (size_ + 1) <= slots_.size()) {
        set(key, stamp);
        return true;
    }
    if (slots_.empty()) return false;
    // No room for a new key, but one already there can be updated.
    Slot& slot = slots_[slotOf(key)];
    if (slot.key != key) return false;
    slot.stamp = stamp;
    return true;
}

void DNSIPMapStampTable::copyTo(DNSIPMapStampTable& other) const {
    if (hasZeroKey_) other.set(0, zeroKeyStamp_);
    for (const Slot& slot : slots_) {
        if (slot.key != 0) other.set(slot.key, slot.stamp);
    }
}

void DNSIPMapStampTable::reserve(size_t count) {
    // A count of 100 gives 200, rounded up to 256.
    const size_t capacity = std::bit_ceil(std::max(minCapacity, 2 * count));
    if (capacity > slots_.size()) rehash(capacity);
}

void DNSIPMapStampTable::rehash(size_t capacity) {
    decltype(slots_) old(capacity, slots_.get_allocator());
    old.swap(slots_);
    for (const Slot& slot : old) {
        if (slot.key != 0) slots_[slotOf(slot.key)] = slot;
    }
}

void DNSIPMapStampTable::clear() {
    // Swapped with an empty vector, as clear() would keep the capacity.
    decltype(slots_)(slots_.get_allocator()).swap(slots_);
    size_ = 0;
    hasZeroKey_ = false;
}

void DNSIPMapStampTable::swap(DNSIPMapStampTable& other) noexcept {
    slots_.swap(other.slots_);
    std::swap(size_, other.size_);
    std::swap(hasZeroKey_, other.hasZeroKey_);
    std::swap(zeroKeyStamp_, other.zeroKeyStamp_);
}

}  // namespace ferrow::shared
