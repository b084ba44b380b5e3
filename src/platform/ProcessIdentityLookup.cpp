#include "platform/ProcessIdentityLookup.h"

#include "platform/ProcessIdentity.h"
#include "platform/UniqueFd.h"

#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <fstream>
#include <sstream>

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

std::optional<uint64_t> ProcessIdentityLookup::readDescriptor(pid_t pid, int fd) {
    ++statistics_.descriptorsRead;
    char path[512];
    const int length = std::snprintf(path, sizeof path, "%s/%d/fd/%d", procPrefix_.c_str(), pid, fd);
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

void ProcessIdentityLookup::remember(pid_t pid, Process& process, int fd, uint64_t value) {
    const bool socket = value != freeDescriptor && value != notSocket;
    if (static_cast<size_t>(fd) >= maxRememberedDescriptors) {
        if (socket) sockets_[value] = {pid, fd};
        return;
    }
    auto& descriptors = process.descriptors;
    if (static_cast<size_t>(fd) >= descriptors.size()) {
        if (value == freeDescriptor) return;
        descriptors.resize(static_cast<size_t>(fd) + 1, freeDescriptor);
    }
    const uint64_t old = descriptors[static_cast<size_t>(fd)];
    if (old != freeDescriptor && old != notSocket && old != value) {
        auto it = sockets_.find(old);
        if (it != sockets_.end() && it->second == std::pair(pid, fd)) sockets_.erase(it);
    }
    descriptors[static_cast<size_t>(fd)] = value;
    if (socket) sockets_[value] = {pid, fd};
}

bool ProcessIdentityLookup::probe(pid_t pid, Process& process, uint64_t inode) {
    if (!process.readWhole) return readWhole(pid, process, inode);
    // None at all when read (a kernel thread, or gone): only a whole read looks again.
    if (process.descriptors.empty()) return false;
    size_t probes = 0;
    size_t freeInARow = 0;
    bool found = false;
    // Reads one descriptor; false once the socket is found or this run of reading is over.
    auto readOn = [&](size_t fd) {
        if (probes >= maxProbesPerProcess || freeInARow >= freeDescriptorsInARow) return false;
        ++probes;
        auto value = readDescriptor(pid, static_cast<int>(fd));
        if (!value) {
            ++freeInARow;
            return true;
        }
        freeInARow = 0;
        remember(pid, process, static_cast<int>(fd), *value);
        found = *value == inode;
        return !found;
    };
    // A new descriptor takes the lowest free number: the free ones first, lowest first...
    for (size_t fd = 0; fd < process.descriptors.size(); ++fd) {
        if (process.descriptors[fd] == freeDescriptor && !readOn(fd)) break;
    }
    if (found) return true;
    // ...then those past the highest.
    freeInARow = 0;
    for (size_t fd = process.descriptors.size(); readOn(fd); ++fd) {
    }
    return found;
}

bool ProcessIdentityLookup::readWhole(pid_t pid, Process& process, uint64_t inode) {
    ++statistics_.processesReadWhole;
    forgetProcess(pid, process);
    process.readWhole = true;
    const std::string dir = procPrefix_ + "/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;  // gone: dropped at the next listing
    // Reading this process's own descriptors, the directory's is one of them, for now.
    const int listing = pid == ::getpid() ? ::dirfd(d) : -1;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        auto fd = parseNumber(e->d_name);
        if (!fd || *fd == listing) continue;
        auto value = readDescriptor(pid, *fd);
        if (!value) continue;
        remember(pid, process, *fd, *value);
        found = found || *value == inode;
    }
    ::closedir(d);
    return found;
}

void ProcessIdentityLookup::forgetProcess(pid_t pid, Process& process) {
    for (size_t fd = 0; fd < process.descriptors.size(); ++fd) {
        const uint64_t value = process.descriptors[fd];
        if (value == freeDescriptor || value == notSocket) continue;
        auto it = sockets_.find(value);
        if (it != sockets_.end() && it->second.first == pid) sockets_.erase(it);
    }
    process.descriptors.clear();
    process.descriptors.shrink_to_fit();
}

void ProcessIdentityLookup::refreshProcesses() {
    DIR* d = ::opendir(procPrefix_.c_str());
    if (!d) return;
    std::unordered_map<pid_t, Process> listed;
    while (dirent* e = ::readdir(d)) {
        auto pid = parsePid(e->d_name);
        if (!pid || *pid == skipPid_) continue;
        if (auto it = processes_.find(*pid); it != processes_.end()) {
            listed.emplace(*pid, std::move(it->second));
            processes_.erase(it);
            continue;
        }
        // The owner of /proc/<pid> is the process's uid (root for one that is not dumpable).
        struct stat info {};
        if (::stat((procPrefix_ + "/" + e->d_name).c_str(), &info) != 0) continue;
        Process process;
        process.uid = info.st_uid;
        listed.emplace(*pid, std::move(process));
    }
    ::closedir(d);
    for (auto& [pid, gone] : processes_) forgetProcess(pid, gone);
    processes_.swap(listed);
    listed_ = true;
}

