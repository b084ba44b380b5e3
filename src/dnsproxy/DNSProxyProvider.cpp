#include "dnsproxy/DNSProxyProvider.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <cstdio>
#include <optional>

#include "dnsproxy/CircuitBreaker.h"
#include "dnsproxy/DNSResponseCache.h"
#include "dnsproxy/NWConnectionDNSResolver.h"
#include "dnsproxy/PlainDNSUpstream.h"
#include "dnsproxy/QueryPipeline.h"
#include "dnsproxy/ResolvConfUpstream.h"
#include "filter/BlocklistFilter.h"
#include "platform/DnsListener.h"
#include "platform/IoThreadPool.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/SharedConfig.h"

namespace ferrow::dnsproxy {

namespace asio = boost::asio;
using platform::LogLevel;
using Names = shared::DarwinNotificationCenter::Name;

namespace {

platform::LogLevel minimumLevel(shared::LoggingLevel level) {
    switch (level) {
        case shared::LoggingLevel::minimal: return LogLevel::warning;
        case shared::LoggingLevel::normal: return LogLevel::info;
        case shared::LoggingLevel::verbose: return LogLevel::debug;
    }
    return LogLevel::warning;
}

std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

}  // namespace

struct DNSProxyProvider::State {
    State(Options options, platform::Logger log, shared::SharedConfig& sharedConfig,
          shared::DarwinNotificationCenter& notifications, filter::BlocklistFilter& blocklistFilter,
          QueryRecorder& recorder)
        : options(std::move(options)),
          log(std::move(log)),
          sharedConfig(sharedConfig),
          notifications(notifications),
          blocklistFilter(blocklistFilter),
          recorder(recorder),
          pool("dnsproxy.io", this->options.threads),
          networkStrand(asio::make_strand(pool.context())),
          debounce(networkStrand),
          breaker(this->log.withCategory("CIRCUIT-BREAKER")),
          resolver(pool, this->log.withCategory("NWConnDNS"), shared::LoggingLevel::minimal,
                   this->options.perServerTimeout) {}

    void write(LogLevel level, const char* category, const std::string& message) const {
        if (log.isEnabled(level)) log.withCategory(category).write(level, message);
    }

    void applyLoggingLevel() {
        auto level = sharedConfig.readConfig().loggingLevel;
        log.setMinimumLevel(minimumLevel(level));
        resolver.updateLoggingLevel(level);
    }

    uint64_t domainCount() {
        auto stats = blocklistFilter.getStatistics();
        return uint64_t(stats.exactDomainCount) + stats.wildcardSuffixCount + stats.userBlocklistCount;
    }

    Options options;
    platform::Logger log;
    shared::SharedConfig& sharedConfig;
    shared::DarwinNotificationCenter& notifications;
    filter::BlocklistFilter& blocklistFilter;
    QueryRecorder& recorder;

    platform::IoThreadPool pool;
    asio::strand<asio::io_context::executor_type> networkStrand;
    asio::steady_timer debounce;
    DNSResponseCache dnsCache;
    CircuitBreaker breaker;
    NWConnectionDNSResolver resolver;
    std::unique_ptr<PlainDNSUpstream> configuredUpstream;
    std::unique_ptr<ResolvConfUpstream> systemUpstream;
    std::unique_ptr<QueryPipeline> pipeline;
    std::unique_ptr<platform::DnsListener> listener;

    std::mutex lifecycleLock;  // start and stop
    bool started = false;
    bool stopped = false;
};

DNSProxyProvider::DNSProxyProvider(Options options, platform::Logger log, shared::SharedConfig& sharedConfig,
                                   shared::DarwinNotificationCenter& notifications,
                                   filter::BlocklistFilter& blocklistFilter, QueryRecorder& recorder)
    : state_(std::make_unique<State>(std::move(options), std::move(log), sharedConfig, notifications, blocklistFilter,
                                     recorder)) {}

DNSProxyProvider::~DNSProxyProvider() { stopProxy(0); }

DNSResponseCache& DNSProxyProvider::dnsCache() { return state_->dnsCache; }

std::vector<platform::SocketAddress> DNSProxyProvider::listenAddresses() const {
    return state_->listener ? state_->listener->boundAddresses() : std::vector<platform::SocketAddress>{};
}

void DNSProxyProvider::startProxy() {
    auto& s = *state_;
    std::lock_guard lock(s.lifecycleLock);
    if (s.started) return;
    s.started = true;
    s.applyLoggingLevel();

    s.write(LogLevel::notice, "STARTUP", "=== DNS Proxy Starting ===");

    s.write(LogLevel::notice, "STARTUP", "[1/4] Loading configuration...");
    s.write(LogLevel::info, "CONFIG", "Loading configuration...");
    const auto& config = s.options.configuration;
    if (s.options.hasConfiguration && !config.values.empty()) {
        s.write(LogLevel::info, "CONFIG", "Loaded from startProxy options: " + config.keyList());
    } else {
        s.write(LogLevel::info, "CONFIG", "No custom configuration found - using defaults (system DNS with blocklist)");
    }

    s.write(LogLevel::notice, "STARTUP", "[2/4] Setting up resolvers...");
    // The machine's servers, never our own listen addresses nor the configured upstream.
    std::vector<platform::SocketAddress> excluded = s.options.listenAddresses;
    excluded.insert(excluded.end(), config.servers.begin(), config.servers.end());
    s.systemUpstream = std::make_unique<ResolvConfUpstream>(s.resolver, s.options.resolvConfPath, excluded,
                                                            s.log.withCategory("SYSTEM-DNS"));
    s.write(LogLevel::info, "RESOLVER", "System DNS resolver initialized");
    UpstreamResolver* systemPath = s.systemUpstream.get();
    if (!config.servers.empty()) {
        s.configuredUpstream = std::make_unique<PlainDNSUpstream>(s.resolver, config.servers);
        systemPath = s.configuredUpstream.get();
        s.write(LogLevel::info, "RESOLVER", "Configured upstream: " + s.configuredUpstream->description());
    }
    s.write(LogLevel::info, "RESOLVER",
            "Resolvers ready: DoH=none, DoT=none, System=configured, Protocol=" + std::string(rawValue(config.protocol)));

    s.pipeline = std::make_unique<QueryPipeline>(
        [&filter = s.blocklistFilter](const std::string& domain) { return filter.checkDomain(domain); }, s.dnsCache,
        s.breaker, s.recorder, s.log, [&notifications = s.notifications] { notifications.post(Names::domainBlocked); },
        s.options.maxInFlight);
    s.pipeline->setBlocklistConfig(s.sharedConfig.blocklistConfig());
    s.pipeline->setResolvers({config.protocol, nullptr, nullptr, systemPath, s.systemUpstream.get()});

    // Observers first, so that no change made during the loads is missed.
    s.write(LogLevel::notice, "STARTUP", "[3/4] Starting command listener...");
    auto& center = s.notifications;
    center.observe(Names::configChanged, [&s] {
        s.write(LogLevel::info, "CONFIG", "Configuration change notification received");
        s.pipeline->setBlocklistConfig(s.sharedConfig.reload().blockedResponseTTL, s.sharedConfig);
    });
    s.write(LogLevel::info, "COMMAND", "Listening for Darwin notifications");
}

}  // namespace ferrow::dnsproxy
