#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>

namespace ferrow::platform {

// A standard allocator that takes blocks of `threshold` bytes and more
// straight from the system as pages of their own, and gives them back the
// moment they are freed. For large buffers that a background thread grows
// and drops in bursts: the C library raises its own mapping threshold after
// such a block is freed, keeps the next ones in the thread's arena and does
// not return the arena's freed top to the system, so each burst would leave
// its peak resident. Smaller blocks come from operator new.
template <typename T, size_t threshold = 64 * 1024>
class PageAllocator {
public:
    using value_type = T;

    PageAllocator() noexcept = default;
    template <typename U>
    PageAllocator(const PageAllocator<U, threshold>&) noexcept {}
    template <typename U>
    struct rebind {
        using other = PageAllocator<U, threshold>;
    };

    T* allocate(size_t count) {
        if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        const size_t bytes = count * sizeof(T);
        if (bytes < threshold) return static_cast<T*>(::operator new(bytes));
        void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(block);
    }

    void deallocate(T* pointer, size_t count) noexcept {
        const size_t bytes = count * sizeof(T);
        if (bytes < threshold) {
            ::operator delete(pointer);
        } else {
            ::munmap(pointer, bytes);
        }
    }

    template <typename U>
    bool operator==(const PageAllocator<U, threshold>&) const noexcept {
        return true;
    }
};

}  // namespace ferrow::platform
