/*
 * Finds which process holds a socket and which program it runs. Socket diagnostics turn two
 * endpoints into an inode and a uid; a Search then looks under /proc for the descriptor whose link
 * names that inode. advance() carries it on in budgeted parts under mutex_: the remembered place,
 * the tables of the socket's account, those of other accounts, then the owner's mounts and name.
 * What is read stays in tables_ (descriptors by process or thread) and sockets_ (inode to place),
 * which are changed together and serve later searches. A part that returns false keeps its
 * position in the Search, to be continued by the next call.
 */
#include "platform/ProcessIdentityLookup.h"

#include "platform/ProcessIdentity.h"
#include "platform/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/kcmp.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace ferrow::platform {

namespace {

// Bounds the inodes waiting in forgotten_. One dropped beyond it only leaves an outdated place
// behind, which begin() notices when it reads that descriptor again.
constexpr size_t maxForgotten = 1 << 16;
// Checked once a search, in begin(), so the table may grow past it while a search runs.
constexpr size_t maxRememberedSockets = 1 << 20;

// The bytes go out as they stand, so they must be in network order already. An IPv4 address fills
// the first 4 of the 16 bytes; the rest stay zero because the request is zeroed.
void copyAddress(__be32* out, const ProcessIdentityLookup::Endpoint& e) {
    std::memcpy(out, e.address.data(), e.isIPv6 ? 16 : 4);
}

// A process id or descriptor number of /proc: decimal digits only.
std::optional<int> parseNumber(const char* name) {
    // The whole name must be used up: "12" gives 12, while "12a", ".", "..", an empty name and a
    // number too large for an int give nothing. So the directory walks need no test of their own
    // for entries that are not ids.
    int value = 0;
    const char* last = name + std::strlen(name);
    auto [end, ec] = std::from_chars(name, last, value);
    if (ec != std::errc() || end != last || name == last || value < 0) return std::nullopt;
    return value;
}

// Zero is refused, which lets continueListing() pass 0 to listIds() for "leave no process out".
std::optional<pid_t> parsePid(const char* name) {
    auto pid = parseNumber(name);
    return pid && *pid > 0 ? std::optional<pid_t>(*pid) : std::nullopt;
}

}  // namespace

// procPrefix_ and naming_ are made from the member procRoot_, since the parameter has been moved
// from by then. The member must therefore be declared before both of them.
ProcessIdentityLookup::ProcessIdentityLookup(std::filesystem::path procRoot, std::optional<pid_t> skipPid)
    : procRoot_(std::move(procRoot)), procPrefix_(procRoot_.string()), skipPid_(skipPid), naming_(procRoot_) {}

void ProcessIdentityLookup::setRules(std::shared_ptr<RuledPrograms> rules) { naming_.setRules(std::move(rules)); }

// Asks the kernel for the one socket with these endpoints. Nothing is returned both when there is
// no such socket and when the question failed; `answered` tells the two apart, true only for a
// socket found or a definite "no such socket".
std::optional<ProcessIdentityLookup::SocketInfo> ProcessIdentityLookup::socketInfo(Transport transport,
                                                                                 const Endpoint& local,
                                                                                 const Endpoint& remote,
                                                                                 bool* answered) {
    // Cleared first, so that every early return below counts as no answer.
    if (answered) *answered = false;
    // One socket a thread, kept: a look-up is a request and its answer.
    // Answers are told apart by their sequence number, so one that came too
    // late for the look-up before is skipped.
    thread_local UniqueFd fd;
    thread_local uint32_t sequence = 0;
    thread_local pid_t owner = 0;
    // After a fork, parent and child hold the same netlink socket and could take each other's
    // answers, so the child opens one for itself.
    if (fd.get() >= 0 && owner != ::getpid()) fd = UniqueFd();  // a forked child's own
    if (fd.get() < 0) {
        owner = ::getpid();
        fd = UniqueFd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
        if (fd.get() < 0) return std::nullopt;
        // A lost answer makes recv() fail after one second instead of holding the calling thread
        // for good.
        timeval timeout{1, 0};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }

    // Netlink wants the request right behind its header, as laid out here. The braces zero the
    // fields not set below, among them the interface, so the look-up is not tied to one.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without the dump flag the kernel looks up a single socket instead of listing them all.
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = ++sequence;
    auto& r = message.request;
    r.sdiag_family = local.isIPv6 ? AF_INET6 : AF_INET;
    r.sdiag_protocol = transport == Transport::tcp ? IPPROTO_TCP : IPPROTO_UDP;
    r.idiag_states = ~0u;
    // No cookie is known for the socket, so both halves say so and the kernel matches by the
    // endpoints alone.
    r.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    // TCP takes the socket's own address as the source; UDP takes them the
    // other way round (the kernel looks it up as for an arriving datagram).
    const Endpoint& src = transport == Transport::tcp ? local : remote;
    // With local port 5000 and remote port 53, TCP asks for source 5000 and destination 53, UDP
    // for source 53 and destination 5000.
    const Endpoint& dst = transport == Transport::tcp ? remote : local;
    r.id.idiag_sport = htons(src.port);
    r.id.idiag_dport = htons(dst.port);
    copyAddress(r.id.idiag_src, src);
    copyAddress(r.id.idiag_dst, dst);

    // The port id stays 0, which addresses the kernel itself.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        fd = UniqueFd();  // a fresh one next time
        return std::nullopt;
    }
    // Aligned because the bytes are read in place as message headers.
    alignas(nlmsghdr) char buffer[8192];
    ssize_t n = 0;
    while (true) {
        n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        // A timeout ends here too. The socket is given up with whatever may still arrive on it,
        // and the next look-up of this thread opens another.
        if (n <= 0) {
            fd = UniqueFd();
            return std::nullopt;
        }
        const auto* first = reinterpret_cast<const nlmsghdr*>(buffer);
        // A message with another sequence number belongs to an earlier look-up; the loop drops it
        // and waits for the next.
        if (NLMSG_OK(first, static_cast<unsigned>(n)) && first->nlmsg_seq == message.header.nlmsg_seq) break;
    }
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, static_cast<unsigned>(n)); h = NLMSG_NEXT(h, n)) {
        if (h->nlmsg_type == NLMSG_ERROR) {
            // No such socket: an answer; any other error is not.
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
            // The length is checked before the error code is read, so a cut message leaves
            // `answered` false.
            if (answered && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) *answered = error->error == -ENOENT;
            return std::nullopt;
        }
        if (h->nlmsg_type == NLMSG_DONE) return std::nullopt;
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
        // A reply too short for the fields read below is no answer, so this return comes before
        // `answered` is set.
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
        if (answered) *answered = true;
        const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        // Inode 0: a socket its process closed, still ending (FIN_WAIT, CLOSING...).
        return SocketInfo{diag->idiag_inode, diag->idiag_uid};
    }
    return std::nullopt;
}

