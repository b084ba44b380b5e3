#include "platform/RpcPeerCheck.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/ForeignCode.h"

namespace ferrow::platform {

RpcPeerCheck::RpcPeerCheck(std::optional<gid_t> group, std::vector<std::filesystem::path> allowedExecutables)
    : group_(group), allowedExecutables_(std::move(allowedExecutables)) {}

const std::vector<std::string_view>& RpcPeerCheck::codeLoadingVariables() {
    return ForeignCode::codeLoadingVariables();
}

std::optional<std::string_view> RpcPeerCheck::codeLoadingVariableIn(std::string_view environment) {
    return ForeignCode::codeLoadingVariableIn(environment);
}

namespace {

bool peerInGroup(int fd, gid_t primary, gid_t group) {
    if (primary == group) return true;
    // Supplementary groups as they were when the peer connected.
    std::vector<gid_t> groups(64);
    for (int attempt = 0; attempt < 4; ++attempt) {
        socklen_t length = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
            groups.resize(length / sizeof(gid_t));
            return std::find(groups.begin(), groups.end(), group) != groups.end();
        }
        if (errno != ERANGE) return false;
        groups.resize(length / sizeof(gid_t) + 1);
    }
    return false;
}

// Why the process may run code that is not its executable's nor root's
// (ForeignCode): its mapped files are judged with their folders, as a module
// it loads later by name comes from a folder. A peer in a user namespace of
// its own passes (an account's subordinate uids are told apart by the PIN
// lock), though there it may have made the allowed executable its own.
std::optional<std::string> foreignCodeReason(pid_t pid, const struct stat& executable) {
    ForeignCode::Options options;
    options.userNamespace = false;
    options.folders = true;
    return ForeignCode::inspect("/proc/" + std::to_string(pid), pid, executable, options).reason;
}

}  // namespace

RpcPeerCheck::Result RpcPeerCheck::check(int socketFd) const {
    Result result;
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        result.reason = std::string("SO_PEERCRED failed: ") + std::strerror(errno);
        return result;
    }
    result.peer = {credentials.pid, credentials.uid, credentials.gid};
    if (credentials.pid <= 0) {
        result.reason = "peer has no process id";
        return result;
    }
    if (credentials.uid != 0 && !(group_ && peerInGroup(socketFd, credentials.gid, *group_))) {
        result.reason = "uid " + std::to_string(credentials.uid) + " is neither root nor in the allowed group";
        return result;
    }
    std::string exeLink = "/proc/" + std::to_string(credentials.pid) + "/exe";
    struct stat exe {};
    if (::stat(exeLink.c_str(), &exe) != 0) {
        result.reason = "cannot inspect " + exeLink + ": " + std::strerror(errno);
        return result;
    }
    for (const auto& allowed : allowedExecutables_) {
        struct stat candidate {};
        if (::stat(allowed.c_str(), &candidate) == 0 && candidate.st_dev == exe.st_dev &&
            candidate.st_ino == exe.st_ino) {
            if (auto reason = foreignCodeReason(credentials.pid, exe)) {
                result.reason = std::move(*reason);
                return result;
            }
            result.allowed = true;
            result.executable = allowed;
            return result;
        }
    }
    result.reason = "executable of pid " + std::to_string(credentials.pid) + " is not allowed";
    return result;
}

std::optional<std::string> RpcPeerCheck::recheck(const Peer& peer, const std::filesystem::path& executable) const {
    const std::string exeLink = "/proc/" + std::to_string(peer.pid) + "/exe";
    struct stat exe {}, allowed {};
    if (::stat(exeLink.c_str(), &exe) != 0) return "cannot inspect " + exeLink + ": " + std::strerror(errno);
    if (::stat(executable.c_str(), &allowed) != 0 || allowed.st_dev != exe.st_dev || allowed.st_ino != exe.st_ino) {
        return "pid " + std::to_string(peer.pid) + " no longer runs " + executable.string();
    }
    return foreignCodeReason(peer.pid, exe);
}

}  // namespace ferrow::platform
