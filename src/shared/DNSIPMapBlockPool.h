#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/PageAllocator.h"

namespace ferrow::shared {

// The DNS-to-IP map writer's large blocks (its pending lists, stamps, expiry
// times and the work of a flush or a compaction), pages of their own that
// are kept once freed and taken again for the next block of their size:
// mapping or unmapping takes the process's memory-map lock for writing,
// which the answering threads wait for whenever they grow their own memory,
// and the writer runs in the background, where other work may keep it off
// the CPU while it holds that lock. So the writer's work maps nothing once
// the sizes it needs have been seen, and what it does map or unmap, it does
// as an ordinary thread (RaisedToOrdinary), its pages written then too.
// A block is of one of a few sizes: a power of two of at least
// smallestBlock, or a quarter, half or three quarters of the way to the
// next. A block not taken again for keptFor goes back to the system at the
// next trim(); for a size whose blocks come back at longer intervals (a
// compaction every minute or so), twice the longest such interval seen, up
// to maxKeptFor: a size taken again soon after a trim let one go is kept
// that much longer from then on. So the pool holds no more than the writer
// used in the last maxKeptFor (and until a trim finds it). Any thread.
class DNSIPMapBlockPool {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t smallestBlock = 64 * 1024;
    static constexpr std::chrono::seconds keptFor{10};
    static constexpr std::chrono::seconds maxKeptFor{120};

    struct Figures {
        size_t mapped = 0;    // blocks mapped so far
        size_t unmapped = 0;  // blocks given back to the system so far
        size_t reused = 0;    // blocks taken from those kept
        size_t inUse = 0, inUseBytes = 0;
        size_t kept = 0, keptBytes = 0;
    };

    // clock: when blocks are given back and trimmed (tests pass their own).
    explicit DNSIPMapBlockPool(std::function<Clock::time_point()> clock = Clock::now);
    // Unmaps the kept blocks; those still in use must be given back before.
    ~DNSIPMapBlockPool();
    DNSIPMapBlockPool(const DNSIPMapBlockPool&) = delete;
    DNSIPMapBlockPool& operator=(const DNSIPMapBlockPool&) = delete;

    // The size of the block that holds `bytes` (at least smallestBlock).
    static size_t blockSize(size_t bytes);
    // A block of blockSize(bytes): the one of that size given back last, or a
    // new one, its pages written. Throws std::bad_alloc.
    void* take(size_t bytes);
    // Keeps a block that take(bytes) gave.
    void give(void* block, size_t bytes);
    // Unmaps the kept blocks not taken again for as long as their size is
    // kept (keptFor at first), as an ordinary thread. Returns when the next
    // one is due, if any is kept.
    std::optional<Clock::time_point> trim();
    // Called (on the thread that gives a block back, outside the pool's
    // lock) when a block is kept while no trim is due: the next trim() is
    // due keptFor later. Set before the first block is taken.
    void onKept(std::function<void()> kept) { onKept_ = std::move(kept); }
    // While one lives, blocks given back go back to the system at once, as
    // an ordinary thread, rather than being kept: for blocks of a size not
    // wanted again soon (a burst's pending lists, once it is over).
    class Releasing {
    public:
        explicit Releasing(DNSIPMapBlockPool& pool) : pool_(pool) { ++pool_.releasing_; }
        ~Releasing() { --pool_.releasing_; }
        Releasing(const Releasing&) = delete;
        Releasing& operator=(const Releasing&) = delete;

    private:
        DNSIPMapBlockPool& pool_;
    };
    Figures figures() const;

private:
    struct Kept {
        void* block;
        Clock::time_point since;
    };
    struct Size {
        std::vector<Kept> blocks;  // the oldest first
        Clock::duration keep = keptFor;
        // When the last block a trim let go had been given back.
        std::optional<Clock::time_point> trimmedSince;
        // Kept at least twice `interval`, within maxKeptFor.
        void keepFor(Clock::duration interval);
    };

    std::function<Clock::time_point()> clock_;
    mutable std::mutex mutex_;
    // By block size: the one taken is the one used last, and those not
    // needed any more age at the front.
    std::map<size_t, Size> kept_;
    Figures figures_;
    std::function<void()> onKept_;
    std::atomic<int> releasing_{0};
    bool trimDue_ = false;  // onKept_ was called, and the trim it asked for still keeps blocks
};

// A standard allocator of the pool's blocks for `threshold` bytes and more
// (smaller ones from operator new); without a pool, a platform::PageAllocator.
// It goes with its container's contents when they are moved, swapped or
// assigned.
template <typename T>
class DNSIPMapBlockAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    DNSIPMapBlockAllocator() noexcept = default;
    explicit DNSIPMapBlockAllocator(DNSIPMapBlockPool* pool) noexcept : pool_(pool) {}
    template <typename U>
    DNSIPMapBlockAllocator(const DNSIPMapBlockAllocator<U>& other) noexcept : pool_(other.pool()) {}

    T* allocate(size_t count) {
        if (!pool_) return platform::PageAllocator<T, DNSIPMapBlockPool::smallestBlock>().allocate(count);
        if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        const size_t bytes = count * sizeof(T);
        if (bytes < DNSIPMapBlockPool::smallestBlock) return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(pool_->take(bytes));
    }

    void deallocate(T* pointer, size_t count) noexcept {
        if (!pool_) return platform::PageAllocator<T, DNSIPMapBlockPool::smallestBlock>().deallocate(pointer, count);
        const size_t bytes = count * sizeof(T);
        if (bytes < DNSIPMapBlockPool::smallestBlock) {
            ::operator delete(pointer);
        } else {
            pool_->give(pointer, bytes);
        }
    }

    DNSIPMapBlockPool* pool() const noexcept { return pool_; }
    template <typename U>
    bool operator==(const DNSIPMapBlockAllocator<U>& other) const noexcept {
        return pool_ == other.pool();
    }

private:
    DNSIPMapBlockPool* pool_ = nullptr;
};

}  // namespace ferrow::shared