// Has three outcomes: nothing when the link cannot be read (the descriptor is free or the process
// gone), notSocket for a descriptor open on something else, and otherwise the socket's inode. It
// changes no table; callers pass the value to remember().
std::optional<uint64_t> ProcessIdentityLookup::readDescriptor(const Table& table, int fd) {
    ++statistics_.descriptorsRead;
    char path[512];
    // The directory ends in "/fd/", so the number completes the path. A cut path would name
    // another descriptor and is refused.
    const int length = std::snprintf(path, sizeof path, "%s%d", table.directory.c_str(), fd);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return std::nullopt;
    // "socket:[", at most 20 digits and "]" make 29 characters, so a socket's link fits. A longer
    // link is cut by readlink(), and cannot pass the checks below.
    char target[64];
    const ssize_t n = ::readlink(path, target, sizeof target);
    if (n < 0) return std::nullopt;
    constexpr std::string_view prefix = "socket:[";
    const std::string_view link(target, static_cast<size_t>(n));
    if (!link.starts_with(prefix) || !link.ends_with(']')) return notSocket;
    uint64_t inode = 0;
    const char* first = link.data() + prefix.size();
    const char* last = link.data() + link.size() - 1;
    auto [end, ec] = std::from_chars(first, last, inode);
    // "socket:[4711]" gives 4711. A number equal to one of the two marks counts as no socket, so
    // that a stored inode is never taken for a mark.
    if (ec != std::errc() || end != last || inode == freeDescriptor || inode == notSocket) return notSocket;
    return inode;
}

// Writes one descriptor's value into its table and keeps sockets_ in step: the inode that was
// there loses its entry, and a new one gets this place.
void ProcessIdentityLookup::remember(pid_t id, Table& table, int fd, uint64_t value) {
    const bool socket = value != freeDescriptor && value != notSocket;
    // The vector stops at this limit to bound its memory. A socket with a higher number is still
    // entered in sockets_, so a later search can go straight to it.
    if (static_cast<size_t>(fd) >= maxRememberedDescriptors) {
        if (socket) sockets_[value] = {id, fd};
        return;
    }
    auto& descriptors = table.descriptors;
    if (static_cast<size_t>(fd) >= descriptors.size()) {
        // What lies past the end counts as free already, so the vector does not grow to record it.
        if (value == freeDescriptor) return;
        // The gap is filled as free: with 3 entries and descriptor 6, the vector grows to 7 and 3
        // to 5 are free, which makes probe() try them.
        descriptors.resize(static_cast<size_t>(fd) + 1, freeDescriptor);
    }
    const uint64_t old = descriptors[static_cast<size_t>(fd)];
    if (old != freeDescriptor && old != notSocket && old != value) {
        auto it = sockets_.find(old);
        // The entry goes only if it still points here. A socket can be open in several processes
        // or under several numbers, and the entry may have moved to another of them.
        if (it != sockets_.end() && it->second == std::pair(id, fd)) sockets_.erase(it);
    }
    descriptors[static_cast<size_t>(fd)] = value;
    // For a socket open in several places, the place read last is the one kept.
    if (socket) sockets_[value] = {id, fd};
}

// The endpoints are captured by value, because the search may go on over several calls after the
// caller's own are gone. Another inode at the same endpoints means that the socket ended and a new
// one took its place; no answer counts as gone too.
ProcessIdentityLookup::Search::Search(Transport transport, const Endpoint& local, const Endpoint& remote,
                                      const SocketInfo& socket)
    : socket_(socket), stillThere_([transport, local, remote, inode = socket.inode] {
          auto now = socketInfo(transport, local, remote);
          return now && now->inode == inode;
      }),
      name_(true) {}

// `stillThere` may be empty: nextPhase() tests it before the call, and the search then goes
// through all its phases.
ProcessIdentityLookup::Search::Search(const SocketInfo& socket, std::function<bool()> stillThere)
    : socket_(socket), stillThere_(std::move(stillThere)) {}

// A cheap look for a socket opened since the table was last read: only descriptors likely to be
// new are read, within the limits of readOn. True when found; the place is then in sockets_, where
// located() picks it up. False does not prove that the process lacks the socket, which is why
// whole reads follow in later phases.
bool ProcessIdentityLookup::probe(pid_t id, Table& table, uint64_t inode, Work& work) {
    // None at all when read (a kernel thread, a first thread that has ended,
    // or gone): only a whole read looks again.
    if (table.descriptors.empty()) return false;
    // Counts over all three passes below, while the run of free descriptors starts again for each.
    size_t probes = 0;
    size_t freeInARow = 0;
    bool found = false;
    // Reads one descriptor; false once the socket is found or this run of reading is over.
    auto readOn = [&](size_t fd) {
        if (probes >= maxProbesPerProcess || freeInARow >= freeDescriptorsInARow) return false;
        ++probes;
        work.spend(1);
        auto value = readDescriptor(table, static_cast<int>(fd));
        // A descriptor that is still free only lengthens the run; nothing is stored for it.
        if (!value) {
            ++freeInARow;
            return true;
        }
        freeInARow = 0;
        // Other sockets met on the way are remembered too, so searches for those can find them at
        // once.
        remember(id, table, static_cast<int>(fd), *value);
        found = *value == inode;
        return !found;
    };
    // Where sockets it held were found lately: one closed since gives its number to the next.
    for (int fd : table.recent) {
        // Numbers known as free or past the end are left to the two passes below, so that they are
        // not read twice.
        if (fd < 0 || static_cast<size_t>(fd) >= table.descriptors.size() ||
            table.descriptors[static_cast<size_t>(fd)] == freeDescriptor) {
            continue;
        }
        if (!readOn(static_cast<size_t>(fd))) break;
    }
    if (found) return true;
    // Misses among the recent numbers must not shorten the run allowed to the next pass.
    freeInARow = 0;
    // A new descriptor takes the lowest free number: the free ones first, lowest first...
    for (size_t fd = 0; fd < table.descriptors.size(); ++fd) {
        if (table.descriptors[fd] == freeDescriptor && !readOn(fd)) break;
    }
    if (found) return true;
    // ...then those past the highest.
    freeInARow = 0;
    // The starting number is fixed before remember() lets the vector grow. The loop has no upper
    // end of its own: the limits in readOn or the find stop it.
    for (size_t fd = table.descriptors.size(); readOn(fd); ++fd) {
    }
    return found;
}

