#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ferrow::platform {

// Decides whether the process at the other end of a connected Unix socket may
// talk to us: its uid is root or it belongs to the configured group, and its
// executable is one of the allowed executables (compared by device and inode).
class RpcPeerCheck {
public:
    struct Peer {
        pid_t pid = 0;
        uid_t uid = 0;
        gid_t gid = 0;
    };
    struct Result {
        bool allowed = false;
        Peer peer;
        std::string reason;  // why the peer was refused
    };

    RpcPeerCheck(std::optional<gid_t> group, std::vector<std::filesystem::path> allowedExecutables);

    Result check(int socketFd) const;

private:
    std::optional<gid_t> group_;
    std::vector<std::filesystem::path> allowedExecutables_;
};

}  // namespace ferrow::platform
