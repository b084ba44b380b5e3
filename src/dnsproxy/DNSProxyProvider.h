#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "dnsproxy/ProviderConfiguration.h"
#include "dnsproxy/QueryRecorder.h"
#include "platform/Logger.h"
#include "platform/SocketAddress.h"
#include "shared/LoggingLevel.h"

namespace ferrow::shared {
class DarwinNotificationCenter;
class DNSIPMapWriter;
class SharedConfig;
}  // namespace ferrow::shared

namespace ferrow::filter {
class BlocklistFilter;
}

namespace ferrow::dnsproxy {

class DNSResponseCache;

// The DNS proxy: loads its configuration, builds its upstreams, loads the
// filter, follows the notifications and answers queries on its listen
// addresses until stopped.
class DNSProxyProvider {
public:
    struct Options {
        std::vector<platform::SocketAddress> listenAddresses;
        std::filesystem::path resolvConfPath = "/etc/resolv.conf";
        ProviderConfiguration configuration;
        bool hasConfiguration = false;  // a start options file was given
        size_t maxInFlight = 1024;
        std::chrono::milliseconds tcpIdleTimeout{10000};
        std::chrono::milliseconds perServerTimeout{5000};
        // A forwarded query's deadline, and the breaker's probe interval.
        std::chrono::milliseconds queryTimeout{5000};
        unsigned threads = 0;  // 0: one per hardware thread
        // Told the configured logging level at start and after each change.
        std::function<void(shared::LoggingLevel)> loggingLevelObserver;
        bool monitorPath = true;  // follow network changes through netlink
        // Started by the start sequence; stopped by its owner.
        shared::DNSIPMapWriter* dnsIPMapWriter = nullptr;
    };

    static constexpr std::chrono::seconds networkChangeDebounceInterval{3};

    DNSProxyProvider(Options options, platform::Logger log, shared::SharedConfig& sharedConfig,
                     shared::DarwinNotificationCenter& notifications, filter::BlocklistFilter& blocklistFilter,
                     QueryRecorder& recorder);
    ~DNSProxyProvider();
    DNSProxyProvider(const DNSProxyProvider&) = delete;
    DNSProxyProvider& operator=(const DNSProxyProvider&) = delete;

    // Runs the start sequence and starts listening. Throws std::system_error
    // when a listen address cannot be bound.
    void startProxy();
    // Stops listening and drops the upstream work, then stops the upstreams
    // while the pipeline is still there (waiting for a resolver library call
    // under way); idempotent.
    void stopProxy(int reason);

    // Called by path monitoring after each network change.
    void handleNetworkChange();

    // The addresses actually listened on.
    std::vector<platform::SocketAddress> listenAddresses() const;
    DNSResponseCache& dnsCache();

private:
    void startCommandListener();

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ferrow::dnsproxy
