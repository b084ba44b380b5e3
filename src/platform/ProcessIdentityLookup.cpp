#include "platform/ProcessIdentityLookup.h"

#include "platform/ProcessIdentity.h"
#include "platform/UniqueFd.h"

#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ferrow::platform {

namespace {

constexpr size_t recentOwnerCount = 16;

void copyAddress(__be32* out, const ProcessIdentityLookup::Endpoint& e) {
    std::memcpy(out, e.address.data(), e.isIPv6 ? 16 : 4);
}

std::optional<pid_t> parsePid(const char* name) {
    pid_t pid = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        pid = pid * 10 + (*p - '0');
    }
    return pid > 0 ? std::optional(pid) : std::nullopt;
}

}  // namespace

ProcessIdentityLookup::ProcessIdentityLookup(std::filesystem::path procRoot) : procRoot_(std::move(procRoot)) {}

std::optional<uint64_t> ProcessIdentityLookup::socketInode(Transport transport, const Endpoint& local,
                                                           const Endpoint& remote) {
    UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd.get() < 0) return std::nullopt;
    timeval timeout{1, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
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
        return std::nullopt;
    }
    alignas(nlmsghdr) char buffer[8192];
    ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, static_cast<unsigned>(n)); h = NLMSG_NEXT(h, n)) {
        if (h->nlmsg_type == NLMSG_ERROR || h->nlmsg_type == NLMSG_DONE) return std::nullopt;
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
        const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        if (diag->idiag_inode == 0) return std::nullopt;
        return diag->idiag_inode;
    }
    return std::nullopt;
}

bool ProcessIdentityLookup::processHoldsInode(pid_t pid, const std::string& link) const {
    const std::string dir = (procRoot_ / std::to_string(pid) / "fd").string();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    bool holds = false;
    char target[64];
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        ssize_t len = ::readlinkat(::dirfd(d), e->d_name, target, sizeof target);
        if (len > 0 && static_cast<size_t>(len) == link.size() && std::memcmp(target, link.data(), link.size()) == 0) {
            holds = true;
            break;
        }
    }
    ::closedir(d);
    return holds;
}

std::optional<pid_t> ProcessIdentityLookup::pidForSocketInode(uint64_t inode) {
    const std::string link = "socket:[" + std::to_string(inode) + "]";
    std::deque<pid_t> recent;
    {
        std::lock_guard lock(mutex_);
        recent = recentOwners_;
    }
    std::optional<pid_t> owner;
    for (pid_t pid : recent) {
        if (processHoldsInode(pid, link)) {
            owner = pid;
            break;
        }
    }
    if (!owner) {
        DIR* d = ::opendir(procRoot_.c_str());
        if (!d) return std::nullopt;
        while (dirent* e = ::readdir(d)) {
            auto pid = parsePid(e->d_name);
            if (!pid || std::find(recent.begin(), recent.end(), *pid) != recent.end()) continue;
            if (processHoldsInode(*pid, link)) {
                owner = pid;
                break;
            }
        }
        ::closedir(d);
    }
    if (owner) {
        std::lock_guard lock(mutex_);
        recentOwners_.erase(std::remove(recentOwners_.begin(), recentOwners_.end(), *owner), recentOwners_.end());
        recentOwners_.push_front(*owner);
        if (recentOwners_.size() > recentOwnerCount) recentOwners_.pop_back();
    }
    return owner;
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
    const auto key = std::pair(pid, *start);
    {
        std::lock_guard lock(mutex_);
        if (auto it = identities_.find(key); it != identities_.end()) return it->second;
    }
    auto program = ProcessIdentity::programPath(procRoot_, pid);
    if (!program) return {};
    std::string path = std::move(*program);
    // The pid may have been reused between the two reads.
    if (processStartTime(pid) != start) return {};
    std::lock_guard lock(mutex_);
    if (identities_.size() >= maxCachedProcesses) identities_.clear();
    identities_.emplace(key, path);
    return path;
}

std::string ProcessIdentityLookup::identityForSocket(Transport transport, const Endpoint& local,
                                                     const Endpoint& remote) {
    auto inode = socketInode(transport, local, remote);
    if (!inode) return {};
    auto pid = pidForSocketInode(*inode);
    if (!pid) return {};
    return identityForPid(*pid);
}

}  // namespace ferrow::platform
