#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace ferrow::platform {

// Decides whether the process at the other end of a connected Unix socket may
// talk to us: its uid is root or it belongs to the configured group, its
// executable is one of the allowed executables (compared by device and inode),
// and it runs only that executable's code and root's (ForeignCode): it was
// not started with a variable that loads code, is
// not being traced, has its executable mapped, and every other file it has
// mapped executable is one only root can change in folders only root can
// change: a module from a home folder, a program or library in a memfd, or a
// deleted file of another account is refused, whichever way it came in.
// Anonymous code (JIT compilers, Qt's in a memfd, the vDSO) passes.
// A peer whose start environment or mappings cannot be read is refused.
class RpcPeerCheck {
public:
    // ForeignCode's: each set refuses the peer.
    static const std::vector<std::string_view>& codeLoadingVariables();
    static std::optional<std::string_view> codeLoadingVariableIn(std::string_view environment);

    struct Peer {
        pid_t pid = 0;
        uid_t uid = 0;
        gid_t gid = 0;
    };
    struct Result {
        bool allowed = false;
        Peer peer;
        std::filesystem::path executable;  // allowed: the configured executable the peer runs
        std::string reason;                // why the peer was refused
    };

    RpcPeerCheck(std::optional<gid_t> group, std::vector<std::filesystem::path> allowedExecutables);

    Result check(int socketFd) const;
    // For a peer that passed check() and sends a request: the reason it may no
    // longer talk to us (it runs another program now, or foreign code came in
    // since, as a module a library loads on demand does), or nothing.
    std::optional<std::string> recheck(const Peer& peer, const std::filesystem::path& executable) const;

private:
    std::optional<gid_t> group_;
    std::vector<std::filesystem::path> allowedExecutables_;
};

}  // namespace ferrow::platform
