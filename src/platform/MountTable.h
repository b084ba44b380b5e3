#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ferrow::platform {

// The mounts a process sees (its /proc/<pid>/mountinfo), parsed once for each
// mount namespace and root and kept while that namespace stands: a process
// of a namespace of many mounts costs its parse once, not at each look-up.
// A kept table holds its mountinfo file open, which keeps the namespace (and
// so its inode number, the key) from being freed and reused, and is read
// again when the kernel marks that file changed (a mount or unmount there).
// Tables unused for a minute, and the least recently used beyond `capacity`,
// are dropped. From any thread.
class MountTable {
public:
    // One line of mountinfo: the mount, the device of its file system, the
    // folder of that file system it shows, and where it is mounted (from the
    // process's root).
    struct Mount {
        uint64_t id = 0;
        unsigned major = 0;
        unsigned minor = 0;
        std::string root;
        std::string point;
    };

    static constexpr size_t capacity = 16;
    // Mounts at one place that a look-up considers, the top ones: those under
    // them are hidden there.
    static constexpr size_t maxAtOnePlace = 8;

    // The table of the process (or thread) whose /proc directory this is;
    // empty when its mountinfo cannot be read.
    static std::shared_ptr<const MountTable> of(const std::filesystem::path& processDirectory);
    // A table from mountinfo's text; lines it cannot read are left out.
    static MountTable parse(std::string_view text);
    // Tables read from a file and parsed so far, in this process.
    static uint64_t parsed();

    const std::vector<Mount>& mounts() const { return mounts_; }
    // The mounts whose point is `path` (from the process's root) or a folder
    // it lies in, the one on top first: the deepest, and of those mounted at
    // one place the later.
    std::vector<const Mount*> holding(std::string_view path) const;

private:
    std::vector<Mount> mounts_;
    std::unordered_map<std::string, std::vector<size_t>> byPoint_;  // in the file's order
};

}  // namespace ferrow::platform
