#pragma once

#include <cstddef>
#include <cstdint>

namespace ferrow::app {

// The allocator's main heap, made ready for a fast start. Each first touch
// of a 4 KiB page traps into the kernel (about 15 µs on the virtual
// machines measured, more under load), and a start touches thousands of
// them. From prepare() on, the heap grows in `step` increments, and the
// increment made at once is offered to the kernel for huge pages: where
// transparent huge pages are "madvise" or "always", its memory faults in
// 2 MiB at a time; where they are "never", nothing else changes.
class StartupHeap {
public:
    static constexpr std::size_t step = std::size_t{32} << 20;

    struct Prepared {
        // The heap's extent after the first increment (empty: none found).
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        // The part offered for huge pages (2 MiB aligned).
        std::uintptr_t advisedBegin = 0;
        std::uintptr_t advisedEnd = 0;
    };

    // Call first in main(), before any thread starts. Under another
    // allocator (the sanitizers', which refuse the option) it does nothing.
    static Prepared prepare();
};

}  // namespace ferrow::app