// Reads a table's descriptors from number `from` on and returns the number to go on from, or
// nothing when the end was reached or the directory cannot be opened. The position is kept as a
// number, so no directory stays open between parts and descriptors may come and go meanwhile.
std::optional<int> ProcessIdentityLookup::readDescriptors(pid_t id, Table& table, int from, Work& work) {
    work.spend(1);
    DIR* d = ::opendir(table.directory.c_str());
    if (!d) return std::nullopt;
    // In a descriptor directory of /proc, a descriptor's place is its number
    // plus two ("." and ".."); those below `from` are skipped all the same.
    if (from > 0) ::seekdir(d, static_cast<long>(from) + 2);
    // Reading this process's own descriptors, the directory's is one of them, for now.
    const int listing = table.pid == ::getpid() ? ::dirfd(d) : -1;
    std::optional<int> next;
    bool read = false;
    while (dirent* e = ::readdir(d)) {
        auto fd = parseNumber(e->d_name);
        if (!fd || *fd < from || *fd == listing) continue;
        // The budget is looked at only after one descriptor has been read, so every part gets
        // further, even one that starts with nothing left.
        if (read && work.spent()) {
            next = *fd;
            break;
        }
        read = true;
        work.spend(1);
        // A descriptor closed since it was listed gives no value and is not entered.
        if (auto value = readDescriptor(table, *fd)) remember(id, table, *fd, *value);
    }
    ::closedir(d);
    return next;
}

// Thread 15 of process 12 gets "/proc/12/task/15/fd/", the process itself "/proc/12/fd/". The
// trailing slash matters: readDescriptor() appends the number and readUid() cuts off the last
// three characters. No descriptors are read yet, and probe() passes over such a table until it is
// read whole.
ProcessIdentityLookup::Table ProcessIdentityLookup::newTable(pid_t pid, pid_t tid) const {
    Table table;
    table.pid = pid;
    table.directory =
        procPrefix_ + "/" + std::to_string(pid) + (tid == pid ? std::string() : "/task/" + std::to_string(tid)) + "/fd/";
    // continueListing() reads the uid again for a table younger than uidSettles.
    table.made = std::chrono::steady_clock::now();
    readUid(table);
    return table;
}

// "/proc/12/fd/" less its last three characters is "/proc/12/". When that directory cannot be
// read, the uid stays as it was. The account is worked out anew either way.
void ProcessIdentityLookup::readUid(Table& table) const {
    // The owner of the directory is the uid (root for one that is not dumpable).
    const std::string directory = table.directory.substr(0, table.directory.size() - 3);
    struct stat info {};
    if (::stat(directory.c_str(), &info) == 0) table.uid = info.st_uid;
    // Tables are matched by account, not by uid, so several uids that map to one account are
    // searched together. Without a mapping each uid is its own account.
    table.account = accountOf_ ? accountOf_(table.uid) : table.uid;
}

// The function is called while advance() holds mutex_, so it must not call back into this object.
// Tables already made keep their account until readUid() runs on them again.
void ProcessIdentityLookup::setAccounts(std::function<uint32_t(uint32_t)> accountOf) {
    std::lock_guard lock(mutex_);
    accountOf_ = std::move(accountOf);
}

// Zero means that both share one descriptor table, 1 and 2 give the kernel's order of two
// different tables, and a negative value means that the comparison failed.
long ProcessIdentityLookup::compareTables(pid_t a, pid_t b, Work& work) {
    ++statistics_.tableComparisons;
    work.spend(1);
    return ::syscall(SYS_kcmp, a, b, KCMP_FILES, 0, 0);
}

// `own` holds one thread for each distinct table, in kcmp's order and not by tid. Returns the
// index of a thread with the same table and true, or the index to insert at and false; inserting
// there keeps the order. With 4 tables at most 3 comparisons are made instead of 4, and the saving
// grows with the number of tables.
std::pair<size_t, bool> ProcessIdentityLookup::place(const std::vector<pid_t>& own, pid_t tid, Work& work) {
    // Halving, with kcmp's order of the tables; a failed comparison (a
    // thread that ended meanwhile) only misplaces, never leaves the range.
    size_t low = 0;
    // Tables before `low` sort before the thread's, those from `high` on after it, and the range
    // between is still open.
    size_t high = own.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        const long order = compareTables(own[middle], tid, work);
        if (order == 0) return {middle, true};
        // The table in the middle sorts before this thread's, so the upper half is left.
        if (order == 1) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return {low, false};
}

// A process whose first thread has ended has no exe link to read, while its directory stays as
// long as other threads run. Only the kind of failure matters, so one byte of buffer will do; a
// refusal is not taken as an end.
bool ProcessIdentityLookup::firstThreadEnded(pid_t pid) const {
    char byte = 0;
    const std::string exe = procPrefix_ + "/" + std::to_string(pid) + "/exe";
    return ::readlink(exe.c_str(), &byte, 1) < 0 && errno == ENOENT;
}

