/*
 * Hands out anonymous page mappings in rounded sizes and reuses those given back. take prefers a
 * kept block and maps one only when its size has none; give puts it back in its list or unmaps it,
 * and trim releases what has aged. The mutex covers the lists, the figures and trimDue_, while
 * mapping and unmapping happen outside it so that other threads do not wait on them. Size is
 * recomputed from the byte count, so give needs the count that take got.
 */
#include "shared/DNSIPMapBlockPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>

#include "shared/RaisedToOrdinary.h"

namespace ferrow::shared {

DNSIPMapBlockPool::DNSIPMapBlockPool(std::function<Clock::time_point()> clock) : clock_(std::move(clock)) {}

DNSIPMapBlockPool::~DNSIPMapBlockPool() {
    RaisedToOrdinary raised;
    for (auto& [size, kept] : kept_) {
        for (const Kept& block : kept.blocks) ::munmap(block.block, size);
    }
}

void DNSIPMapBlockPool::Size::keepFor(Clock::duration interval) {
    if (interval >= maxKeptFor) return;  // not recent use
    // Never shortens the time. A block wanted again after 15 s raises it to 30 s; after 70 s, it
    // reaches the cap of 120 s.
    keep = std::max(keep, std::min<Clock::duration>(2 * interval, maxKeptFor));
}

size_t DNSIPMapBlockPool::blockSize(size_t bytes) {
    if (bytes <= smallestBlock) return smallestBlock;
    const size_t power = std::bit_floor(bytes);
    if (bytes == power) return power;
    const size_t step = power / 4;
    // Rounds up to a quarter step. For 100000 bytes the power is 65536 and the step 16384, giving
    // 114688.
    return (bytes + step - 1) / step * step;
}

void* DNSIPMapBlockPool::take(size_t bytes) {
    const size_t size = blockSize(bytes);
    {
        const auto now = clock_();
        std::lock_guard lock(mutex_);
        Size& kept = kept_[size];
        if (kept.blocks.empty()) {
            // One let go too early: this size is kept longer from now on.
            if (kept.trimmedSince) kept.keepFor(now - *kept.trimmedSince);
            // Cleared so that one early release is counted once.
            kept.trimmedSince.reset();
        } else {
            void* block = kept.blocks.back().block;
            kept.keepFor(now - kept.blocks.back().since);
            kept.blocks.pop_back();
            ++figures_.reused;
            --figures_.kept;
            figures_.keptBytes -= size;
            ++figures_.inUse;
            figures_.inUseBytes += size;
            return block;
        }
    }
    void* block = MAP_FAILED;
    {
        // Its pages written here too, so that filling it touches none for the first time.
        RaisedToOrdinary raised;
        block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    }
    if (block == MAP_FAILED) throw std::bad_alloc();
    std::lock_guard lock(mutex_);
    ++figures_.mapped;
    ++figures_.inUse;
    figures_.inUseBytes += size;
    return block;
}

void DNSIPMapBlockPool::give(void* block, size_t bytes) {
    const size_t size = blockSize(bytes);
    if (releasing_.load() > 0) {
        {
            RaisedToOrdinary raised;
            ::munmap(block, size);
        }
        std::lock_guard lock(mutex_);
        --figures_.inUse;
        figures_.inUseBytes -= size;
        ++figures_.unmapped;
        return;
    }
    const auto now = clock_();
    bool ask = false;
    {
        std::lock_guard lock(mutex_);
        kept_[size].blocks.push_back(Kept{block, now});
        --figures_.inUse;
        figures_.inUseBytes -= size;
        ++figures_.kept;
        figures_.keptBytes += size;
        // Decided under the lock so that only one thread asks, but called after it is released,
        // since the callback may use the pool.
        ask = !trimDue_ && onKept_;
        trimDue_ = trimDue_ || ask;
    }
    if (ask) onKept_();
}

std::optional<DNSIPMapBlockPool::Clock::time_point> DNSIPMapBlockPool::trim() {
    const auto now = clock_();
    std::vector<std::pair<void*, size_t>> released;
    std::optional<Clock::time_point> next;
    {
        std::lock_guard lock(mutex_);
        // The lists of each size stay, emptied: a size the writer uses comes back.
        for (auto& [size, kept] : kept_) {
            auto& blocks = kept.blocks;
            // Blocks are appended as they come back, so the stale ones form a run at the front and
            // the search stops at the first one still fresh.
            const auto stale = std::find_if(blocks.begin(), blocks.end(),
                                            [&](const Kept& block) { return now - block.since < kept.keep; });
            for (auto at = blocks.begin(); at != stale; ++at) released.emplace_back(at->block, size);
            // The youngest of those released, which gives the shortest interval if this size is
            // wanted again.
            if (stale != blocks.begin()) kept.trimmedSince = std::prev(stale)->since;
            blocks.erase(blocks.begin(), stale);
            if (blocks.empty()) continue;
            const auto due = blocks.front().since + kept.keep;
            if (!next || due < *next) next = due;
        }
        figures_.kept -= released.size();
        for (const auto& [block, size] : released) figures_.keptBytes -= size;
        figures_.unmapped += released.size();
        // While blocks remain, the flag stays set and give does not ask again, so the caller must
        // schedule the next trim from the returned time.
        if (!next) trimDue_ = false;
    }
    if (!released.empty()) {
        RaisedToOrdinary raised;
        for (const auto& [block, size] : released) ::munmap(block, size);
    }
    return next;
}

DNSIPMapBlockPool::Figures DNSIPMapBlockPool::figures() const {
    std::lock_guard lock(mutex_);
    return figures_;
}

}  // namespace ferrow::shared
