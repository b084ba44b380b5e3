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

constexpr size_t maxForgotten = 1 << 16;
constexpr size_t maxRememberedSockets = 1 << 20;

void copyAddress(__be32* out, const ProcessIdentityLookup::Endpoint& e) {
    std::memcpy(out, e.address.data(), e.isIPv6 ? 16 : 4);
}

// A process id or descriptor number of /proc: decimal digits only.
std::optional<int> parseNumber(const char* name) {
    int value = 0;
    const char* last = name + std::strlen(name);
    auto [end, ec] = std::from_chars(name, last, value);
    if (ec != std::errc() || end != last || name == last || value < 0) return std::nullopt;
    return value;
}

std::optional<pid_t> parsePid(const char* name) {
    auto pid = parseNumber(name);
    return pid && *pid > 0 ? std::optional<pid_t>(*pid) : std::nullopt;
}

}  // namespace

ProcessIdentityLookup::ProcessIdentityLookup(std::filesystem::path procRoot, std::optional<pid_t> skipPid)
    : procRoot_(std::move(procRoot)), procPrefix_(procRoot_.string()), skipPid_(skipPid) {}

std::optional<ProcessIdentityLookup::SocketInfo> ProcessIdentityLookup::socketInfo(Transport transport,
                                                                                 const Endpoint& local,
                                                                                 const Endpoint& remote,
                                                                                 bool* answered) {
    if (answered) *answered = false;
    // One socket a thread, kept: a look-up is a request and its answer.
    // Answers are told apart by their sequence number, so one that came too
    // late for the look-up before is skipped.
    thread_local UniqueFd fd;
    thread_local uint32_t sequence = 0;
    thread_local pid_t owner = 0;
    if (fd.get() >= 0 && owner != ::getpid()) fd = UniqueFd();  // a forked child's own
    if (fd.get() < 0) {
        owner = ::getpid();
        fd = UniqueFd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
        if (fd.get() < 0) return std::nullopt;
        timeval timeout{1, 0};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = ++sequence;
    auto& r = message.request;
    r.sdiag_family = local.isIPv6 ? AF_INET6 : AF_INET;
    r.sdiag_protocol = transport == Transport::tcp ? IPPROTO_TCP : IPPROTO_UDP;
    r.idiag_states = ~0u;
    r.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    // TCP takes the socket's own address as the source; UDP takes them the
    // other way round (the kernel looks it up as for an arriving datagram).
    const Endpoint& src = transport == Transport::tcp ? local : remote;
    const Endpoint& dst = transport == Transport::tcp ? remote : local;
    r.id.idiag_sport = htons(src.port);
    r.id.idiag_dport = htons(dst.port);
    copyAddress(r.id.idiag_src, src);
    copyAddress(r.id.idiag_dst, dst);

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        fd = UniqueFd();  // a fresh one next time
        return std::nullopt;
    }
    alignas(nlmsghdr) char buffer[8192];
    ssize_t n = 0;
    while (true) {
        n = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fd = UniqueFd();
            return std::nullopt;
        }
        const auto* first = reinterpret_cast<const nlmsghdr*>(buffer);
        if (NLMSG_OK(first, static_cast<unsigned>(n)) && first->nlmsg_seq == message.header.nlmsg_seq) break;
    }
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, static_cast<unsigned>(n)); h = NLMSG_NEXT(h, n)) {
        if (h->nlmsg_type == NLMSG_ERROR) {
            // No such socket: an answer; any other error is not.
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
            if (answered && h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) *answered = error->error == -ENOENT;
            return std::nullopt;
        }
        if (h->nlmsg_type == NLMSG_DONE) return std::nullopt;
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
        if (answered) *answered = true;
        const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        // Inode 0: a socket its process closed, still ending (FIN_WAIT, CLOSING...).
        return SocketInfo{diag->idiag_inode, diag->idiag_uid};
    }
    return std::nullopt;
}

std::optional<uint64_t> ProcessIdentityLookup::readDescriptor(const Table& table, int fd) {
    ++statistics_.descriptorsRead;
    char path[512];
    const int length = std::snprintf(path, sizeof path, "%s%d", table.directory.c_str(), fd);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return std::nullopt;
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
    if (ec != std::errc() || end != last || inode == freeDescriptor || inode == notSocket) return notSocket;
    return inode;
}