// Gathers the numeric names of an open directory, for processes and threads alike. False means
// that the budget ran out: the directory stays open in `listing` and the next call reads on. Once
// done, the ids are sorted and unique, which the binary searches of the callers rely on.
bool ProcessIdentityLookup::listIds(IdListing& listing, pid_t leaveOut, Work& work) const {
    if (listing.done) return true;
    // Counted from zero in each call, so a part reads at least 64 entries before it can stop.
    size_t entries = 0;
    while (dirent* e = ::readdir(listing.directory.get())) {
        auto id = parsePid(e->d_name);
        if (id && *id != leaveOut) listing.ids.push_back(*id);
        // A listing costs little beside reading a descriptor.
        if (++entries % 64 == 0) {
            // 640 entries cost 40, against one for each descriptor read.
            work.spend(4);
            if (work.spent()) return false;
        }
    }
    listing.directory.reset();
    listing.done = true;
    std::sort(listing.ids.begin(), listing.ids.end());
    listing.ids.erase(std::unique(listing.ids.begin(), listing.ids.end()), listing.ids.end());
    return true;
}

// The first thread is left out, since its table stands in tables_ under the pid itself.
bool ProcessIdentityLookup::listThreads(pid_t pid, IdListing& listing, Work& work) const {
    if (!listing.done && !listing.directory) {
        const std::string tasks = procPrefix_ + "/" + std::to_string(pid) + "/task";
        work.spend(1);
        // Its directory has a link for each thread beside "." and "..": one thread shares its table with no other.
        struct stat info {};
        // One thread makes 3 links, and the directory is not opened; two threads make 4.
        DIR* d = ::stat(tasks.c_str(), &info) == 0 && info.st_nlink > 3 ? ::opendir(tasks.c_str()) : nullptr;
        if (!d) {
            // A process that is gone or has one thread ends up with an empty, finished list, which
            // callers handle like any other.
            listing.done = true;
            return true;
        }
        listing.directory.reset(d, ::closedir);
    }
    return listIds(listing, pid, work);
}

// Finds the threads whose descriptor table is not the process's and keeps one thread for each such
// table. The comparisons may take several parts; what follows them is done in one go, and queues
// the tables in whole.tables for continueTables().
bool ProcessIdentityLookup::tellThreadsApart(WholeRead& whole, Table& process, Work& work) {
    const pid_t pid = whole.id;
    bool compared = false;
    const auto& threads = whole.threads.ids;
    while (whole.nextThread < threads.size()) {
        // One comparison is made in each part whatever the budget, or a small budget would never
        // get through.
        if (compared && work.spent()) return false;
        compared = true;
        const pid_t tid = threads[whole.nextThread++];
        // The process's table (kcmp 0): nothing new. kcmp is refused for a
        // process with capabilities beyond this one's (no account's program
        // can have them): its threads are taken to share its table, unless
        // its first thread has ended, which leaves it none.
        const long shared = compareTables(pid, tid, work);
        if (shared == 0) continue;
        if (shared < 0) {
            // Asked at most once for a whole read, and only when a comparison has failed.
            if (!whole.firstThreadEnded) whole.firstThreadEnded = firstThreadEnded(pid);
            if (!*whole.firstThreadEnded) continue;
        }
        auto [at, same] = place(whole.own, tid, work);
        // When another thread with the same table is already listed, that one stands for both.
        if (!same) whole.own.insert(whole.own.begin() + static_cast<ptrdiff_t>(at), tid);
    }
    // Tables of threads that have ended, or share the process's again, are dropped.
    std::vector<pid_t> own = whole.own;
    // A copy sorted by tid for the look-ups below; whole.own must stay in kcmp's order for
    // place().
    std::sort(own.begin(), own.end());
    for (pid_t tid : process.threadTables) {
        if (std::binary_search(own.begin(), own.end(), tid)) continue;
        // The entry under this tid may belong to a process that has the number now, or to another
        // process's thread. Only a thread table of this process is dropped.
        if (auto it = tables_.find(tid); it != tables_.end() && it->first != it->second.pid && it->second.pid == pid) {
            forgetTable(tid, it->second);
            tables_.erase(it);
        }
    }
    // The new tables are read first: a new socket is likelier there.
    std::vector<pid_t> known;
    for (pid_t tid : whole.own) {
        auto it = tables_.find(tid);
        if (it != tables_.end() && it->second.pid == pid) {
            known.push_back(tid);
            continue;
        }
        // An entry left by another process must go first, because emplace() does not replace an
        // existing one.
        if (it != tables_.end()) {
            forgetTable(tid, it->second);
            tables_.erase(it);
        }
        // Ranks the new table in candidates() as if a socket had just been found in it.
        tables_.emplace(tid, newTable(pid, tid)).first->second.foundIn = searches_;
        whole.tables.ids.push_back(tid);
    }
    whole.tables.ids.insert(whole.tables.ids.end(), known.begin(), known.end());
    process.threadTables = whole.own;
    process.threadsSeen = threads;
    return true;
}

// Reads a process, or a single thread's table, from the start, in stages marked by flags so that
// each part goes on where the last one stopped. True means that nothing is left to read, not that
// the socket was found; advance() asks located() for that.
bool ProcessIdentityLookup::continueWhole(WholeRead& whole, uint64_t inode, Work& work) {
    auto it = tables_.find(whole.id);
    // Another search may have dropped the table between two parts.
    if (it == tables_.end()) return true;
    Table& table = it->second;
    if (!whole.begun) {
        whole.begun = true;
        ++statistics_.processesReadWhole;
        // readDescriptors() only enters what is open now, so everything old is cleared first. This
        // happens once, or later parts would lose what earlier ones read.
        forgetTable(whole.id, table);
        table.readWhole = true;
        readUid(table);
    }
    if (!whole.descriptorsRead) {
        if (auto next = readDescriptors(whole.id, table, whole.nextDescriptor, work)) {
            whole.nextDescriptor = *next;
            return false;
        }
        whole.descriptorsRead = true;
        // A process's whole: its threads' tables too, unless it held the socket.
        if (whole.id != table.pid || sockets_.contains(inode)) return true;
    }
    if (!whole.threadsOrdered) {
        if (!listThreads(whole.id, whole.threads, work)) return false;
        whole.threadsOrdered = true;
        // Threads known to have tables of their own are placed first, so that their tables keep their names.
        std::vector<pid_t> own = table.threadTables;
        std::sort(own.begin(), own.end());
        // With threads 21, 22 and 25, of which 25 is known, the order becomes 25, 21, 22. If 21
        // shares 25's table, place() then finds 25 there, and the table keeps its entry.
        std::stable_partition(whole.threads.ids.begin(), whole.threads.ids.end(),
                              [&](pid_t tid) { return std::binary_search(own.begin(), own.end(), tid); });
        if (work.spent()) return false;
    }
    if (!whole.toldApart) {
        if (!tellThreadsApart(whole, table, work)) return false;
        whole.toldApart = true;
        // continueNewThreads() searches this list by halves; the partition above left it out of
        // order.
        std::sort(table.threadsSeen.begin(), table.threadsSeen.end());
    }
    return continueTables(whole.tables, whole.id, work);
}

