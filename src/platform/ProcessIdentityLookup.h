#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/MountTable.h"
#include "platform/ProgramIdentity.h"
#include "platform/ProgramNaming.h"
#include "platform/RuledPrograms.h"

namespace ferrow::platform {

// Finds which application owns a local socket: the kernel's socket diagnostics
// (sock_diag) give the socket's inode and the uid that created it; the process
// holding that inode among its descriptors is found through /proc, and its
// program is named (ProgramNaming: the canonical path of its executable here,
// what a rule may trust of it), a part at a time too; what was seen of a
// process is remembered per (pid, start time) so a reused pid is never
// confused with the process that had it before, and checked against the
// executable's link and its file (device and inode), which another program
// run by the same process changes, whatever namespace it runs it from.
//
// A process's descriptors are in the table its threads share, which
// /proc/<pid>/fd shows; a thread that took a table of its own
// (unshare(CLONE_FILES)) keeps its descriptors there, and once the first
// thread has ended, /proc/<pid>/fd shows none: each thread's table is in
// /proc/<pid>/task/<tid>/fd. Reading a process whole reads its table and
// those of its threads that do not share it, each searched from then on as a
// process's is; a process of one thread costs one more stat. The tables are
// told apart by kcmp, which orders them: each thread is placed among the
// tables found so far by halving (T log T comparisons for T threads, not
// one with each). A process known to have such threads is looked at for new
// ones (its threads listed, those not seen before placed) before its tables
// are searched, so a socket in a new thread's table costs a listing, not a
// reading of every table.
//
// A search runs in parts (advance()), each reading at most about a budget of
// places (descriptors, comparisons, listed processes and threads, 128 bytes
// of a mount table a place) and the next going on where it ended, so that a
// caller can let others' searches run between the parts of a costly one. Its
// last parts read the owner's mount table into the kept ones (MountTable)
// when it is not kept or has changed, so that naming the owner reads none.
//
// The search costs about the same however many sockets a process holds: the
// descriptors of every table read once are remembered (descriptor -> socket
// inode), and later searches read only where a new socket can be, the
// descriptors free when last read and the few after the highest (a new
// descriptor takes the lowest free number), in the tables of the socket's
// account (its uid's, and those of its subordinate uids: setAccounts) first,
// the one that owned a socket last first among them (with the tables of
// threads found new in that search). Only when that fails are that account's
// processes started since read whole, then all of its processes, and only
// then the other accounts' (those started since first): what another account
// runs costs a search only when the socket left its own account's processes.
// A socket that is gone by then ends the search. Every answer is checked by
// reading the one descriptor it names.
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
        uint64_t tableComparisons = 0;  // kcmp of two threads' tables
        uint64_t parts = 0;             // parts searches ran in
    };

    // Descriptors read in one process where a new socket can be, at most, in one search.
    static constexpr size_t maxProbesPerProcess = 64;
    // Free descriptors found in a row that end the reading of likely places.
    static constexpr size_t freeDescriptorsInARow = 4;
    // Descriptor numbers remembered per process (higher ones are read on every full read).
    static constexpr size_t maxRememberedDescriptors = 1 << 18;
    // Places one part of a search reads, about (a probe of a table is never cut).
    static constexpr size_t partBudget = 256;
    // How long after it is first listed a process not read yet has its uid
    // read again at each listing (a child takes its account's uid just after
    // it starts): a machine's many idle processes cost a listing nothing more.
    static constexpr std::chrono::seconds uidSettles{2};

