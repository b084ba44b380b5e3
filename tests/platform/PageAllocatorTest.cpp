// Large blocks of the page allocator are mappings of their own, gone from the
// process as soon as they are freed; small ones come from operator new.

#include "platform/PageAllocator.h"

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using ferrow::platform::PageAllocator;

namespace {

// Whether pages of the process are mapped at [start, start + size): msync
// fails with ENOMEM where none is, and allocates nothing on the way.
bool mapped(const void* start, size_t size) {
    return ::msync(const_cast<void*>(start), size, MS_ASYNC) == 0;
}

}  // namespace

TEST(PageAllocatorTest, LargeBlocksGoBackToTheSystemWhenFreed) {
    PageAllocator<uint32_t> allocator;
    constexpr size_t count = 1 << 20;  // 4 MiB
    uint32_t* block = allocator.allocate(count);
    ASSERT_NE(block, nullptr);
    block[0] = 1;
    block[count - 1] = 2;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4096, 0u);  // a mapping of its own starts a page
    EXPECT_TRUE(mapped(block, count * sizeof(uint32_t)));
    allocator.deallocate(block, count);
    EXPECT_FALSE(mapped(block, 4096));

    // Below the threshold: operator new's, as any other small block.
    uint32_t* small = allocator.allocate(16);
    small[15] = 3;
    allocator.deallocate(small, 16);

    // As a vector's allocator: each growth maps anew and unmaps the old block.
    std::vector<uint32_t, PageAllocator<uint32_t>> values(count, 7);
    const uint32_t* before = values.data();
    values.push_back(8);
    EXPECT_FALSE(mapped(before, 4096));
    EXPECT_EQ(values.front(), 7u);
    EXPECT_EQ(values.back(), 8u);
    const uint32_t* grown = values.data();
    decltype(values)().swap(values);
    EXPECT_FALSE(mapped(grown, 4096));
}
