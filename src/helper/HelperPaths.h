#pragma once

#include <filesystem>
#include <string>

#include "daemon/ResolverPaths.h"
#include "platform/NetworkManagerWifiReader.h"
#include "shared/UpdateSignature.h"

namespace ferrow::helper {

// Where the helper works: the system's fixed locations, all below `root`
// ("/" in use; a temporary folder in tests), the service manager and the bus.
struct HelperPaths {
    static constexpr const char* supportDirectory = "/var/lib/ferrow";
    static constexpr const char* runDirectory = "/run/ferrow";
    static constexpr const char* logDirectory = "/var/log";
    static constexpr const char* unitDirectory = "/etc/systemd/system";
    static constexpr const char* resolvConf = daemon::ResolverPaths::resolvConf;
    static constexpr const char* savedResolvConf = daemon::ResolverPaths::savedResolvConf;
    static constexpr const char* resolvedDropIn = daemon::ResolverPaths::resolvedDropIn;
    static constexpr const char* resolvedRuntimeDirectory = daemon::ResolverPaths::resolvedRuntimeDirectory;
    static constexpr const char* networkManagerDirectory = daemon::ResolverPaths::networkManagerDirectory;
    static constexpr const char* networkManagerDropIn = daemon::ResolverPaths::networkManagerDropIn;
    static constexpr const char* networkManagerResolvConf = daemon::ResolverPaths::networkManagerResolvConf;
    static constexpr const char* dhclientHookDirectory = daemon::ResolverPaths::dhclientHookDirectory;
    static constexpr const char* dhclientHook = daemon::ResolverPaths::dhclientHook;
    // In the support folder: the proxy's upstream list and its start options.
    static constexpr const char* upstreamResolvConfName = "upstream-resolv.conf";
    static constexpr const char* proxyConfigurationName = "dns-proxy-provider.json";
    static constexpr const char* applicationName = "Ferrow";
    // The uids whose Ferrow quit for a package upgrade, one a line.
    static constexpr const char* upgradeQuitRecord = "/run/ferrow/upgrade-quit-uids";

    std::filesystem::path root = "/";
    // The install folder of the application, the extensions and the helper.
    std::filesystem::path installDirectory = "/usr/lib/ferrow";
    std::filesystem::path systemctl = "/usr/bin/systemctl";
    // The D-Bus system bus on which NetworkManager tells the current Wi-Fi network.
    std::string systemBus = platform::NetworkManagerWifiReader::systemBusAddress;
    // Application updates are signed with the key of this build (hex).
    std::string updatePublicKey = shared::UpdateSignature::pinnedPublicKey();

    // A system path as this helper reaches it (below root).
    std::filesystem::path at(const std::filesystem::path& systemPath) const;

    std::filesystem::path support() const { return at(supportDirectory); }
    std::filesystem::path configurations() const;
    std::filesystem::path unitFile(const std::string& unitName) const { return at(unitDirectory) / unitName; }
    // The extension executables and the application, in the install folder.
    std::filesystem::path installed(const std::string& name) const { return at(installDirectory / name); }
};

}  // namespace ferrow::helper
