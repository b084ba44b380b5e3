/*
 * Joins the kernel's list of TCP sockets with a walk through the process directory to keep running
 * byte totals per process. A sample takes the sockets first, finds the holder of each inode, and
 * adds to the holder's total what the socket's counters gained since the previous sample. Sockets
 * are remembered by cookie and processes by pid with start time, so a reused pid starts afresh.
 * That memory is changed without a lock, so samples must not overlap.
 */
#include "platform/TrafficSource.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "platform/ProcessIdentity.h"

namespace ferrow::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Closes the descriptor on every way out of a scope, including the throws in dump and the early
// continues in sample; a negative one is left alone.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// A file that cannot be opened gives an empty string, and a failing read ends the text early;
// neither throws, as a process may end while it is being read.
std::string readSmallFile(int dirFd, const char* name) {
    int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    FdCloser closer{fd};
    std::string text;
    char buffer[1024];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    return text;
}

// "socket:[12345]" -> 12345.
bool socketInode(const char* link, uint64_t& inode) {
    constexpr std::string_view prefix = "socket:[";
    std::string_view text(link);
    if (!text.starts_with(prefix) || !text.ends_with("]")) return false;
    inode = 0;
    for (char c : text.substr(prefix.size(), text.size() - prefix.size() - 1)) {
        if (c < '0' || c > '9') return false;
        inode = inode * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// Keeps a name from adding fields or lines to the text: "a,b" becomes "a_b".
std::string lineName(std::string name) {
    for (char& c : name) {
        if (c == ',' || c == '\n' || c == '\r') c = '_';
    }
    return name;
}

}  // namespace

TrafficSource::TrafficSource(std::chrono::milliseconds timeLimit, std::filesystem::path procRoot)
    : timeLimit_(timeLimit), procRoot_(std::move(procRoot)) {}

// Sends one dump request for the family and adds the answers to `out` until the kernel's end
// message. What was added before a throw stays there.
void TrafficSource::dump(int family, std::unordered_map<uint64_t, SocketCounters>& out) {
    int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "sock_diag socket");
    FdCloser closer{fd};
    // One deadline covers the whole dump: each receive gets only the time left, so a slow trickle
    // of answers cannot stretch it.
    const auto deadline = SteadyClock::now() + timeLimit_;
    auto setTimeout = [&] {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - SteadyClock::now()).count();
        // Zero must not reach setsockopt, where it means waiting without limit. 1500000
        // microseconds left become 1 second and 500000 microseconds.
        if (left <= 0) throw std::system_error(ETIMEDOUT, std::generic_category(), "sock_diag answer");
        timeval timeout{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    };

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = static_cast<uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    // All bits set asks for sockets in every TCP state.
    message.request.idiag_states = ~0u;
    // Extensions are requested by a bit one below the attribute's number; without it the answers
    // would carry no tcp_info.
    message.request.idiag_ext = 1 << (INET_DIAG_INFO - 1);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        throw std::system_error(errno, std::generic_category(), "sock_diag request");
    }

    // A datagram larger than the buffer would be cut off and its rest lost, so the buffer has room
    // for 64 KiB.
    std::vector<char> buffer(1 << 16);
    for (;;) {
        setTimeout();
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            // An interrupted receive is repeated with the time recomputed, so signals do not
            // prolong the wait.
            if (errno == EINTR) continue;
            // EAGAIN is how an expired receive timeout shows itself.
            throw std::system_error(errno == EAGAIN ? ETIMEDOUT : errno, std::generic_category(), "sock_diag answer");
        }
        int left = static_cast<int>(n);
        // One datagram can hold several messages, and the listing can span several datagrams; only
        // the end message or an error finishes it.
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE) return;
            if (header->nlmsg_type == NLMSG_ERROR) {
                auto* error = static_cast<nlmsgerr*>(NLMSG_DATA(header));
                // A kernel without this family (no IPv6) has nothing to list.
                if (error->error == -ENOENT || error->error == -EAFNOSUPPORT) return;
                throw std::system_error(-error->error, std::generic_category(), "sock_diag");
            }
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
            if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
            auto* diag = static_cast<inet_diag_msg*>(NLMSG_DATA(header));
            if (diag->idiag_inode == 0) continue;  // time-wait and orphaned sockets: no process
            SocketCounters counters;
            counters.inode = diag->idiag_inode;
            int attributesLength = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg)));
            for (auto* attribute = reinterpret_cast<rtattr*>(diag + 1); RTA_OK(attribute, attributesLength);
                 attribute = RTA_NEXT(attribute, attributesLength)) {
                if (attribute->rta_type != INET_DIAG_INFO) continue;
                tcp_info info{};
                // The running kernel's tcp_info may be shorter or longer than the one compiled
                // against, so only the common part is copied.
                size_t length = std::min(sizeof info, static_cast<size_t>(RTA_PAYLOAD(attribute)));
                std::memcpy(&info, RTA_DATA(attribute), length);
                // The received count lies after the acknowledged one, so this single check covers
                // both. With a shorter structure both counters stay zero.
                if (length >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
                    counters.received = info.tcpi_bytes_received;
                    counters.acked = info.tcpi_bytes_acked;
                }
            }
            // The cookie comes as two 32-bit halves, low one first: 5 and 1 give 4294967301.
            uint64_t cookie = (static_cast<uint64_t>(diag->id.idiag_cookie[1]) << 32) | diag->id.idiag_cookie[0];
            out[cookie] = counters;
        }
    }
}

