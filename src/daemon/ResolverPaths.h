#pragma once

#include <filesystem>
#include <vector>

namespace ferrow::daemon {

// Where the system's resolver is configured: the files ferrow-helper writes
// to send names to the DNS proxy, and those the daemon watches to put that
// back when another program undoes it.
struct ResolverPaths {
    static constexpr const char* resolvConf = "/etc/resolv.conf";
    static constexpr const char* savedResolvConf = "/etc/resolv.conf.ferrow-saved";
    static constexpr const char* resolvedDropIn = "/etc/systemd/resolved.conf.d/ferrow.conf";
    static constexpr const char* resolvedRuntimeDirectory = "/run/systemd/resolve";
    // While the managed resolv.conf is in place, NetworkManager and dhclient leave it alone.
    static constexpr const char* networkManagerDirectory = "/etc/NetworkManager";
    static constexpr const char* networkManagerDropIn = "/etc/NetworkManager/conf.d/zz-ferrow.conf";
    static constexpr const char* networkManagerResolvConf = "/run/NetworkManager/resolv.conf";
    static constexpr const char* dhclientHookDirectory = "/etc/dhcp/dhclient-enter-hooks.d";
    static constexpr const char* dhclientHook = "/etc/dhcp/dhclient-enter-hooks.d/ferrow";

    // The files whose change can send names elsewhere, below `root`.
    static std::vector<std::filesystem::path> watched(const std::filesystem::path& root) {
        std::vector<std::filesystem::path> files;
        for (const char* path : {resolvConf, resolvedDropIn, networkManagerDropIn, dhclientHook}) {
            files.push_back(root / std::filesystem::path(path).relative_path());
        }
        return files;
    }
};

}  // namespace ferrow::daemon