// Reads the listed thread tables one after another. The position is an index and a descriptor
// number, not an iterator, because other searches may change tables_ between parts.
bool ProcessIdentityLookup::continueTables(TablesRead& read, pid_t pid, Work& work) {
    while (read.next < read.ids.size()) {
        if (work.spent()) return false;
        const pid_t tid = read.ids[read.next];
        auto thread = tables_.find(tid);
        // The thread's table was dropped or its number taken over, so it is passed by and the next
        // one starts afresh.
        if (thread == tables_.end() || thread->second.pid != pid) {
            ++read.next;
            read.begun = false;
            continue;
        }
        // Clearing belongs to the first part of each table only; a later part adds to what is
        // there.
        if (!read.begun) {
            read.begun = true;
            read.nextDescriptor = 0;
            ++statistics_.threadTablesRead;
            forgetTable(tid, thread->second);
            thread->second.readWhole = true;
        }
        if (auto next = readDescriptors(tid, thread->second, read.nextDescriptor, work)) {
            read.nextDescriptor = *next;
            return false;
        }
        ++read.next;
        read.begun = false;
    }
    return true;
}

// Keeps a process with several tables up to date without a whole read: threads not seen before are
// compared, and only the tables new among them are read. The process's own table and the known
// thread tables are left as they are.
bool ProcessIdentityLookup::continueNewThreads(NewThreads& look, Work& work) {
    const pid_t pid = look.pid;
    auto leader = tables_.find(pid);
    if (leader == tables_.end() || leader->second.pid != pid) return true;
    Table& process = leader->second;
    if (!look.sorted) {
        if (!listThreads(pid, look.threads, work)) return false;
        look.sorted = true;
        const std::vector<pid_t>& threads = look.threads.ids;
        // The tables of threads no longer listed went with them.
        std::vector<pid_t> own;
        for (pid_t tid : process.threadTables) {
            if (std::binary_search(threads.begin(), threads.end(), tid)) {
                // Kept in their old sequence, so threadTables stays in kcmp's order for place().
                own.push_back(tid);
            } else if (auto it = tables_.find(tid); it != tables_.end() && it->first != it->second.pid) {
                forgetTable(tid, it->second);
                tables_.erase(it);
            }
        }
        process.threadTables = std::move(own);
        // With 21 and 22 seen before and 22 and 30 listed now, 22 stays seen and 30 is fresh.
        // Thread 21 is forgotten, so a later thread with that number counts as new.
        std::vector<pid_t> seen;
        for (pid_t tid : threads) {
            const bool known = std::binary_search(process.threadsSeen.begin(), process.threadsSeen.end(), tid);
            (known ? seen : look.fresh).push_back(tid);
        }
        process.threadsSeen = std::move(seen);
        look.threads.ids.clear();
    }
    // Collected apart and merged after the loop, so that threadsSeen stays sorted while it is
    // searched.
    std::vector<pid_t> placed;
    std::optional<bool> ended;
    bool compared = false;
    while (look.next < look.fresh.size() && !(compared && work.spent())) {
        const pid_t tid = look.fresh[look.next++];
        // Placed meanwhile (the process read whole by another search).
        if (std::binary_search(process.threadsSeen.begin(), process.threadsSeen.end(), tid)) continue;
        compared = true;
        placed.push_back(tid);
        const long shared = compareTables(pid, tid, work);
        // Such a thread needs no table of its own, but it counts as seen and is not compared
        // again.
        if (shared == 0) continue;
        if (shared < 0) {
            if (!ended) ended = firstThreadEnded(pid);
            if (!*ended) continue;
        }
        auto [at, same] = place(process.threadTables, tid, work);
        if (same) continue;
        process.threadTables.insert(process.threadTables.begin() + static_cast<ptrdiff_t>(at), tid);
        // An older entry under this tid would keep emplace() from entering the new table.
        if (auto it = tables_.find(tid); it != tables_.end()) {
            forgetTable(tid, it->second);
            tables_.erase(it);
        }
        tables_.emplace(tid, newTable(pid, tid)).first->second.foundIn = searches_;
        look.tables.ids.push_back(tid);
    }
    // Also done when the part ends early, so that other searches do not compare the same threads
    // again.
    if (!placed.empty()) {
        process.threadsSeen.insert(process.threadsSeen.end(), placed.begin(), placed.end());
        std::sort(process.threadsSeen.begin(), process.threadsSeen.end());
    }
    if (look.next < look.fresh.size()) return false;
    // All of them, not only until the socket is found: a burst of new
    // threads is read once, not a little more by each search.
    return continueTables(look.tables, pid, work);
}

// Takes a table's sockets out of sockets_ and empties it; the table itself stays for the caller to
// erase or refill. It must run before a table is erased, or its sockets would keep pointing at an
// id that another process may get.
void ProcessIdentityLookup::forgetTable(pid_t id, Table& table) {
    for (size_t fd = 0; fd < table.descriptors.size(); ++fd) {
        const uint64_t value = table.descriptors[fd];
        if (value == freeDescriptor || value == notSocket) continue;
        auto it = sockets_.find(value);
        // An entry that names another holder by now is left to that one.
        if (it != sockets_.end() && it->second.first == id) sockets_.erase(it);
    }
    table.descriptors.clear();
    table.descriptors.shrink_to_fit();
}