std::unordered_map<uint64_t, TrafficSource::SocketCounters> TrafficSource::readSockets() {
    std::unordered_map<uint64_t, SocketCounters> sockets;
    dump(AF_INET, sockets);
    dump(AF_INET6, sockets);
    return sockets;
}

TrafficSource::Sample TrafficSource::sample() {
    // Both this listing and the opening of the process directory can throw, and both come before
    // the remembered totals are touched, so a failed sample leaves them as they were. A socket
    // opened after the listing is passed over below until the next sample.
    auto sockets = readSockets();
    std::unordered_map<uint64_t, uint64_t> cookieByInode;
    for (const auto& [cookie, counters] : sockets) cookieByInode[counters.inode] = cookie;

    // Every live process, and the holder of each TCP socket.
    std::map<ProcessKey, std::string> live;
    std::unordered_map<uint64_t, ProcessKey> holder;  // by inode
    DIR* proc = ::opendir(procRoot_.c_str());
    if (!proc) throw std::system_error(errno, std::generic_category(), "open " + procRoot_.string());
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Skips names that are not wholly a positive number, such as "self".
        if (pid <= 0 || *end != '\0') continue;
        // The stat file and the fd directory are both opened through this descriptor, so they
        // belong to the same process even if the pid is reused meanwhile.
        int processFd = ::openat(::dirfd(proc), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (processFd < 0) continue;
        FdCloser processCloser{processFd};
        auto stat = ProcessIdentity::parseStat(readSmallFile(processFd, "stat"));
        if (!stat) continue;
        ProcessKey key{static_cast<pid_t>(pid), stat->second};
        // Recorded before the fd directory is tried: a process whose descriptors cannot be listed
        // still counts as alive and keeps its totals.
        live[key] = stat->first;
        int fdDirFd = ::openat(processFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDirFd < 0) continue;
        // On success the directory stream owns the descriptor and closedir closes it; only on
        // failure must it be closed here.
        DIR* fds = ::fdopendir(fdDirFd);
        if (!fds) {
            ::close(fdDirFd);
            continue;
        }
        while (dirent* fdEntry = ::readdir(fds)) {
            if (fdEntry->d_name[0] == '.') continue;
            // readlinkat does not terminate the text, so one byte is kept back for that. A socket
            // link, even with a 20-digit inode, takes 29 characters.
            char link[64];
            ssize_t n = ::readlinkat(::dirfd(fds), fdEntry->d_name, link, sizeof link - 1);
            if (n <= 0) continue;
            link[n] = '\0';
            uint64_t inode = 0;
            if (!socketInode(link, inode) || !cookieByInode.count(inode)) continue;
            auto [found, inserted] = holder.emplace(inode, key);
            // Of holders started at 100 and 250 the first wins, whatever order the directory lists
            // them in; equal start times go to the lower pid.
            if (!inserted && std::tie(key.startTime, key.pid) < std::tie(found->second.startTime, found->second.pid)) {
                found->second = key;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);

    // Forget processes that have ended, then add each socket's progress.
    for (auto it = processes_.begin(); it != processes_.end();) {
        auto alive = live.find(it->first);
        if (alive == live.end()) {
            it = processes_.erase(it);
        } else {
            // The name is refreshed because a process can change it while it runs, for example
            // through exec.
            it->second.name = alive->second;
            ++it;
        }
    }
    std::unordered_map<uint64_t, SocketState> next;
    for (const auto& [cookie, counters] : sockets) {
        auto owner = holder.find(counters.inode);
        if (owner == holder.end()) continue;
        uint64_t receivedBefore = 0;
        uint64_t ackedBefore = 0;
        auto previous = sockets_.find(cookie);
        if (previous != sockets_.end()) {
            // A counter that went from 500 to 800 adds 300. One that reads lower than before adds
            // nothing, where a plain unsigned subtraction would wrap to a huge number. A socket
            // without an earlier entry adds its full count.
            receivedBefore = std::min(previous->second.received, counters.received);
            ackedBefore = std::min(previous->second.acked, counters.acked);
        }
        ProcessTotals& totals = processes_[owner->second];
        // Each holder was entered in `live` during the walk, so this finds a name and does not
        // create an empty one.
        totals.name = live[owner->second];
        totals.received += counters.received - receivedBefore;
        totals.sent += counters.acked - ackedBefore;
        next[cookie] = {owner->second, counters.received, counters.acked};
    }
    // Closed sockets drop out here, while the bytes they added stay in their process's totals.
    sockets_ = std::move(next);

    Sample result;
    result.text = std::string(header) + "\n";
    // A process keeps its line while it lives, even when nothing moved: "a,b" with pid 812, 300
    // bytes in and 40 out gives "a_b.812,300,40".
    for (const auto& [key, totals] : processes_) {
        result.text += lineName(totals.name) + "." + std::to_string(key.pid) + "," + std::to_string(totals.received) +
                       "," + std::to_string(totals.sent) + "\n";
        result.startTimes[key.pid] = key.startTime;
    }
    return result;
}

}  // namespace ferrow::platform