void ProcessIdentityLookup::remember(pid_t id, Table& table, int fd, uint64_t value) {
    const bool socket = value != freeDescriptor && value != notSocket;
    if (static_cast<size_t>(fd) >= maxRememberedDescriptors) {
        if (socket) sockets_[value] = {id, fd};
        return;
    }
    auto& descriptors = table.descriptors;
    if (static_cast<size_t>(fd) >= descriptors.size()) {
        if (value == freeDescriptor) return;
        descriptors.resize(static_cast<size_t>(fd) + 1, freeDescriptor);
    }
    const uint64_t old = descriptors[static_cast<size_t>(fd)];
    if (old != freeDescriptor && old != notSocket && old != value) {
        auto it = sockets_.find(old);
        if (it != sockets_.end() && it->second == std::pair(id, fd)) sockets_.erase(it);
    }
    descriptors[static_cast<size_t>(fd)] = value;
    if (socket) sockets_[value] = {id, fd};
}

bool ProcessIdentityLookup::probe(pid_t id, Table& table, uint64_t inode) {
    if (!table.readWhole) return readWhole(id, table, inode);
    // None at all when read (a kernel thread, a first thread that has ended,
    // or gone): only a whole read looks again.
    if (table.descriptors.empty()) return false;
    size_t probes = 0;
    size_t freeInARow = 0;
    bool found = false;
    // Reads one descriptor; false once the socket is found or this run of reading is over.
    auto readOn = [&](size_t fd) {
        if (probes >= maxProbesPerProcess || freeInARow >= freeDescriptorsInARow) return false;
        ++probes;
        auto value = readDescriptor(table, static_cast<int>(fd));
        if (!value) {
            ++freeInARow;
            return true;
        }
        freeInARow = 0;
        remember(id, table, static_cast<int>(fd), *value);
        found = *value == inode;
        return !found;
    };
    // A new descriptor takes the lowest free number: the free ones first, lowest first...
    for (size_t fd = 0; fd < table.descriptors.size(); ++fd) {
        if (table.descriptors[fd] == freeDescriptor && !readOn(fd)) break;
    }
    if (found) return true;
    // ...then those past the highest.
    freeInARow = 0;
    for (size_t fd = table.descriptors.size(); readOn(fd); ++fd) {
    }
    return found;
}

bool ProcessIdentityLookup::readWhole(pid_t id, Table& table, uint64_t inode) {
    ++statistics_.processesReadWhole;
    forgetTable(id, table);
    table.readWhole = true;
    bool found = false;
    if (DIR* d = ::opendir(table.directory.c_str())) {
        // Reading this process's own descriptors, the directory's is one of them, for now.
        const int listing = table.pid == ::getpid() ? ::dirfd(d) : -1;
        while (dirent* e = ::readdir(d)) {
            auto fd = parseNumber(e->d_name);
            if (!fd || *fd == listing) continue;
            auto value = readDescriptor(table, *fd);
            if (!value) continue;
            remember(id, table, *fd, *value);
            found = found || *value == inode;
        }
        ::closedir(d);
    }
    // A process's whole: its threads' tables too.
    if (id == table.pid && readThreadTables(id, inode)) found = true;
    return found;
}

ProcessIdentityLookup::Table ProcessIdentityLookup::newTable(pid_t pid, pid_t tid) const {
    Table table;
    table.pid = pid;
    const std::string directory =
        procPrefix_ + "/" + std::to_string(pid) + (tid == pid ? std::string() : "/task/" + std::to_string(tid));
    table.directory = directory + "/fd/";
    // The owner of the directory is the uid (root for one that is not dumpable).
    struct stat info {};
    if (::stat(directory.c_str(), &info) == 0) table.uid = info.st_uid;
    return table;
}

