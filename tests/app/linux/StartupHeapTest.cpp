#include "app/linux/StartupHeap.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using ferrow::app::StartupHeap;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool glibcAllocator = false;
#else
constexpr bool glibcAllocator = true;
#endif

// The flags the kernel lists for the mapping that starts at `begin`.
std::string vmFlagsAt(std::uintptr_t begin) {
    std::ifstream smaps("/proc/self/smaps");
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%lx-", static_cast<unsigned long>(begin));
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        if (line.rfind(prefix, 0) == 0) inside = true;
        if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return {};
}

// Many blocks of mixed sizes, each filled with its own byte, freed in a
// random order, half of them before the rest are checked: the heap still
// hands out memory that keeps what was written.
bool churnKeepsContents() {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> size(1, 64 << 10);
    struct Block {
        unsigned char* data;
        std::size_t size;
        unsigned char fill;
    };
    std::vector<Block> blocks;
    // About 190 MB requested over the rounds, the heap past its first increment.
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 1500; ++i) {
            const std::size_t bytes = size(random);
            auto* data = static_cast<unsigned char*>(std::malloc(bytes));
            if (!data) return false;
            const auto fill = static_cast<unsigned char>(random());
            std::memset(data, fill, bytes);
            blocks.push_back({data, bytes, fill});
        }
        std::shuffle(blocks.begin(), blocks.end(), random);
        const std::size_t keep = blocks.size() / 2;
        for (std::size_t i = keep; i < blocks.size(); ++i) std::free(blocks[i].data);
        blocks.resize(keep);
        for (const Block& block : blocks) {
            for (std::size_t at = 0; at < block.size; at += 997) {
                if (block.data[at] != block.fill) return false;
            }
        }
    }
    for (const Block& block : blocks) std::free(block.data);
    return true;
}

}  // namespace

// In a child of its own (the option stays with the process): with glibc's
// allocator the heap has grown by the whole step, its aligned part is
// advised for huge pages, and the freed blocks stayed with the heap; under
// the sanitizers' allocator nothing is done. Either way allocations keep
// working as before.
TEST(StartupHeapTest, GrowsTheHeapByTheStepAdvisesItAndKeepsAllocating) {
    EXPECT_EXIT(
        {
            const StartupHeap::Prepared prepared = StartupHeap::prepare();
            if (glibcAllocator) {
                if (prepared.end - prepared.begin < StartupHeap::step) {
                    std::fprintf(stderr, "heap %zu bytes after the first increment\n",
                                 static_cast<std::size_t>(prepared.end - prepared.begin));
                    std::_Exit(1);
                }
                // A kernel without transparent huge pages refuses the advice.
                const bool hugePages = access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) == 0;
                if (hugePages &&
                    (prepared.advisedEnd <= prepared.advisedBegin || prepared.advisedBegin % (2u << 20) != 0)) {
                    std::fprintf(stderr, "no aligned part advised\n");
                    std::_Exit(2);
                }
                const std::string flags = hugePages ? vmFlagsAt(prepared.advisedBegin) : " hg";
                if (flags.find(" hg") == std::string::npos) {
                    std::fprintf(stderr, "not advised for huge pages: %s\n", flags.c_str());
                    std::_Exit(3);
                }
                const std::size_t held = mallinfo2().arena;
                if (held < StartupHeap::step) {
                    std::fprintf(stderr, "the heap gave the increment back: %zu bytes\n", held);
                    std::_Exit(4);
                }
            } else if (prepared.advisedEnd != prepared.advisedBegin) {
                std::fprintf(stderr, "advised a heap the allocator does not use\n");
                std::_Exit(5);
            }
            if (!churnKeepsContents()) {
                std::fprintf(stderr, "an allocation lost what was written to it\n");
                std::_Exit(6);
            }
            std::fprintf(stderr, "heap ready\n");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "heap ready");
}