private:
    // The numbered entries of a /proc directory (processes, or a process's
    // threads), listed a part at a time; sorted once all are.
    struct IdListing {
        std::shared_ptr<DIR> directory{};
        std::vector<pid_t> ids{};
        bool done = false;
    };

    // Threads' tables read whole in turn, a part at a time.
    struct TablesRead {
        std::vector<pid_t> ids{};
        size_t next = 0;
        bool begun = false;    // the one at `next`
        int nextDescriptor = 0;
    };

    // A table read whole, a part at a time.
    struct WholeRead {
        pid_t id = 0;
        bool begun = false;
        int nextDescriptor = 0;  // those below are read
        bool descriptorsRead = false;
        // A process's: its threads listed, then told apart, then the tables of
        // those with their own read whole, the new ones first.
        IdListing threads{};
        bool threadsOrdered = false;
        size_t nextThread = 0;
        std::vector<pid_t> own{};  // one thread of each table of its own, in kcmp's order
        std::optional<bool> firstThreadEnded{};
        bool toldApart = false;
        TablesRead tables{};  // the new ones first
    };

    // A process looked at for threads not seen before, a part at a time:
    // they are placed, then the new tables they have read whole.
    struct NewThreads {
        pid_t pid = 0;
        IdListing threads{};
        bool sorted = false;         // the seen ones told from the fresh
        std::vector<pid_t> fresh{};  // not seen before, placed in turn
        size_t next = 0;
        TablesRead tables{};
    };

    // The processes listed (/proc read), a part at a time, then the tables
    // of those that ended dropped and new ones made for those not known.
    struct Listing {
        IdListing processes{};
        bool swept = false;
        size_t next = 0;  // the listed processes looked at so far
    };