bool ProcessIdentityLookup::readThreadTables(pid_t pid, uint64_t inode) {
    std::vector<pid_t> own;
    const std::string tasks = procPrefix_ + "/" + std::to_string(pid) + "/task";
    // Its directory has a link for each thread beside "." and "..": one thread shares its table with no other.
    struct stat info {};
    if (::stat(tasks.c_str(), &info) == 0 && info.st_nlink > 3) {
        if (DIR* d = ::opendir(tasks.c_str())) {
            // kcmp is refused for a process with capabilities beyond this
            // one's (no account's program can have them): its threads are
            // taken to share its table, unless its first thread has ended.
            std::optional<bool> firstThreadEnded;
            auto ended = [&] {
                if (!firstThreadEnded) {
                    char byte = 0;
                    const std::string exe = procPrefix_ + "/" + std::to_string(pid) + "/exe";
                    firstThreadEnded = ::readlink(exe.c_str(), &byte, 1) < 0 && errno == ENOENT;
                }
                return *firstThreadEnded;
            };
            while (dirent* e = ::readdir(d)) {
                auto tid = parsePid(e->d_name);
                if (!tid || *tid == pid) continue;
                // The process's table (kcmp 0), or one of those found: nothing new. A
                // first thread that has ended has none, so its threads' all count.
                const long process = ::syscall(SYS_kcmp, pid, *tid, KCMP_FILES, 0, 0);
                if (process == 0 || (process < 0 && !ended())) continue;
                if (std::any_of(own.begin(), own.end(), [&](pid_t other) {
                        return ::syscall(SYS_kcmp, other, *tid, KCMP_FILES, 0, 0) == 0;
                    })) {
                    continue;
                }
                own.push_back(*tid);
            }
            ::closedir(d);
        }
    }
    auto leader = tables_.find(pid);
    if (leader == tables_.end()) return false;
    // Tables of threads that have ended, or share the process's again, are dropped.
    for (pid_t tid : leader->second.threadTables) {
        if (std::find(own.begin(), own.end(), tid) != own.end()) continue;
        if (auto it = tables_.find(tid); it != tables_.end() && it->first != it->second.pid && it->second.pid == pid) {
            forgetTable(tid, it->second);
            tables_.erase(it);
        }
    }
    leader->second.threadTables = own;
    bool found = false;
    for (pid_t tid : own) {
        auto it = tables_.find(tid);
        if (it == tables_.end() || it->second.pid != pid) {
            if (it != tables_.end()) {
                forgetTable(tid, it->second);
                tables_.erase(it);
            }
            it = tables_.emplace(tid, newTable(pid, tid)).first;
        }
        ++statistics_.threadTablesRead;
        if (readWhole(tid, it->second, inode)) found = true;
    }
    return found;
}

void ProcessIdentityLookup::forgetTable(pid_t id, Table& table) {
    for (size_t fd = 0; fd < table.descriptors.size(); ++fd) {
        const uint64_t value = table.descriptors[fd];
        if (value == freeDescriptor || value == notSocket) continue;
        auto it = sockets_.find(value);
        if (it != sockets_.end() && it->second.first == id) sockets_.erase(it);
    }
    table.descriptors.clear();
    table.descriptors.shrink_to_fit();
}

void ProcessIdentityLookup::refreshProcesses() {
    DIR* d = ::opendir(procPrefix_.c_str());
    if (!d) return;
    std::unordered_map<pid_t, Table> listed;
    while (dirent* e = ::readdir(d)) {
        auto pid = parsePid(e->d_name);
        if (!pid || *pid == skipPid_) continue;
        auto it = tables_.find(*pid);
        if (it == tables_.end() || it->second.pid != *pid) {
            // A thread's table whose tid a new process took is dropped below.
            listed.emplace(*pid, newTable(*pid, *pid));
            continue;
        }
        // The tables of its threads that still run go along.
        for (pid_t tid : it->second.threadTables) {
            auto thread = tables_.find(tid);
            if (thread == tables_.end() || thread->second.pid != *pid) continue;
            struct stat info {};
            const std::string task = procPrefix_ + "/" + e->d_name + "/task/" + std::to_string(tid);
            if (::stat(task.c_str(), &info) != 0) continue;
            listed.emplace(tid, std::move(thread->second));
            tables_.erase(thread);
        }
        listed.emplace(*pid, std::move(it->second));
        tables_.erase(it);
    }
    ::closedir(d);
    for (auto& [id, gone] : tables_) forgetTable(id, gone);
    tables_.swap(listed);
    listed_ = true;
}

