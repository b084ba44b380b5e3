#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dnsproxy/DoHResolver.h"
#include "dnsproxy/NWConnectionDNSResolver.h"
#include "dnsproxy/TlsClientOptions.h"
#include "dnsproxy/UpstreamResolver.h"
#include "dnsproxy/VPNDetector.h"
#include "platform/IoThreadPool.h"
#include "platform/Logger.h"
#include "platform/SocketAddress.h"

namespace ferrow::platform {
class PathMonitor;
}

namespace ferrow::dnsproxy {

// The machine's own DNS servers, routed by network class: on a VPN the
// DoH fall-back only; on an enterprise LAN plain UDP then DoH; otherwise the
// resolver library, then plain UDP, then DoH. The library's blocking calls
// run on a few workers of their own; while all of them are busy a query
// starts with plain UDP instead of waiting for one. No step starts after the
// query's deadline. Destroying it waits for the library calls under way;
// what completes then gets its completion without a further step.
class SystemDNSResolver : public UpstreamResolver {
public:
    static constexpr const char* defaultFallbackDoHURL = "https://1.1.1.1/dns-query";
    static std::vector<std::string> defaultFallbackDoHURLs() { return {defaultFallbackDoHURL}; }
    static std::vector<std::string> defaultFallbackServers() { return {"1.1.1.1", "8.8.8.8"}; }

    struct Options {
        std::filesystem::path resolvConfPath = "/etc/resolv.conf";
        // Read instead when resolv.conf names only the local stub.
        std::filesystem::path stubResolvConfPath = "/run/systemd/resolve/resolv.conf";
        // Never used as upstreams: the proxy's own listen addresses.
        std::vector<platform::SocketAddress> excluded;
        // Used when no usable server is configured; may be empty.
        std::vector<std::string> fallbackServers = defaultFallbackServers();
        // The last step of the chain; may be empty (then it fails).
        std::vector<std::string> fallbackDoHURLs = defaultFallbackDoHURLs();
        TlsClientOptions tls;
        uint16_t serverPort = 53;  // the port of the listed servers
        unsigned libraryThreads = 4;  // workers for the blocking library calls
        std::chrono::seconds serverRefreshInterval{60};
        bool monitorPath = true;
    };

    SystemDNSResolver(Options options, NWConnectionDNSResolver& udp, platform::Logger logger);
    ~SystemDNSResolver() override;
    SystemDNSResolver(const SystemDNSResolver&) = delete;
    SystemDNSResolver& operator=(const SystemDNSResolver&) = delete;

    using UpstreamResolver::resolve;
    void resolve(std::vector<uint8_t> query, Deadline deadline, Completion completion) override;
    std::string description() const override { return "system DNS"; }

    // Called after every path update; set before monitoring matters.
    void setOnNetworkChange(std::function<void()> handler);
    // One path update with the names of the available interfaces. The
    // monitor's first report at start sets the class without notifying.
    void handlePathChange(const std::vector<std::string>& interfaces, bool notify = true);
    void refreshDNSServers();

    std::vector<platform::SocketAddress> dnsServers() const;
    bool isVPNActive() const;
    bool isEnterpriseLAN() const;

    // The steps of the chain, each on its own (used by the chain and tests).
    void resolveViaSystemLibrary(std::vector<uint8_t> query, Completion completion, Deadline deadline = noDeadline);
    void resolveViaDoH(std::vector<uint8_t> query, Completion completion, Deadline deadline = noDeadline);
    // Library calls queued or running.
    unsigned libraryCallsInProgress() const { return libraryCalls_.load(); }

private:
    std::vector<platform::SocketAddress> readServers();
    void refreshIfStale();
    void resolveViaUDP(std::vector<uint8_t> query, Deadline deadline, std::string lastResortMessage,
                       Completion completion);
    std::optional<std::vector<uint8_t>> querySystemLibrary(const std::vector<uint8_t>& query,
                                                           const std::vector<platform::SocketAddress>& servers);
    bool isExcluded(const platform::SocketAddress& server) const;

    Options options_;
    NWConnectionDNSResolver& udp_;
    platform::Logger logger_;
    VPNDetector vpnDetector_;
    std::vector<std::unique_ptr<DoHResolver>> dohFallbacks_;

    mutable std::mutex dnsServerLock_;
    std::vector<platform::SocketAddress> dnsServers_;
    std::chrono::steady_clock::time_point lastServerRefresh_{};
    bool isVPNActive_ = false;
    bool isEnterpriseLAN_ = false;

    std::mutex handlerLock_;
    std::function<void()> onNetworkChange_;

    // Set by the destructor: what completes from then on starts no next step.
    std::atomic<bool> stopping_{false};
    std::atomic<unsigned> libraryCalls_{0};
    platform::IoThreadPool libraryPool_;
    bool firstPathSeen_ = false;  // monitor thread only
    std::unique_ptr<platform::PathMonitor> pathMonitor_;
};

}  // namespace ferrow::dnsproxy
