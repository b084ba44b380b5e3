#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ProgramIdentity.h"

namespace ferrow::platform {

// Finds which application owns a local socket: the kernel's socket diagnostics
// (sock_diag) give the socket's inode and the uid that created it; the process
// holding that inode among its descriptors is found through /proc, and its
// identity is the canonical path of its executable here (ProcessIdentity),
// cached per (pid, start time) so a reused pid is never confused with the
// process that had it before, and checked against the executable's link and
// its file (device and inode), which another program run by the same process
// changes, whatever namespace it runs it from.
//
// A process's descriptors are in the table its threads share, which
// /proc/<pid>/fd shows; a thread that took a table of its own
// (unshare(CLONE_FILES)) keeps its descriptors there, and once the first
// thread has ended, /proc/<pid>/fd shows none: each thread's table is in
// /proc/<pid>/task/<tid>/fd. Reading a process whole reads its table and
// those of its threads that do not share it (kcmp), each searched from then
// on as a process's is; a process of one thread costs one more stat.
//
// The search costs about the same however many sockets a process holds: the
// descriptors of every table read once are remembered (descriptor -> socket
// inode), and later searches read only where a new socket can be, the
// descriptors free when last read and the few after the highest (a new
// descriptor takes the lowest free number), in the tables of the socket's
// uid first, the one that owned a socket last first among them. Only when that
// fails are that uid's processes read whole again, and then the other
// processes; a socket that is gone by then ends the search. Every answer is
// checked by reading the one descriptor it names.
class ProcessIdentityLookup {
public:
    enum class Transport { tcp, udp };

    // An address (4 or 16 bytes in network order) and a port, as the socket's owner sees it.
    struct Endpoint {
        bool isIPv6 = false;
        std::array<uint8_t, 16> address{};
        uint16_t port = 0;
    };

    // What sock_diag tells of a socket.
    struct SocketInfo {
        uint64_t inode = 0;  // 0: closed, no process holds it any more (TCP keeps it while it ends)
        uint32_t uid = 0;    // of the account that created it
        bool closed() const { return inode == 0; }
    };

    // What the searches have cost so far.
    struct Statistics {
        uint64_t lookups = 0;
        uint64_t descriptorsRead = 0;  // readlink of /proc/<pid>/fd/<n>
        uint64_t processesReadWhole = 0;
        uint64_t threadTablesRead = 0;  // tables of threads with their own, read whole
    };

    // Executable paths remembered, by pid and start time.
    static constexpr size_t maxCachedProcesses = 4096;
    // Descriptors read in one process where a new socket can be, at most, in one search.
    static constexpr size_t maxProbesPerProcess = 64;
    // Free descriptors found in a row that end the reading of likely places.
    static constexpr size_t freeDescriptorsInARow = 4;
    // Descriptor numbers remembered per process (higher ones are read on every full read).
    static constexpr size_t maxRememberedDescriptors = 1 << 18;

    // `skipPid`: a process never searched (the caller itself, whose own
    // sockets are never the ones looked up).
    explicit ProcessIdentityLookup(std::filesystem::path procRoot = "/proc", std::optional<pid_t> skipPid = {});

    // The program of the socket's process (ProcessIdentity::program): its
    // name empty when the socket or its process cannot be found.
    ProgramIdentity programForSocket(Transport transport, const Endpoint& local, const Endpoint& remote);
    ProgramIdentity programForSocket(Transport transport, const Endpoint& local, const Endpoint& remote,
                                     const SocketInfo& socket);
    // Its name alone.
    std::string identityForSocket(Transport transport, const Endpoint& local, const Endpoint& remote);
    std::string identityForSocket(Transport transport, const Endpoint& local, const Endpoint& remote,
                                  const SocketInfo& socket);

    // The socket bound to `local` and connected to `remote`; none when there
    // is none (or it cannot be told), closed() when its process closed it.
    // `answered`, when given, tells whether the kernel answered (found it or
    // told there is none), as opposed to a failure to ask.
    static std::optional<SocketInfo> socketInfo(Transport transport, const Endpoint& local, const Endpoint& remote,
                                                bool* answered = nullptr);
    // The process holding the socket; `stillThere`, when given, tells whether
    // the socket still exists (asked before each costly part of the search).
    std::optional<pid_t> pidForSocket(const SocketInfo& socket, const std::function<bool()>& stillThere = {});

    // A flow of this socket has ended: its descriptor may soon be free and
    // taken by a new socket. Cheap; from any thread.
    void forgetSocket(uint64_t inode);

    // The program of a process, as above; one named by its executable is
    // remembered while it runs that file (its link and the file).
    ProgramIdentity programForPid(pid_t pid);
    // The canonical executable path of a process; empty when it has none.
    std::string identityForPid(pid_t pid);
    std::optional<uint64_t> processStartTime(pid_t pid) const;

    Statistics statistics() const;

private:
    static constexpr uint64_t notSocket = UINT64_MAX;
    static constexpr uint64_t freeDescriptor = 0;

    // A descriptor table: a process's, or that of a thread with one of its own.
    struct Table {
        pid_t pid = 0;  // the process it belongs to
        uint32_t uid = 0;
        bool readWhole = false;
        std::vector<uint64_t> descriptors;  // by number: socket inode, notSocket or freeDescriptor
        uint64_t lastOwned = 0;             // the search in which it last owned the socket looked for
        std::string directory;              // ".../<pid>/fd/" or ".../<pid>/task/<tid>/fd/"
        std::vector<pid_t> threadTables;    // a process's: its threads with a table of their own
    };

    // What the descriptor `fd` of a table is now: nothing when there is no such descriptor.
    std::optional<uint64_t> readDescriptor(const Table& table, int fd);
    void remember(pid_t id, Table& table, int fd, uint64_t value);
    bool probe(pid_t id, Table& table, uint64_t inode);
    bool readWhole(pid_t id, Table& table, uint64_t inode);
    bool readThreadTables(pid_t pid, uint64_t inode);
    void forgetTable(pid_t id, Table& table);
    Table newTable(pid_t pid, pid_t tid) const;
    void refreshProcesses();
    // Tables of the uid's processes (or the others'), the latest owners
    // first; with `threads`, those of threads with their own too.
    std::vector<pid_t> candidates(uint32_t uid, bool sameUid, bool threads) const;
    std::optional<pid_t> search(const SocketInfo& socket, const std::function<bool()>& stillThere);
    void applyForgotten();

    // What an identity was found for: the executable's link and its file.
    struct Remembered {
        std::string link;
        dev_t device = 0;
        ino_t inode = 0;
        ProgramIdentity identity;
    };

    std::filesystem::path procRoot_;
    std::string procPrefix_;
    std::optional<pid_t> skipPid_;

    mutable std::mutex mutex_;  // everything below but forgotten_
    std::map<std::pair<pid_t, uint64_t>, Remembered> identities_;  // by pid and start time
    // By table: a process's by its pid, a thread's own by its tid.
    std::unordered_map<pid_t, Table> tables_;
    std::unordered_map<uint64_t, std::pair<pid_t, int>> sockets_;  // inode -> (table, descriptor) last seen in
    uint64_t searches_ = 0;
    bool listed_ = false;
    Statistics statistics_;

    std::mutex forgottenMutex_;
    std::vector<uint64_t> forgotten_;
};

}  // namespace ferrow::platform
