#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ferrow::platform {

// A file mapped executable into a process, as one line of /proc/<pid>/maps
// lists it. Anonymous code (inode 0: JIT code, [vdso], [vsyscall]) is no file
// and is not listed.
struct ExecutableMapping {
    std::string range;  // "start-end", the name of its entry in map_files
    std::string path;   // as the kernel names it now, without " (deleted)"
    bool deleted = false;
    unsigned major = 0;
    unsigned minor = 0;
    uint64_t inode = 0;

    // Every executable file mapping in the text of a maps file, in its order.
    static std::vector<ExecutableMapping> parse(std::string_view maps);
    bool sameFileAs(const ExecutableMapping& other) const {
        return major == other.major && minor == other.minor && inode == other.inode;
    }
};

}  // namespace ferrow::platform
