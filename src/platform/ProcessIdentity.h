#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "platform/ProgramIdentity.h"

namespace ferrow::platform {

// The identity of a process: the canonical path of its executable, read
// from /proc/<pid>/exe (once its first thread has ended, from another
// thread's link) and taken only where, in this process's own view of the
// file system, it names that same file: a process of another mount namespace
// gives the path in its own, where another program may be mounted over it.
// Otherwise the file is looked for here (ProcessIdentityLocation), and one
// that no path here names has no identity. A program of a Flatpak build is
// named by the path that outlives its updates (FlatpakName).
//
// The loader is known by what the file is, not by its name or its bytes: any
// ELF executable without an interpreter of its own (PT_INTERP) that has
// another program (an ELF executable, not a library) mapped executable into
// it is named by that program, whatever the link or path it was started by
// names now (a copy of a program elsewhere is another program); so is a copy
// of the loader with a byte changed. Where several programs are mapped, by
// its executable: its command line is text the process may have written. A
// static program with no other program mapped, and an executable that names
// an interpreter, are always themselves, whatever they are called.
//
// What a rule may trust of it (program()): an allowance only for a process
// named by its executable that runs only that file's code and root's
// (ForeignCode); and the other programs mapped into it, whose rules that block
// them apply to it too.
//
// A process is named by its pid together with its
// start time (clock ticks since boot, /proc/<pid>/stat field 22), so a pid
// that the kernel hands to a new process never inherits an old identity.
// Answers are cached per (pid, start time) in a bounded least-recently-used
// table; the instance may be used from several threads.
class ProcessIdentity {
public:
    struct Key {
        pid_t pid = 0;
        uint64_t startTime = 0;
        auto operator<=>(const Key&) const = default;
    };

    static constexpr size_t defaultCapacity = 4096;

    explicit ProcessIdentity(size_t capacity = defaultCapacity, std::filesystem::path procRoot = "/proc");

    // The start time of a live process.
    std::optional<uint64_t> startTime(pid_t pid) const;
    // The executable of the process that has this pid and started at
    // `startTime`; nothing when that process is gone or its executable
    // cannot be read or no path here names it. A deleted executable keeps
    // its former path, where that can be told (ProcessIdentityLocation).
    std::optional<std::string> executablePath(pid_t pid, uint64_t startTime);
    // The same for whatever process has the pid now.
    std::optional<std::string> executablePath(pid_t pid);

    // Drops the cached answers of processes that are not in `live`.
    template <typename Range>
    void retainOnly(const Range& live);
    size_t cachedCount() const;

    // The program a process runs, as named here.
    struct Program {
        std::string path;        // empty: no path here names it
        std::string link;        // the executable's link, as read
        dev_t device = 0;        // the executable's (that link's file)
        ino_t inode = 0;
        bool executable = true;  // the executable itself, not a program the loader runs in it
        // The answer holds while the executable stays: one that names an
        // interpreter; another follows what is mapped into it.
        bool stable = true;
        bool allowance = false;           // see ProgramIdentity
        std::string noAllowance;
        std::vector<std::string> mapped;  // other programs mapped into it, by path here
        ProgramIdentity identity() const;
    };
    // `name`: the path alone (and what naming a loader needs), without what a rule may trust.
    enum class Detail { name, allowance };
    static std::optional<Program> program(const std::filesystem::path& procRoot, pid_t pid,
                                          Detail detail = Detail::allowance);
    // The directory of a process under procRoot that shows its executable:
    // its own, or once its first thread has ended (the others running on),
    // one of its threads' (task/<tid>).
    static std::optional<std::filesystem::path> liveDirectory(const std::filesystem::path& procRoot, pid_t pid);

    // Parses the contents of /proc/<pid>/stat: (name, start time).
    static std::optional<std::pair<std::string, uint64_t>> parseStat(const std::string& text);
    // The program of a process as above, read now; nothing when it cannot be
    // read or no path here names it.
    static std::optional<std::string> programPath(const std::filesystem::path& procRoot, pid_t pid);
    // Whether the file at `path` is the system's dynamic loader (the
    // interpreter this process's executable names) or a copy of it: an ELF
    // file without an interpreter of its own and with the loader's bytes.
    static bool isDynamicLoader(const std::string& path);

private:
    std::optional<std::string> readExecutable(pid_t pid) const;

    size_t capacity_;
    std::filesystem::path procRoot_;
    mutable std::mutex mutex_;
    std::list<std::pair<Key, std::optional<std::string>>> entries_;  // most recent first
    std::map<Key, decltype(entries_)::iterator> index_;
};

template <typename Range>
void ProcessIdentity::retainOnly(const Range& live) {
    std::map<Key, bool> keep;
    for (const Key& key : live) keep[key] = true;
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (keep.count(it->first)) {
            ++it;
        } else {
            index_.erase(it->first);
            it = entries_.erase(it);
        }
    }
}

}  // namespace ferrow::platform