public:
    // A search for the process holding a socket, run a part at a time
    // (advance()); what it has done so far.
    class Search {
    public:
        // Asks the kernel whether the socket (`local` to `remote`) is still
        // there before each costly phase, and ends when it is gone; names its
        // owner's program once found (program()).
        Search(Transport transport, const Endpoint& local, const Endpoint& remote, const SocketInfo& socket);
        // The owner alone.
        explicit Search(const SocketInfo& socket, std::function<bool()> stillThere = {});
        bool over() const { return phase_ == Phase::over; }
        // Once it is over: the process holding it, none when it was not found.
        std::optional<pid_t> owner() const { return owner_; }
        // Once it is over: its owner's program (ProgramNaming), an empty name
        // when there is none.
        const ProgramIdentity& program() const { return program_; }

    private:
        friend class ProcessIdentityLookup;
        // Once the owner is found, its mount table is read (when it is not
        // kept already), so that naming it reads no more than a part; then
        // its program is named, a part at a time.
        enum class Phase { start, uidTables, newProcesses, uidWhole, otherNewProcesses, otherTables, otherWhole,
                           ownersMounts, naming, over };
        SocketInfo socket_;
        std::function<bool()> stillThere_;
        Phase phase_ = Phase::start;
        bool begun_ = false;
        uint64_t number_ = 0;
        std::vector<pid_t> queue_;  // the phase's tables, in the order they are read
        size_t next_ = 0;
        std::unordered_set<pid_t> newThreadsLooked_;  // processes looked at for new threads
        std::unordered_set<pid_t> readWhole_;         // tables it read whole
        std::optional<WholeRead> whole_;
        std::optional<NewThreads> newThreads_;
        std::optional<Listing> listing_;
        MountTable::Loading mounts_;
        std::vector<pid_t> known_;  // tables known before the processes were listed again
        std::vector<pid_t> othersNew_;  // other accounts' processes new at that listing
        std::optional<pid_t> owner_;
        bool name_ = false;
        std::optional<ProgramNaming::Naming> naming_;
        ProgramIdentity program_;
    };

    // `skipPid`: a process never searched (the caller itself, whose own
    // sockets are never the ones looked up).
    explicit ProcessIdentityLookup(std::filesystem::path procRoot = "/proc", std::optional<pid_t> skipPid = {});

    // The programs the rules name (ProgramNaming::setRules).
    void setRules(std::shared_ptr<RuledPrograms> rules);
    // The account of a uid (its own, or the one whose subordinate range holds
    // it): a search reads its socket's account's tables before any other's.
    // Set before the first search.
    void setAccounts(std::function<uint32_t(uint32_t)> accountOf);
    const ProgramNaming& naming() const { return naming_; }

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
    // Runs a search on for about `budget` places; true once it is over.
    bool advance(Search& search, size_t budget = partBudget);

    // A flow of this socket has ended: its descriptor may soon be free and
    // taken by a new socket. Cheap; from any thread.
    void forgetSocket(uint64_t inode);

    // The program of a process, as above (ProgramNaming), named whole at once.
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
        uint32_t account = 0;  // the uid's account (setAccounts)
        bool readWhole = false;
        std::vector<uint64_t> descriptors;  // by number: socket inode, notSocket or freeDescriptor
        uint64_t lastOwned = 0;             // the search in which it last owned the socket looked for
        uint64_t foundIn = 0;               // a thread's: the search that found it (a new socket is likely there)
        std::chrono::steady_clock::time_point made{};  // when it was first listed
        // Where the sockets searches found in it were, the latest first: a
        // closed socket's descriptor is taken by the next one, unseen.
        std::array<int, 4> recent{-1, -1, -1, -1};
        std::string directory;              // ".../<pid>/fd/" or ".../<pid>/task/<tid>/fd/"
        // A process's: one thread of each table of its own, in kcmp's order,
        // and the threads seen when they were last listed (sorted).
        std::vector<pid_t> threadTables;
        std::vector<pid_t> threadsSeen;
    };

    // What a part of a search may still read.
    struct Work {
        size_t left = 0;
        bool spent() const { return left == 0; }
        void spend(size_t n) { left = n >= left ? 0 : left - n; }
    };

    // What the descriptor `fd` of a table is now: nothing when there is no such descriptor.
    std::optional<uint64_t> readDescriptor(const Table& table, int fd);
    void remember(pid_t id, Table& table, int fd, uint64_t value);
    // Reads where a new socket can be in a table read before; whether it found the socket.
    bool probe(pid_t id, Table& table, uint64_t inode, Work& work);
    // Reads a table's descriptors from `from` on, as far as the work allows:
    // the number to go on from, none once all are read.
    std::optional<int> readDescriptors(pid_t id, Table& table, int from, Work& work);
    // Reads on in a whole read; true once it is done (or has found the socket).
    bool continueWhole(WholeRead& whole, uint64_t inode, Work& work);
    // Reads on in threads' tables of a process; true once all are read.
    bool continueTables(TablesRead& read, pid_t pid, Work& work);
    bool tellThreadsApart(WholeRead& whole, Table& process, Work& work);
    // Places a thread among a process's tables of their own (in kcmp's
    // order): where it goes, and whether its table is that one.
    std::pair<size_t, bool> place(const std::vector<pid_t>& own, pid_t tid, Work& work);
    // kcmp of two threads' tables: 0 the same, 1 and 2 their order, < 0 failed.
    long compareTables(pid_t a, pid_t b, Work& work);
    bool firstThreadEnded(pid_t pid) const;
    // The threads of a process (itself left out) when it has more than one.
    bool listThreads(pid_t pid, IdListing& listing, Work& work) const;
    // Lists a directory's numbered entries on (`leaveOut` left out), as far
    // as the work allows; true once all are listed.
    bool listIds(IdListing& listing, pid_t leaveOut, Work& work) const;
    // Places a process's threads not seen before, as far as the work allows;
    // true once all are.
    bool continueNewThreads(NewThreads& look, Work& work);
    void forgetTable(pid_t id, Table& table);
    Table newTable(pid_t pid, pid_t tid) const;
    void readUid(Table& table) const;
    // Lists the processes on, as far as the work allows; true once done.
    bool continueListing(Listing& listing, Work& work);
    // Tables of the uid's processes (or the others'), the latest owners
    // first; with `threads`, those of threads with their own too.
    std::vector<pid_t> candidates(uint32_t uid, bool sameUid, bool threads) const;
    // Where the socket was last seen, checked: the owner, the table read last
    // having held it.
    std::optional<pid_t> located(Search& search);
    // A search found its socket at `fd` of the table.
    static void noteFound(Table& table, int fd);
    void foundOwner(Search& search, pid_t pid);
    void begin(Search& search, Work& work);
    void nextPhase(Search& search);
    // The phase that waited for the processes to be listed.
    void listed(Search& search);
    void applyForgotten();

    std::filesystem::path procRoot_;
    std::string procPrefix_;
    std::optional<pid_t> skipPid_;

    ProgramNaming naming_;
    std::function<uint32_t(uint32_t)> accountOf_;
    mutable std::mutex mutex_;  // everything below but forgotten_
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