std::vector<pid_t> ProcessIdentityLookup::candidates(uint32_t uid, bool sameUid) const {
    std::vector<std::pair<uint64_t, pid_t>> ordered;
    for (const auto& [pid, process] : processes_) {
        if ((process.uid == uid) == sameUid) ordered.emplace_back(process.lastOwned, pid);
    }
    // The latest owners first.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<pid_t> pids;
    pids.reserve(ordered.size());
    for (const auto& entry : ordered) pids.push_back(entry.second);
    return pids;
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
        const auto [pid, fd] = it->second;
        sockets_.erase(it);
        auto process = processes_.find(pid);
        if (process == processes_.end()) continue;
        auto& descriptors = process->second.descriptors;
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
        processes_.clear();
        sockets_.clear();
        listed_ = false;
    }
    applyForgotten();
    ++statistics_.lookups;
    const uint64_t search = ++searches_;
    const uint64_t inode = socket.inode;
    auto owner = [&](pid_t pid) {
        processes_[pid].lastOwned = search;
        return std::optional(pid);
    };
    auto gone = [&] { return stillThere && !stillThere(); };

    // Where a search saw it.
    if (auto it = sockets_.find(inode); it != sockets_.end()) {
        const auto [pid, fd] = it->second;
        auto value = readDescriptor(pid, fd);
        if (value == inode) return owner(pid);
        sockets_.erase(it);
        if (auto process = processes_.find(pid); process != processes_.end()) {
            remember(pid, process->second, fd, value.value_or(freeDescriptor));
        }
    }
    if (!listed_) refreshProcesses();
    // Where a new socket can be in the processes of its uid; processes never
    // read before are read whole.
    for (pid_t pid : candidates(socket.uid, true)) {
        if (probe(pid, processes_[pid], inode)) return owner(pid);
    }
    // Processes started since the last listing.
    std::vector<pid_t> known;
    known.reserve(processes_.size());
    for (const auto& entry : processes_) known.push_back(entry.first);
    std::sort(known.begin(), known.end());
    refreshProcesses();
    for (bool sameUid : {true, false}) {
        for (pid_t pid : candidates(socket.uid, sameUid)) {
            if (std::binary_search(known.begin(), known.end(), pid)) continue;
            if (readWhole(pid, processes_[pid], inode)) return owner(pid);
        }
    }
    if (gone()) return std::nullopt;
    // The processes of its uid whole, where a descriptor freed unseen may have been taken.
    for (pid_t pid : candidates(socket.uid, true)) {
        if (readWhole(pid, processes_[pid], inode)) return owner(pid);
    }
    // A socket passed on to, or kept across a change to, another uid.
    for (pid_t pid : candidates(socket.uid, false)) {
        if (probe(pid, processes_[pid], inode)) return owner(pid);
    }
    if (gone()) return std::nullopt;
    for (pid_t pid : candidates(socket.uid, false)) {
        if (readWhole(pid, processes_[pid], inode)) return owner(pid);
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
    std::ifstream in(procRoot_ / std::to_string(pid) / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses: fields follow the last ')'.
    size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // Field 3 (state) is the first after the name; the start time is field 22.
    for (int i = 3; i <= 22; ++i) {
        if (!(fields >> field)) return std::nullopt;
    }
    try {
        return std::stoull(field);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string ProcessIdentityLookup::identityForPid(pid_t pid) {
    auto start = processStartTime(pid);
    if (!start) return {};
    // A process keeps its pid and its start time when it runs another
    // program: what it runs now is checked against what was remembered.
    std::error_code error;
    const std::string link = std::filesystem::read_symlink(procRoot_ / std::to_string(pid) / "exe", error).string();
    if (error || link.empty()) return {};
    const auto key = std::pair(pid, *start);
    {
        std::lock_guard lock(mutex_);
        if (auto it = identities_.find(key); it != identities_.end() && it->second.first == link) {
            return it->second.second;
        }
    }
    auto program = ProcessIdentity::programPath(procRoot_, pid);
    if (!program) return {};
    std::string path = std::move(*program);
    // The pid may have been reused between the two reads.
    if (processStartTime(pid) != start) return {};
    // A program named otherwise than its executable (one the loader runs) is
    // not remembered: the loader stays the executable whatever it runs next.
    constexpr std::string_view deleted = " (deleted)";
    const std::string_view executable =
        link.ends_with(deleted) ? std::string_view(link).substr(0, link.size() - deleted.size()) : std::string_view(link);
    if (path != executable) return path;
    std::lock_guard lock(mutex_);
    if (identities_.size() >= maxCachedProcesses) identities_.clear();
    identities_.insert_or_assign(key, std::pair(link, path));
    return path;
}

std::string ProcessIdentityLookup::identityForSocket(Transport transport, const Endpoint& local,
                                                     const Endpoint& remote) {
    auto socket = socketInfo(transport, local, remote);
    if (!socket || socket->closed()) return {};
    return identityForSocket(transport, local, remote, *socket);
}

std::string ProcessIdentityLookup::identityForSocket(Transport transport, const Endpoint& local,
                                                     const Endpoint& remote, const SocketInfo& socket) {
    if (socket.closed()) return {};
    auto pid = pidForSocket(socket, [&] {
        auto now = socketInfo(transport, local, remote);
        return now && now->inode == socket.inode;
    });
    if (!pid) return {};
    return identityForPid(*pid);
}

}  // namespace ferrow::platform
