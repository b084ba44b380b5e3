#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrow::platform {

// A file mapped executable into a process, as one line of /proc/<pid>/maps
// lists it. Anonymous code (inode 0: JIT code, [vdso], [vsyscall]) is no file
// and is not listed.
struct ExecutableMapping {
    uint64_t start = 0;
    uint64_t end = 0;
    // "start-end" in hex without leading zeros, the name of its entry in
    // map_files (maps pads addresses to eight digits, map_files does not).
    std::string range;
    std::string path;   // as the kernel names it now, without " (deleted)"
    bool deleted = false;
    unsigned major = 0;
    unsigned minor = 0;
    uint64_t inode = 0;

    // Which file it is, as maps tells it.
    struct Key {
        unsigned major = 0;
        unsigned minor = 0;
        uint64_t inode = 0;
        auto operator<=>(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const {
            return std::hash<uint64_t>()(key.inode * 0x9e3779b97f4a7c15ull ^ (uint64_t(key.major) << 32 | key.minor));
        }
    };
    Key key() const { return {major, minor, inode}; }

    // Every executable file mapping in the text of a maps file, in its order.
    static std::vector<ExecutableMapping> parse(std::string_view maps);
    bool sameFileAs(const ExecutableMapping& other) const {
        return major == other.major && minor == other.minor && inode == other.inode;
    }
};

}  // namespace ferrow::platform