// Brings tables_ in line with the processes under /proc: lists them, drops what has ended, then
// adds those that are new. The new tables are empty; their descriptors are read only when a search
// comes to them.
bool ProcessIdentityLookup::continueListing(Listing& listing, Work& work) {
    auto& processes = listing.processes;
    if (!processes.done && !processes.directory) {
        DIR* d = ::opendir(procPrefix_.c_str());
        // Ends the listing but leaves listed_ as it was, so if no listing has succeeded yet, the
        // next search tries again.
        if (!d) return true;
        processes.directory.reset(d, ::closedir);
    }
    if (!listIds(processes, skipPid_.value_or(0), work)) return false;
    const auto& pids = processes.ids;
    auto listed = [&](pid_t pid) { return std::binary_search(pids.begin(), pids.end(), pid); };
    if (!listing.swept) {
        listing.swept = true;
        // Tables of processes that have ended go, and those of their
        // threads; so does a thread's whose tid a process has now (it had ended).
        for (auto it = tables_.begin(); it != tables_.end();) {
            const bool process = it->first == it->second.pid;
            // A table of thread 30 in process 20 stays while 20 is listed and 30 is not a process
            // itself.
            if (listed(it->second.pid) && (process || !listed(it->first))) {
                ++it;
                continue;
            }
            forgetTable(it->first, it->second);
            it = tables_.erase(it);
        }
        naming_.retainOnly(pids);
    }
    bool made = false;
    const auto now = std::chrono::steady_clock::now();
    while (listing.next < pids.size()) {
        const pid_t pid = pids[listing.next];
        auto it = tables_.find(pid);
        // A process not read yet may have changed its uid since it was listed
        // (a child becomes its account just after it is started).
        if (it != tables_.end() && (it->second.readWhole || now - it->second.made > uidSettles)) {
            ++listing.next;
            continue;
        }
        // As elsewhere, at least one process is handled in each part.
        if (made && work.spent()) return false;
        made = true;
        ++listing.next;
        work.spend(1);
        if (it == tables_.end()) {
            tables_.emplace(pid, newTable(pid, pid));
        } else {
            // Only the uid is brought up to date; the table has no descriptors yet.
            readUid(it->second);
        }
    }
    // Set only after a complete pass. From then on a search starts with the known tables and lists
    // again only if they do not hold the socket.
    listed_ = true;
    return true;
}

// Returns the ids of tables whose account is that of `uid`, or with `sameUid` false those of all
// other accounts; without `threads`, processes only. Ids are returned because a table may be gone
// by the time its turn comes.
std::vector<pid_t> ProcessIdentityLookup::candidates(uint32_t uid, bool sameUid, bool threads) const {
    const uint32_t account = accountOf_ ? accountOf_(uid) : uid;
    std::vector<std::pair<uint64_t, pid_t>> ordered;
    for (const auto& [id, table] : tables_) {
        if (!threads && id != table.pid) continue;
        // Both are search numbers, so the larger is the later: a table that last owned a socket in
        // search 7 comes before one found in search 5. Equal ones go by the lower id.
        if ((table.account == account) == sameUid) ordered.emplace_back(std::max(table.lastOwned, table.foundIn), id);
    }
    // The latest owners first, and threads' tables found as new with them.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<pid_t> ids;
    ids.reserve(ordered.size());
    for (const auto& entry : ordered) ids.push_back(entry.second);
    return ids;
}

// Works off the sockets reported as closed. Each one's descriptor is marked free, so probe() tries
// that number among the first for a new socket.
void ProcessIdentityLookup::applyForgotten() {
    std::vector<uint64_t> inodes;
    {
        // The lock is held for the swap only, so forgetSocket() does not wait for the work below.
        std::lock_guard lock(forgottenMutex_);
        inodes.swap(forgotten_);
    }
    for (uint64_t inode : inodes) {
        auto it = sockets_.find(inode);
        if (it == sockets_.end()) continue;
        // A copy, because the entry is erased before its values are used.
        const auto [id, fd] = it->second;
        sockets_.erase(it);
        auto table = tables_.find(id);
        if (table == tables_.end()) continue;
        auto& descriptors = table->second.descriptors;
        // The number may hold something else by now, and numbers past the limit are not in the
        // vector.
        if (static_cast<size_t>(fd) < descriptors.size() && descriptors[static_cast<size_t>(fd)] == inode) {
            descriptors[static_cast<size_t>(fd)] = freeDescriptor;
        }
    }
}

// Only notes the inode under a lock of its own, so the caller never waits for a running search;
// the next begin() applies it. When the list is full, the inode is dropped.
void ProcessIdentityLookup::forgetSocket(uint64_t inode) {
    std::lock_guard lock(forgottenMutex_);
    if (forgotten_.size() < maxForgotten) forgotten_.push_back(inode);
}

// Looks the socket up in what has been read, without touching /proc, so its answer is as fresh as
// the read before it. For a thread's table the process's pid is returned.
std::optional<pid_t> ProcessIdentityLookup::located(Search& search) {
    auto owner = sockets_.find(search.socket_.inode);
    if (owner == sockets_.end()) return std::nullopt;
    auto table = tables_.find(owner->second.first);
    if (table == tables_.end()) return std::nullopt;
    table->second.lastOwned = search.number_;
    noteFound(table->second, owner->second.second);
    return table->second.pid;
}

// Moves the number to the front. With four places, 5 8 9 12 becomes 9 5 8 12 for 9, and 7 5 8 9
// for a new 7: the last one falls out.
void ProcessIdentityLookup::noteFound(Table& table, int fd) {
    auto& recent = table.recent;
    auto at = std::find(recent.begin(), recent.end(), fd);
    if (at == recent.end()) at = recent.end() - 1;
    std::move_backward(recent.begin(), at, at + 1);
    recent.front() = fd;
}

// Ends the search for the holder. Pending reads are dropped so that advance() goes on to the
// mounts and cannot resume one of them.
void ProcessIdentityLookup::foundOwner(Search& search, pid_t pid) {
    search.owner_ = pid;
    search.phase_ = Search::Phase::ownersMounts;
    search.queue_.clear();
    search.whole_.reset();
    search.newThreads_.reset();
    search.listing_.reset();
}

