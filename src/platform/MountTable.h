#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/UniqueFd.h"

namespace ferrow::platform {

// The mounts a process sees (its /proc/<pid>/mountinfo), parsed once for each
// mount namespace and root and kept while that namespace stands: a process
// of a namespace of many mounts costs its parse once, not at each look-up.
// A kept table holds its mountinfo file open, which keeps the namespace (and
// so its inode number, the key) from being freed and reused, and is read
// again when the kernel marks that file changed (a mount or unmount there).
// Tables unused for a minute, and the least recently used beyond `capacity`,
// are dropped. A table can also be read a part at a time (load()), so that a
// namespace of many mounts holds up its reader's other work by a part: of()
// reads a changed table again itself only when it is small, and gives a large
// one as it was until load() has read it again (every path found through a
// table is checked against the file itself, so an old one can only find
// less). What the kept tables hold is bounded (maxKeptBytes), whatever the
// namespaces an account makes. From any thread.
class MountTable {
public:
    // Which namespace and root a table is of: while its file is open,
    // neither can be freed, so neither inode names another.
    struct Key {
        dev_t namespaceDevice = 0;
        ino_t namespaceInode = 0;
        dev_t rootDevice = 0;
        ino_t rootInode = 0;
        bool operator==(const Key&) const = default;
    };
    static std::optional<Key> keyOf(const std::filesystem::path& processDirectory);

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
    // Bytes the kept tables hold in all, at most (about): the least recently
    // used go first, and a table larger than that alone is not kept.
    static constexpr size_t maxKeptBytes = size_t{64} << 20;
    // Mounts of a changed table that of() reads again itself, at most.
    static constexpr size_t maxReadAgainAtOnce = 1000;
    // Mounts at one place that a look-up considers, the top ones: those under
    // them are hidden there.
    static constexpr size_t maxAtOnePlace = 8;

    // The table of the process (or thread) whose /proc directory this is;
    // empty when its mountinfo cannot be read.
    static std::shared_ptr<const MountTable> of(const std::filesystem::path& processDirectory);
    // A table from mountinfo's text; lines it cannot read are left out.
    static MountTable parse(std::string_view text);

    // A process's table being read into the kept ones a part at a time.
    class Loading {
    public:
        bool done() const { return done_; }

    private:
        friend class MountTable;
        bool begun_ = false;
        bool done_ = false;
        std::optional<Key> key_;
        std::shared_ptr<UniqueFd> file_;
        std::shared_ptr<MountTable> table_;
        std::string rest_;  // a line not read to its end yet
        size_t read_ = 0;
        int restarts_ = 0;  // reads begun again as the table changed while it was read
    };
    // Reads on, at most about `bytes` of mountinfo; true once the table of
    // the process's namespace is kept, unchanged, or cannot be.
    static bool load(const std::filesystem::path& processDirectory, Loading& loading, size_t bytes);
    // Tables read from a file and parsed so far, in this process.
    static uint64_t parsed();

    const std::vector<Mount>& mounts() const { return mounts_; }
    // What it holds in memory, about.
    size_t bytes() const { return bytes_; }
    // Bytes the kept tables hold now, in this process.
    static size_t keptBytes();
    // The mounts whose point is `path` (from the process's root) or a folder
    // it lies in, the one on top first: the deepest, and of those mounted at
    // one place the later.
    std::vector<const Mount*> holding(std::string_view path) const;

private:
    // Adds the lines of `text` (a last one without its newline too).
    void add(std::string_view text);

    std::vector<Mount> mounts_;
    std::unordered_map<std::string, std::vector<size_t>> byPoint_;  // in the file's order
    size_t bytes_ = sizeof(MountTable);
};

}  // namespace ferrow::platform