std::vector<pid_t> ProcessIdentityLookup::candidates(uint32_t uid, bool sameUid, bool threads) const {
    std::vector<std::pair<uint64_t, pid_t>> ordered;
    for (const auto& [id, table] : tables_) {
        if (!threads && id != table.pid) continue;
        if ((table.uid == uid) == sameUid) ordered.emplace_back(table.lastOwned, id);
    }
    // The latest owners first.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<pid_t> ids;
    ids.reserve(ordered.size());
    for (const auto& entry : ordered) ids.push_back(entry.second);
    return ids;
}

void ProcessIdentityLookup::applyForgotten() {
    std::vector<uint64_t> inodes;
    {
        std::lock_guard lock(forgottenMutex_);
        inodes.swap(forgotten_);
    }
    for (uint64_t inode : inodes) {
        auto it = sockets_.find(inode);
        if (it == sockets_.end()) continue;
        const auto [id, fd] = it->second;
        sockets_.erase(it);
        auto table = tables_.find(id);
        if (table == tables_.end()) continue;
        auto& descriptors = table->second.descriptors;
        if (static_cast<size_t>(fd) < descriptors.size() && descriptors[static_cast<size_t>(fd)] == inode) {
            descriptors[static_cast<size_t>(fd)] = freeDescriptor;
        }
    }
}

void ProcessIdentityLookup::forgetSocket(uint64_t inode) {
    std::lock_guard lock(forgottenMutex_);
    if (forgotten_.size() < maxForgotten) forgotten_.push_back(inode);
}

std::optional<pid_t> ProcessIdentityLookup::search(const SocketInfo& socket, const std::function<bool()>& stillThere) {
    if (sockets_.size() > maxRememberedSockets) {
        // Far more sockets than a machine keeps for long: start afresh.
        tables_.clear();
        sockets_.clear();
        listed_ = false;
    }
    applyForgotten();
    ++statistics_.lookups;
    const uint64_t search = ++searches_;
    const uint64_t inode = socket.inode;
    // Read whole, a table may be dropped (a thread's that ended): looked up again.
    auto read = [&](pid_t id, bool whole) {
        auto it = tables_.find(id);
        if (it == tables_.end()) return std::optional<pid_t>();
        if (!(whole ? readWhole(id, it->second, inode) : probe(id, it->second, inode))) return std::optional<pid_t>();
        // The owner: the table that held it, or one of its process's threads'.
        auto owner = sockets_.find(inode);
        if (owner == sockets_.end()) return std::optional<pid_t>();
        auto table = tables_.find(owner->second.first);
        if (table == tables_.end()) return std::optional<pid_t>();
        table->second.lastOwned = search;
        return std::optional(table->second.pid);
    };
    auto gone = [&] { return stillThere && !stillThere(); };

    // Where a search saw it.
    if (auto it = sockets_.find(inode); it != sockets_.end()) {
        const auto [id, fd] = it->second;
        auto table = tables_.find(id);
        auto value = table == tables_.end() ? std::nullopt : readDescriptor(table->second, fd);
        if (value == inode) {
            table->second.lastOwned = search;
            return table->second.pid;
        }
        sockets_.erase(it);
        if (table != tables_.end()) remember(id, table->second, fd, value.value_or(freeDescriptor));
    }
    if (!listed_) refreshProcesses();
    // Where a new socket can be in the tables of its uid; tables never read
    // before are read whole.
    for (pid_t id : candidates(socket.uid, true, true)) {
        if (auto pid = read(id, false)) return pid;
    }
    // Processes started since the last listing.
    std::vector<pid_t> known;
    known.reserve(tables_.size());
    for (const auto& entry : tables_) known.push_back(entry.first);
    std::sort(known.begin(), known.end());
    refreshProcesses();
    for (bool sameUid : {true, false}) {
        for (pid_t id : candidates(socket.uid, sameUid, false)) {
            if (std::binary_search(known.begin(), known.end(), id)) continue;
            if (auto pid = read(id, true)) return pid;
        }
    }
    if (gone()) return std::nullopt;
    // The processes of its uid whole (their threads' tables with them),
    // where a descriptor freed unseen may have been taken.
    for (pid_t id : candidates(socket.uid, true, false)) {
        if (auto pid = read(id, true)) return pid;
    }
    // A socket passed on to, or kept across a change to, another uid.
    for (pid_t id : candidates(socket.uid, false, true)) {
        if (auto pid = read(id, false)) return pid;
    }
    if (gone()) return std::nullopt;
    for (pid_t id : candidates(socket.uid, false, false)) {
        if (auto pid = read(id, true)) return pid;
    }
    return std::nullopt;
}