// Runs once for each search, in its first part. It settles a known socket with a single read, or
// else prepares the first queue or listing.
void ProcessIdentityLookup::begin(Search& search, Work& work) {
    if (sockets_.size() > maxRememberedSockets) {
        // Far more sockets than a machine keeps for long: start afresh.
        tables_.clear();
        sockets_.clear();
        // With the tables gone the processes must be listed again before any can be searched.
        listed_ = false;
    }
    // Comes before the look in sockets_, so that a socket reported closed is not looked for at its
    // old place.
    applyForgotten();
    ++statistics_.lookups;
    search.number_ = ++searches_;
    const uint64_t inode = search.socket_.inode;
    // Where a search saw it.
    if (auto it = sockets_.find(inode); it != sockets_.end()) {
        const auto [id, fd] = it->second;
        auto table = tables_.find(id);
        work.spend(1);
        auto value = table == tables_.end() ? std::nullopt : readDescriptor(table->second, fd);
        // A remembered place counts only if the descriptor still shows this inode; a free
        // descriptor gives no value and never matches.
        if (value == inode) {
            table->second.lastOwned = search.number_;
            noteFound(table->second, fd);
            foundOwner(search, table->second.pid);
            return;
        }
        sockets_.erase(it);
        // The read is not wasted: what the descriptor holds now, or that it is free, goes into the
        // table.
        if (table != tables_.end()) remember(id, table->second, fd, value.value_or(freeDescriptor));
    }
    if (!listed_) {
        search.listing_.emplace();
        return;
    }
    listed(search);
}

// Sets up the queue once the processes are known. It is reached twice in a full search: from the
// start, for the tables of the socket's account, and after the second listing, for processes that
// appeared since.
void ProcessIdentityLookup::listed(Search& search) {
    using Phase = Search::Phase;
    const uint32_t uid = search.socket_.uid;
    search.queue_.clear();
    search.next_ = 0;
    if (search.phase_ == Phase::start) {
        // Where a new socket can be in the tables of its uid; tables never
        // read before are read whole.
        search.phase_ = Phase::uidTables;
        search.queue_ = candidates(uid, true, true);
        return;
    }
    // Processes started since the last listing, read whole: the account's
    // now, the others' only once its own have all been read.
    for (bool sameAccount : {true, false}) {
        auto& into = sameAccount ? search.queue_ : search.othersNew_;
        for (pid_t id : candidates(uid, sameAccount, false)) {
            // known_ was taken and sorted just before that listing, so what is not in it is new.
            if (!std::binary_search(search.known_.begin(), search.known_.end(), id)) into.push_back(id);
        }
    }
    search.known_.clear();
    search.phase_ = Phase::newProcesses;
}

// Called when the queue has run out. The order goes from cheap and likely to costly and unlikely:
// the account's tables, new processes, the account's processes whole, then the same for the other
// accounts.
void ProcessIdentityLookup::nextPhase(Search& search) {
    using Phase = Search::Phase;
    const uint32_t uid = search.socket_.uid;
    // Costs a question to the kernel, so it is asked only before some of the larger phases. A
    // socket that has ended stops the search there.
    auto gone = [&] { return search.stillThere_ && !search.stillThere_(); };
    search.queue_.clear();
    search.next_ = 0;
    switch (search.phase_) {
    case Phase::uidTables:
        // The processes listed again (listed() goes on from there).
        search.known_.clear();
        search.known_.reserve(tables_.size());
        for (const auto& entry : tables_) search.known_.push_back(entry.first);
        std::sort(search.known_.begin(), search.known_.end());
        // The phase stays at uidTables, by which listed() knows that this is the second listing.
        search.listing_.emplace();
        return;
    case Phase::newProcesses:
        // The processes of its uid whole (their threads' tables with them),
        // where a descriptor freed unseen may have been taken.
        search.phase_ = gone() ? Phase::over : Phase::uidWhole;
        if (search.phase_ == Phase::uidWhole) search.queue_ = candidates(uid, true, false);
        return;
    case Phase::uidWhole:
        // A socket passed on to, or kept across a change to, another
        // account's uid: its processes started since first.
        search.phase_ = gone() ? Phase::over : Phase::otherNewProcesses;
        search.queue_ = std::move(search.othersNew_);
        search.othersNew_.clear();
        return;
    case Phase::otherNewProcesses:
        search.phase_ = Phase::otherTables;
        search.queue_ = candidates(uid, false, true);
        return;
    case Phase::otherTables:
        search.phase_ = gone() ? Phase::over : Phase::otherWhole;
        if (search.phase_ == Phase::otherWhole) search.queue_ = candidates(uid, false, false);
        return;
    // Reached after the last whole reads: the search is over with no owner.
    default:
        search.phase_ = Phase::over;
        return;
    }
}

