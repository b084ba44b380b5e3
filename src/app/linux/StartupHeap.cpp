#include "app/linux/StartupHeap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace ferrow::app {

namespace {

constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
// Under the allocator's mmap threshold (128 KiB): taken from the heap.
constexpr std::size_t blockSize = std::size_t{120} << 10;
// The heap holds less than this many blocks before its first increment.
constexpr int maxBlocks = 8;

// The heap's extent as the kernel lists it ("[heap]", possibly in parts).
std::pair<std::uintptr_t, std::uintptr_t> heapExtent() {
    std::pair<std::uintptr_t, std::uintptr_t> extent{0, 0};
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return extent;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        if (!std::strstr(line, "[heap]")) continue;
        unsigned long begin = 0;
        unsigned long end = 0;
        if (std::sscanf(line, "%lx-%lx", &begin, &end) != 2) continue;
        if (extent.first == 0) extent.first = begin;
        extent.second = end;
    }
    std::fclose(maps);
    return extent;
}

}  // namespace

StartupHeap::Prepared StartupHeap::prepare() {
    Prepared prepared;
    // Another allocator (the sanitizers') refuses the option: nothing to do.
    if (mallopt(M_TOP_PAD, static_cast<int>(step)) != 1) return prepared;
    // Blocks past what the heap holds now: the first that does not fit
    // grows it by the step.
    const std::size_t before = mallinfo2().arena;
    std::array<void*, maxBlocks> blocks{};
    int taken = 0;
    while (taken < maxBlocks && mallinfo2().arena < before + step) {
        blocks[taken] = std::malloc(blockSize);
        if (!blocks[taken]) break;
        ++taken;
    }
    const auto [begin, end] = heapExtent();
    prepared.begin = begin;
    prepared.end = end;
    const std::uintptr_t advisedBegin = (begin + hugePage - 1) & ~(hugePage - 1);
    if (end > advisedBegin &&
        ::madvise(reinterpret_cast<void*>(advisedBegin), end - advisedBegin, MADV_HUGEPAGE) == 0) {
        prepared.advisedBegin = advisedBegin;
        prepared.advisedEnd = end;
    }
    // Back to the heap's top, which keeps the step.
    while (taken > 0) std::free(blocks[--taken]);
    return prepared;
}

}  // namespace ferrow::app