std::optional<pid_t> ProcessIdentityLookup::pidForSocket(const SocketInfo& socket,
                                                          const std::function<bool()>& stillThere) {
    std::lock_guard lock(mutex_);
    return search(socket, stillThere);
}

ProcessIdentityLookup::Statistics ProcessIdentityLookup::statistics() const {
    std::lock_guard lock(mutex_);
    return statistics_;
}

std::optional<uint64_t> ProcessIdentityLookup::processStartTime(pid_t pid) const {
    // Read on every look-up: straight into a buffer (the file is well under a page).
    char path[512];
    const int length = std::snprintf(path, sizeof path, "%s/%d/stat", procPrefix_.c_str(), pid);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return std::nullopt;
    UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    char buffer[2048];
    size_t size = 0;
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
    if (ec != std::errc() || end != field.data() + field.size() || field.empty()) return std::nullopt;
    return start;
}

ProgramIdentity ProcessIdentityLookup::programForPid(pid_t pid) {
    auto start = processStartTime(pid);
    if (!start) return {};
    // A process keeps its pid and its start time when it runs another
    // program, and a path may name another file where it runs than here:
    // what it runs now (its executable's link and that link's file) is
    // checked against what was remembered.
    char path[512];
    std::snprintf(path, sizeof path, "%s/%d/exe", procPrefix_.c_str(), pid);
    char target[4096];
    ssize_t n = ::readlink(path, target, sizeof target);
    if (n < 0) {
        // Its first thread has ended: another's shows it.
        const auto live = ProcessIdentity::liveDirectory(procRoot_, pid);
        if (!live) return {};
        std::snprintf(path, sizeof path, "%s/exe", live->c_str());
        n = ::readlink(path, target, sizeof target);
    }
    struct stat exe {};
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target || ::stat(path, &exe) != 0) return {};
    const std::string_view link(target, static_cast<size_t>(n));
    const auto key = std::pair(pid, *start);
    {
        std::lock_guard lock(mutex_);
        if (auto it = identities_.find(key); it != identities_.end() && it->second.link == link &&
                                              it->second.device == exe.st_dev && it->second.inode == exe.st_ino) {
            return it->second.identity;
        }
    }
    auto program = ProcessIdentity::program(procRoot_, pid);
    if (!program) return {};
    // The pid may have been reused between the reads.
    if (processStartTime(pid) != start) return {};
    // A program that may run another (the loader, a static program) is not
    // remembered: what it is named by follows what is mapped into it. One
    // that no path here names is (with no identity): finding that out costs
    // more than naming one. What a program maps once named (its own modules,
    // a tracer's code) is not seen.
    ProgramIdentity identity = program->identity();
    if (!program->stable) return identity;
    std::lock_guard lock(mutex_);
    if (identities_.size() >= maxCachedProcesses) identities_.clear();
    identities_.insert_or_assign(key, Remembered{program->link, program->device, program->inode, identity});
    return identity;
}

std::string ProcessIdentityLookup::identityForPid(pid_t pid) { return programForPid(pid).name; }

ProgramIdentity ProcessIdentityLookup::programForSocket(Transport transport, const Endpoint& local,
                                                        const Endpoint& remote) {
    auto socket = socketInfo(transport, local, remote);
    if (!socket || socket->closed()) return {};
    return programForSocket(transport, local, remote, *socket);
}

ProgramIdentity ProcessIdentityLookup::programForSocket(Transport transport, const Endpoint& local,
                                                        const Endpoint& remote, const SocketInfo& socket) {
    if (socket.closed()) return {};
    auto pid = pidForSocket(socket, [&] {
        auto now = socketInfo(transport, local, remote);
        return now && now->inode == socket.inode;
    });
    if (!pid) return {};
    return programForPid(*pid);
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