// Does one part of a search and returns true when it is over. mutex_ is released between parts, so
// other searches may add and drop tables: a Search keeps ids and numbers, never iterators or
// references into tables_.
bool ProcessIdentityLookup::advance(Search& search, size_t budget) {
    using Phase = Search::Phase;
    std::lock_guard lock(mutex_);
    if (search.over()) return true;
    ++statistics_.parts;
    // A budget of 0 counts as 1.
    Work work{std::max<size_t>(budget, 1)};
    if (!search.begun_) {
        search.begun_ = true;
        begin(search, work);
    }
    const uint64_t inode = search.socket_.inode;
    auto found = [&] {
        auto owner = located(search);
        if (owner) foundOwner(search, *owner);
        return owner.has_value();
    };
    while (!search.over()) {
        if (search.phase_ == Phase::ownersMounts) {
            // A process that has ended has no such directory, and the search goes on without its
            // mounts. The amount left is capped at 1 << 20 before it is multiplied by 128, giving
            // at most 134217728 bytes; a budget of SIZE_MAX would overflow.
            const auto directory = ProcessIdentity::liveDirectory(procRoot_, *search.owner_);
            // About as many bytes of it a part as places read.
            if (directory && !MountTable::load(*directory, search.mounts_, std::min<size_t>(work.left, 1 << 20) * 128)) {
                return false;
            }
            work.spend(1);
            // A search for the pid alone ends here; one that names goes on to the program.
            search.phase_ = search.name_ ? Phase::naming : Phase::over;
            if (search.phase_ == Phase::naming) search.naming_.emplace(*search.owner_);
            if (work.spent()) return search.over();
            continue;
        }
        if (search.phase_ == Phase::naming) {
            if (!naming_.advance(*search.naming_, work.left)) return false;
            search.program_ = search.naming_->program();
            search.naming_.reset();
            search.phase_ = Phase::over;
            return true;
        }
        // A listing, a whole read or a look at new threads that was begun is finished before the
        // next id is taken from the queue.
        if (search.listing_) {
            if (!continueListing(*search.listing_, work)) return false;
            search.listing_.reset();
            listed(search);
            continue;
        }
        if (search.whole_) {
            if (!continueWhole(*search.whole_, inode, work)) return false;
            search.whole_.reset();
            found();
            continue;
        }
        if (search.newThreads_) {
            if (!continueNewThreads(*search.newThreads_, work)) return false;
            search.newThreads_.reset();
            found();
            continue;
        }
        if (work.spent()) return false;
        if (search.next_ >= search.queue_.size()) {
            nextPhase(search);
            continue;
        }
        const pid_t id = search.queue_[search.next_++];
        auto it = tables_.find(id);
        // Dropped since it was queued.
        if (it == tables_.end()) continue;
        // In the two table phases a table that was read before is only probed; in all others the
        // process is read whole.
        if (search.phase_ != Phase::uidTables && search.phase_ != Phase::otherTables) {
            // Not again when this search has read it whole already.
            if (search.readWhole_.insert(id).second) search.whole_ = WholeRead{.id = id};
            continue;
        }
        // A process known to have threads with tables of their own: its new
        // threads first, their new tables read before this one.
        const pid_t pid = it->second.pid;
        // Once for each process in a search, even when several of its threads' tables are queued.
        if (search.newThreadsLooked_.insert(pid).second) {
            auto leader = tables_.find(pid);
            if (leader != tables_.end() && leader->second.pid == pid && !leader->second.threadTables.empty()) {
                // Puts this table back, to be taken up after the new threads. The insertion above
                // fails then, so it does not come here again.
                --search.next_;
                search.newThreads_ = NewThreads{.pid = pid};
                continue;
            }
        }
        if (!it->second.readWhole) {
            // Noted so that the whole-read phases pass over it later.
            search.readWhole_.insert(id);
            search.whole_ = WholeRead{.id = id};
            continue;
        }
        if (probe(id, it->second, inode, work)) found();
    }
    return true;
}

// Runs a search to its end in this call. Parts may still return false with the largest budget,
// hence the loop. Nothing is returned when no process holds the socket.
std::optional<pid_t> ProcessIdentityLookup::pidForSocket(const SocketInfo& socket,
                                                          const std::function<bool()>& stillThere) {
    Search search(socket, stillThere);
    while (!advance(search, SIZE_MAX)) {
    }
    return search.owner();
}

ProcessIdentityLookup::Statistics ProcessIdentityLookup::statistics() const {
    // The counters change under the same lock, so the copy shows them between two parts.
    std::lock_guard lock(mutex_);
    return statistics_;
}

// Gives clock ticks since boot, as the kernel writes them. Any failure, a process that has ended
// among them, gives nothing.
std::optional<uint64_t> ProcessIdentityLookup::processStartTime(pid_t pid) const {
    // Read on every look-up: straight into a buffer (the file is well under a page).
    char path[512];
    const int length = std::snprintf(path, sizeof path, "%s/%d/stat", procPrefix_.c_str(), pid);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return std::nullopt;
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    char buffer[2048];
    size_t size = 0;
    // A read may return less than asked for, so it goes on to the end of the file or of the
    // buffer; an interrupted read is repeated.
    for (ssize_t n; size < sizeof buffer && (n = ::read(fd.get(), buffer + size, sizeof buffer - size)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        size += static_cast<size_t>(n);
    }
    const std::string_view text(buffer, size);
    // The command name may hold spaces and parentheses: fields follow the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(close + 1);
    // Field 3 (state) is the first after the name; the start time is field 22.
    std::string_view field;
    // Twenty rounds: the first leaves the state in `field`, the last the start time.
    for (int i = 3; i <= 22; ++i) {
        const size_t begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(begin);
        const size_t end = rest.find_first_of(" \n");
        field = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    uint64_t start = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), start);
    // The field must be digits to its end; a partly read number would pass for another start time.
    if (ec != std::errc() || end != field.data() + field.size() || field.empty()) return std::nullopt;
    return start;
}

ProgramIdentity ProcessIdentityLookup::programForPid(pid_t pid) { return naming_.name(pid); }

std::string ProcessIdentityLookup::identityForPid(pid_t pid) { return programForPid(pid).name; }

// An empty identity stands for no such socket, no answer from the kernel and a socket already
// closed alike.
ProgramIdentity ProcessIdentityLookup::programForSocket(Transport transport, const Endpoint& local,
                                                        const Endpoint& remote) {
    auto socket = socketInfo(transport, local, remote);
    if (!socket || socket->closed()) return {};
    return programForSocket(transport, local, remote, *socket);
}

ProgramIdentity ProcessIdentityLookup::programForSocket(Transport transport, const Endpoint& local,
                                                        const Endpoint& remote, const SocketInfo& socket) {
    // A closed socket has inode 0 and no descriptor, so a search would read every process for
    // nothing.
    if (socket.closed()) return {};
    Search search(transport, local, remote, socket);
    while (!advance(search, SIZE_MAX)) {
    }
    // Stays as the search left it: without an owner no program was set.
    return search.program();
}

std::string ProcessIdentityLookup::identityForSocket(Transport transport, const Endpoint& local,
                                                     const Endpoint& remote) {
    return programForSocket(transport, local, remote).name;
}

std::string ProcessIdentityLookup::identityForSocket(Transport transport, const Endpoint& local,
                                                     const Endpoint& remote, const SocketInfo& socket) {
    return programForSocket(transport, local, remote, socket).name;
}

}  // namespace ferrow::platform
