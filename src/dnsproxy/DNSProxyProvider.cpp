/*
 * Assembles the DNS proxy from its resolvers, cache, breaker, query pipeline and listener, and
 * runs it from start to stop. Everything lives in one State object, which callbacks reach by
 * reference. Starting goes from the inside out: resolvers, then the pipeline that uses them, then
 * the notification observers, the blocklist loads and last the listener, which hands each query to
 * the pipeline. While running, notifications reload the filter or the settings, and network
 * changes reset the breaker and, after a quiet period, the cache. Stopping first cuts off these
 * sources of work, then takes the upstreams apart.
 */
#include "dnsproxy/DNSProxyProvider.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <cstdio>
#include <optional>

#include "dnsproxy/CircuitBreaker.h"
#include "dnsproxy/DNSResponseCache.h"
#include "dnsproxy/DoHResolver.h"
#include "dnsproxy/DoTResolver.h"
#include "dnsproxy/NWConnectionDNSResolver.h"
#include "dnsproxy/PlainDNSUpstream.h"
#include "dnsproxy/QueryPipeline.h"
#include "dnsproxy/ResolvConfUpstream.h"
#include "dnsproxy/RuntimeStatusPublisher.h"
#include "dnsproxy/SystemDNSResolver.h"
#include "filter/BlocklistFilter.h"
#include "platform/DnsListener.h"
#include "platform/IoThreadPool.h"
#include "platform/ThreadPriority.h"
#include "shared/DNSIPMapWriter.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/ProxyRuntimeStatus.h"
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
    // Reached just for a value outside the enumerators, as a cast could produce; it is then
    // treated like minimal.
    return LogLevel::warning;
}

// Pads to eight uppercase digits, so 31 gives "0000001F". With the closing zero that is nine bytes
// at most, well inside the buffer.
std::string hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

}  // namespace

// Holds all that the proxy owns or refers to, at one address for its whole life, since timers,
// observers and handlers capture it by reference. Members are built in the order of their
// declaration and destroyed in reverse, so the order below matters: options and log come before
// the pool, the pool before the strand, and the strand before the timers bound to it. The
// initializers say this->options and this->log because the parameters of the same names have
// already been moved from.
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
          // One context per answering thread: a query and its upstream
          // attempt start, complete and are answered on one thread.
          pool("dnsproxy.io", this->options.threads, platform::IoThreadPool::Scheduling::perThread),
          networkStrand(asio::make_strand(pool.context())),
          debounce(networkStrand),
          renewal(networkStrand),
          statusPublisher(blocklistFilter.supportDir(), this->log.withCategory("BLOCKLIST")),
          breaker(this->log.withCategory("CIRCUIT-BREAKER")),
          resolver(pool, this->log.withCategory("NWConnDNS"), shared::LoggingLevel::minimal,
                   this->options.perServerTimeout) {}

    // The level is checked before the category logger is made, so a suppressed line skips that
    // work. The message text is still built by the caller either way.
    void write(LogLevel level, const char* category, const std::string& message) const {
        if (log.isEnabled(level)) log.withCategory(category).write(level, message);
    }

    // Carries one level to three places: the proxy's own log, the plain DNS resolver and the
    // optional observer from the options. It reads the shared configuration as it stands and does
    // not reload it, so a caller reacting to a change has to reload first, as the
    // loggingLevelChanged observer does.
    void applyLoggingLevel() {
        auto level = sharedConfig.readConfig().loggingLevel;
        log.setMinimumLevel(minimumLevel(level));
        resolver.updateLoggingLevel(level);
        if (options.loggingLevelObserver) options.loggingLevelObserver(level);
    }

    // proxy-status.json renewed while the proxy runs, so readers can tell it from a stopped one.
    void scheduleRenewal() {
        // Each run arms the timer for one more interval and the handler calls back here, which
        // makes an endless chain. A cancelled wait ends the chain, because the handler returns
        // before renewing. The timer is bound to the network strand, so the first call has to be
        // made on that strand as well.
        renewal.expires_after(shared::ProxyRuntimeStatus::renewInterval);
        renewal.async_wait([this](boost::system::error_code ec) {
            if (ec) return;
            statusPublisher.renew();
            scheduleRenewal();
        });
    }

    uint64_t domainCount() {
        auto stats = blocklistFilter.getStatistics();
        // The first operand is widened before adding, so the whole sum is done in 64 bits and
        // cannot wrap at the width of the single counts.
        return uint64_t(stats.exactDomainCount) + stats.wildcardSuffixCount + stats.userBlocklistCount;
    }

    Options options;
    platform::Logger log;
    shared::SharedConfig& sharedConfig;
    shared::DarwinNotificationCenter& notifications;
    filter::BlocklistFilter& blocklistFilter;
    QueryRecorder& recorder;

    // Declared before everything that takes it or its strand, and therefore destroyed after all of
    // it.
    platform::IoThreadPool pool;
    asio::strand<asio::io_context::executor_type> networkStrand;
    asio::steady_timer debounce;
    asio::steady_timer renewal;
    RuntimeStatusPublisher statusPublisher;
    DNSResponseCache dnsCache;
    CircuitBreaker breaker;
    NWConnectionDNSResolver resolver;
    // The objects from here to the listener do not exist until startProxy creates them, so code
    // that can run before a start has to test them for null.
    std::unique_ptr<PlainDNSUpstream> configuredUpstream;
    std::unique_ptr<ResolvConfUpstream> systemUpstream;
    std::unique_ptr<SystemDNSResolver> systemResolver;
    std::unique_ptr<DoHResolver> dohResolver;
    std::unique_ptr<DoTResolver> dotResolver;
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

// Stopping here covers an owner that never called stopProxy. After an earlier stop it returns at
// once, and without a start there is nothing to take down.
DNSProxyProvider::~DNSProxyProvider() { stopProxy(0); }

DNSResponseCache& DNSProxyProvider::dnsCache() { return state_->dnsCache; }

// Gives an empty list as long as startProxy has not created the listener.
std::vector<platform::SocketAddress> DNSProxyProvider::listenAddresses() const {
    return state_->listener ? state_->listener->boundAddresses() : std::vector<platform::SocketAddress>{};
}

// Runs its startup steps at most once: a second call finds started set and returns. The lifecycle
// lock is held throughout, so a stop from another thread waits until the start is over instead of
// meeting half-built objects.
void DNSProxyProvider::startProxy() {
    auto& s = *state_;
    std::lock_guard lock(s.lifecycleLock);
    if (s.started) return;
    s.started = true;
    s.applyLoggingLevel();

    s.write(LogLevel::notice, "STARTUP", "=== DNS Proxy Starting ===");

    s.write(LogLevel::notice, "STARTUP", "[1/5] Loading configuration...");
    s.write(LogLevel::info, "CONFIG", "Loading configuration...");
    const auto& config = s.options.configuration;
    if (s.options.hasConfiguration && !config.values.empty()) {
        s.write(LogLevel::info, "CONFIG", "Loaded from startProxy options: " + config.keyList());
    } else {
        s.write(LogLevel::info, "CONFIG", "No custom configuration found - using defaults (system DNS with blocklist)");
    }

    s.write(LogLevel::notice, "STARTUP", "[2/5] Setting up resolvers...");
    // The machine's servers, never our own listen addresses nor the configured upstream.
    std::vector<platform::SocketAddress> excluded = s.options.listenAddresses;
    // A resolv.conf that names this proxy as the machine's server would otherwise make it ask
    // itself, and the query would go round in a loop.
    excluded.insert(excluded.end(), config.servers.begin(), config.servers.end());
    auto resolvConf = config.upstreamResolvConf.value_or(s.options.resolvConfPath);
    s.systemUpstream = std::make_unique<ResolvConfUpstream>(s.resolver, resolvConf, excluded,
                                                            s.log.withCategory("SYSTEM-DNS"));
    TlsClientOptions tls{config.caFile};
    SystemDNSResolver::Options systemOptions;
    systemOptions.resolvConfPath = resolvConf;
    systemOptions.excluded = excluded;
    if (config.fallbackServers) systemOptions.fallbackServers = *config.fallbackServers;
    if (config.fallbackDoHURLs) systemOptions.fallbackDoHURLs = *config.fallbackDoHURLs;
    systemOptions.tls = tls;
    systemOptions.monitorPath = s.options.monitorPath;
    s.systemResolver = std::make_unique<SystemDNSResolver>(std::move(systemOptions), s.resolver,
                                                           s.log.withCategory("SystemDNS"));
    s.systemResolver->setOnNetworkChange([this] { handleNetworkChange(); });
    s.write(LogLevel::info, "RESOLVER", "System DNS resolver initialized");
    // The system path is the resolver that follows the machine's own settings unless the
    // configuration names servers; then the plain upstream takes its place. The system resolver is
    // created in both cases, since it also reports network changes. The raw pointer stays valid
    // because State owns both objects.
    UpstreamResolver* systemPath = s.systemResolver.get();
    if (!config.servers.empty()) {
        s.configuredUpstream = std::make_unique<PlainDNSUpstream>(s.resolver, config.servers);
        systemPath = s.configuredUpstream.get();
        s.write(LogLevel::info, "RESOLVER", "Configured upstream: " + s.configuredUpstream->description());
    }
    if (config.dohURL) {
        // A URL rejected with invalid_argument does not stop the start: the resolver stays null, a
        // warning is logged, and the pipeline later receives a null DoH pointer. Other exceptions
        // pass through to the caller.
        try {
            s.dohResolver = std::make_unique<DoHResolver>(*config.dohURL, s.log.withCategory("DoHResolver"), tls);
            s.write(LogLevel::info, "RESOLVER", "Configured DoH resolver: " + *config.dohURL);
        } catch (const std::invalid_argument& error) {
            s.write(LogLevel::warning, "CONFIG", std::string("Ignoring dohURL: ") + error.what());
        }
    }
    if (config.dotHostname) {
        s.dotResolver = std::make_unique<DoTResolver>(*config.dotHostname, config.dotPort, s.pool,
                                                      s.log.withCategory("DoTResolver"), tls);
        s.write(LogLevel::info, "RESOLVER",
                "Configured DoT resolver: " + *config.dotHostname + ":" + std::to_string(config.dotPort));
    }
    s.write(LogLevel::info, "RESOLVER",
            std::string("Resolvers ready: DoH=") + (s.dohResolver ? "configured" : "none") +
                ", DoT=" + (s.dotResolver ? "configured" : "none") +
                ", System=configured, Protocol=" + std::string(rawValue(config.protocol)));

    // The pipeline works on the filter, cache, breaker and recorder by reference, so these have to
    // outlive it; the first and last belong to the caller, the other two to State. It must exist
    // before the observers are registered, because the configChanged observer uses it without a
    // null test.
    s.pipeline = std::make_unique<QueryPipeline>(
        QueryPipeline::VerdictCheck(
            [&filter = s.blocklistFilter](const std::string& domain) { return filter.check(domain); }),
        s.dnsCache,
        s.breaker, s.recorder, s.log, [&notifications = s.notifications] { notifications.post(Names::domainBlocked); },
        s.options.maxInFlight);
    s.pipeline->setBlocklistConfig(s.sharedConfig.blocklistConfig());
    // The configured timeout wins over the one in the options. The same value sets the deadline of
    // a query and the probe interval of the breaker, so a change here affects both.
    const auto queryTimeout = config.queryTimeout.value_or(s.options.queryTimeout);
    s.pipeline->enableDeadline(s.pool, queryTimeout);
    s.breaker.setProbeInterval(queryTimeout);
    // Hands over raw pointers, null for a DoH or DoT resolver that was not configured. The last
    // one is always the resolv.conf upstream, even when configured servers have replaced the
    // system path.
    s.pipeline->setResolvers({config.protocol, s.dohResolver.get(), s.dotResolver.get(), systemPath, s.systemUpstream.get()});

    // Observers first, so that no change made during the loads is missed.
    s.write(LogLevel::notice, "STARTUP", "[3/5] Starting command listener...");
    startCommandListener();

    s.write(LogLevel::notice, "STARTUP", "[4/5] Setting up blocklist filter...");
    auto& filter = s.blocklistFilter;
    filter.loadBlocklist();
    filter.loadUserOverrides();
    filter.loadExceptions();
    filter.loadFilteringState();
    filter.loadEnabledCategories();
    auto stats = filter.getStatistics();
    if (stats.isLoaded) {
        s.write(LogLevel::info, "BLOCKLIST",
                "Filter initialized: " + std::to_string(s.domainCount()) +
                    " domains, enabled=" + (stats.isEnabled ? "true" : "false"));
    } else {
        s.write(LogLevel::warning, "BLOCKLIST", "No blocklist loaded - starting availability watcher");
        // Covers a proxy started before its blocklist is there: once the list arrives, the status
        // is published again with the new artifact. The watcher is ended by a blocklist update
        // that leaves a list loaded, or by stopProxy.
        filter.startAvailabilityWatcher([&s] {
            s.write(LogLevel::info, "BLOCKLIST", "Blocklist became available");
            s.statusPublisher.publish(s.blocklistFilter.artifactInfo());
        });
    }

    s.write(LogLevel::notice, "STARTUP", "[5/5] Starting DNS-IP map writer...");
    if (s.options.dnsIPMapWriter) s.options.dnsIPMapWriter->start();

    // Reads the filtering state again, as it may have changed during the loads, and takes new
    // statistics so that the summary and the checks below use them.
    filter.loadFilteringState();
    stats = filter.getStatistics();
    // The filter keeps its bitmap to itself; the configured categories give the same bits.
    auto bitmap = filter::BlocklistFilter::legacyBitmap(s.sharedConfig.enabledCategories());
    s.write(LogLevel::notice, "STARTUP", "=== Startup Complete ===");
    s.write(LogLevel::notice, "STARTUP",
            std::string("Final state: isLoaded=") + (stats.isLoaded ? "true" : "false") +
                ", isEnabled=" + (stats.isEnabled ? "true" : "false") + ", bitmap=0x" + hex8(bitmap) +
                ", domains=" + std::to_string(s.domainCount()));
    if (stats.isLoaded) {
        if (bitmap == 0) {
            s.write(LogLevel::warning, "STARTUP", "⚠️ Categories bitmap is 0! Reloading categories...");
            filter.loadEnabledCategories();
            s.write(LogLevel::notice, "STARTUP",
                    "Retry result: bitmap=0x" +
                        hex8(filter::BlocklistFilter::legacyBitmap(s.sharedConfig.enabledCategories())));
        }
    } else {
        auto legacy = filter.supportDir() / "blocklist.bin";
        s.write(LogLevel::warning, "STARTUP", "⚠️ Blocklist not loaded! Checking if file exists...");
        // Tells two cases apart: a file that is there gets one more load attempt, while a missing
        // one is just logged and the start goes on without a blocklist.
        if (std::filesystem::exists(legacy)) {
            s.write(LogLevel::warning, "STARTUP", "File exists but load failed. Retrying...");
            filter.loadBlocklist();
            filter.loadEnabledCategories();
            s.write(LogLevel::notice, "STARTUP",
                    std::string("Retry result: isLoaded=") + (filter.getStatistics().isLoaded ? "true" : "false"));
        } else {
            s.write(LogLevel::warning, "STARTUP", "Blocklist file not found at " + legacy.string());
        }
    }
    if (!stats.isEnabled && s.sharedConfig.readConfig().filteringEnabled) {
        s.write(LogLevel::warning, "STARTUP", "isEnabled=false but config says filteringEnabled=true — correcting...");
        filter.loadFilteringState();
    }

    s.statusPublisher.publish(filter.artifactInfo());
    // Posted and not called directly, because a timer must not be used from two threads at once
    // and the strand is where its handler runs.
    asio::post(s.networkStrand, [&s] { s.scheduleRenewal(); });

    // Created after all else, since queries may come as soon as it starts and the handler uses the
    // raw pipeline pointer. The peer address is passed as a function, so its text is made only if
    // the pipeline asks for it; the reply handle is passed the same way.
    s.listener = std::make_unique<platform::DnsListener>(
        s.pool, s.options.listenAddresses,
        platform::DnsListener::InlineHandler(
            [pipeline = s.pipeline.get()](platform::DnsListener::Exchange& exchange, std::vector<uint8_t>& answer) {
                auto transport = exchange.transport() == platform::DnsListener::Transport::udp
                                     ? QueryPipeline::Transport::udp
                                     : QueryPipeline::Transport::tcp;
                return pipeline->handleQuery(
                    exchange.message(), transport, [&exchange] { return exchange.peer().address.toString(); }, answer,
                    [&exchange] { return exchange.takeReply(); });
            }),
        platform::DnsListener::Options{s.options.tcpIdleTimeout}, s.log.withCategory("LISTENER"));
    // The answering threads (one per context) go ahead of other work on their CPUs.
    for (size_t i = 0; i < s.pool.contextCount(); ++i) {
        // The call changes the thread it runs on, so it is posted to each context to reach the
        // thread that serves it.
        asio::post(s.pool.context(i), [] { platform::ThreadPriority::makeCurrentThreadAnswering(); });
    }
    s.listener->start();
    std::string addresses;
    for (const auto& address : s.listener->boundAddresses()) {
        addresses += (addresses.empty() ? "" : ", ") + address.toString();
    }
    s.write(LogLevel::notice, "STARTUP", "Listening on " + addresses + " (UDP and TCP)");
    s.write(LogLevel::notice, "STARTUP",
            "DNS Proxy ready - Protocol: " + std::string(rawValue(config.protocol)) + ", Provider: " +
                config.providerName);
}

// Connects each notification to its reload. The callbacks capture State by reference, so stopProxy
// has to remove every name observed here; a new observer needs an entry in the list there too.
void DNSProxyProvider::startCommandListener() {
    auto& s = *state_;
    auto& center = s.notifications;
    center.observe(Names::configChanged, [&s] {
        s.write(LogLevel::info, "CONFIG", "Configuration change notification received");
        // Reloaded first, because blocklistConfig is read from the shared configuration and would
        // otherwise give the old settings to the pipeline.
        s.sharedConfig.reload();
        auto config = s.sharedConfig.blocklistConfig();
        s.pipeline->setBlocklistConfig(config);
        s.write(LogLevel::info, "CONFIG",
                "Block response reloaded: " + std::string(config.blockResponseType.rawValue()) + ", TTL " +
                    std::to_string(config.blockedResponseTTL) + ", max TTL " +
                    std::to_string(config.maxAllowedResponseTTL));
    });
    center.observe(Names::blocklistUpdated, [&s] {
        s.write(LogLevel::info, "BLOCKLIST", "Blocklist update notification received");
        s.write(LogLevel::notice, "GENERAL", "Reloading blocklist...");
        s.blocklistFilter.loadBlocklist();
        s.blocklistFilter.loadUserOverrides();
        // With a list loaded there is nothing left to wait for, so the availability watcher ends;
        // if the load failed it keeps watching.
        if (s.blocklistFilter.getStatistics().isLoaded) s.blocklistFilter.stopWatcher();
        s.statusPublisher.publish(s.blocklistFilter.artifactInfo());
        s.write(LogLevel::info, "BLOCKLIST", "Blocklist reloaded: " + std::to_string(s.domainCount()) + " domains");
    });
    center.observe(Names::categoriesChanged, [&s] {
        s.write(LogLevel::info, "CATEGORIES",
                "Categories changed notification received - reloading enabled categories");
        s.blocklistFilter.reloadCategories();
        // Cleared after the reload, not before: in the other order, queries answered in between
        // under the old categories could fill the cache again. The user list, exception and
        // filtering observers keep the same order.
        s.dnsCache.clear();
        char bitmap[16];
        // Not padded, unlike hex8: 31 is logged as 1f here, but as 0000001F in the startup lines.
        std::snprintf(bitmap, sizeof bitmap, "%x",
                      filter::BlocklistFilter::legacyBitmap(s.sharedConfig.enabledCategories()));
        s.write(LogLevel::info, "CATEGORIES", std::string("Categories updated (bitmap: 0x") + bitmap +
                                                  ") - DNS cache cleared");
    });
    center.observe(Names::userListsChanged, [&s] {
        s.write(LogLevel::info, "USERLIST", "User lists changed notification received - reloading user overrides");
        s.blocklistFilter.loadUserOverrides();
        s.dnsCache.clear();
        s.write(LogLevel::info, "USERLIST", "User lists reloaded - DNS cache cleared");
    });
    center.observe(Names::exceptionsChanged, [&s] {
        s.write(LogLevel::info, "EXCEPTIONS", "Exceptions changed notification received - reloading exceptions");
        s.blocklistFilter.loadExceptions();
        s.dnsCache.clear();
        s.write(LogLevel::info, "EXCEPTIONS", "Exceptions reloaded - DNS cache cleared");
    });
    center.observe(Names::loggingLevelChanged, [&s] {
        s.write(LogLevel::info, "CONFIG", "Logging level changed notification received");
        s.sharedConfig.reload();
        s.applyLoggingLevel();
    });
    center.observe(Names::filteringStateChanged, [&s] {
        s.write(LogLevel::info, "FILTER", "Filtering state changed notification received");
        s.blocklistFilter.loadFilteringState();
        s.dnsCache.clear();
    });
    s.write(LogLevel::info, "COMMAND", "Listening for Darwin notifications");
}

// Called by the system resolver, and moved to the network strand so that the debounce timer is
// touched in one place. The breaker hears of every change at once, while the cache is cleared only
// when things have settled.
void DNSProxyProvider::handleNetworkChange() {
    auto& s = *state_;
    asio::post(s.networkStrand, [&s] {
        s.write(LogLevel::notice, "NETWORK", "Network change detected - starting grace period");
        s.breaker.networkChanged();
        // Setting a new expiry cancels the wait still pending, so a burst of changes leads to one
        // clearing. With an interval of D, changes at 0 and D/2 clear the cache once, at 1.5 D.
        s.debounce.expires_after(networkChangeDebounceInterval);
        s.debounce.async_wait([&s](boost::system::error_code ec) {
            if (ec) return;  // replaced by a later change
            s.write(LogLevel::notice, "NETWORK", "Network change settled - clearing DNS cache");
            s.dnsCache.clear();
        });
    });
}

// Takes effect once; later calls return at the first test, and the destructor relies on that. The
// reason goes into the log and changes nothing else. Sources of new work are shut off first,
// namely observers, watcher, listener and network callback, then the pool and the pipeline, and
// the upstreams go last.
void DNSProxyProvider::stopProxy(int reason) {
    auto& s = *state_;
    std::lock_guard lock(s.lifecycleLock);
    if (s.stopped) return;
    s.stopped = true;
    if (!s.started) return;
    s.write(LogLevel::warning, "PROXY", "DNS Proxy stopping - reason: " + std::to_string(reason));
    for (const char* name : {Names::configChanged, Names::blocklistUpdated, Names::categoriesChanged,
                             Names::userListsChanged, Names::exceptionsChanged, Names::loggingLevelChanged,
                             Names::filteringStateChanged}) {
        s.notifications.removeObserver(name);
    }
    s.blocklistFilter.stopWatcher();
    if (s.listener) s.listener->stop();
    // The callback refers to this provider and posts to the network strand, so it is taken away
    // before the pool stops.
    if (s.systemResolver) s.systemResolver->setOnNetworkChange(nullptr);
    s.pool.stop();
    // The upstreams go while the pipeline and the listener are still there:
    // their destructors complete what is under way (a DoH exchange, a call of
    // the resolver library), and the pipeline drops those completions.
    if (s.pipeline) s.pipeline->stop();
    // The pipeline was given raw pointers to these objects, which is why it is stopped before the
    // first of them is destroyed. The pipeline and the listener themselves stay until State is
    // destroyed.
    s.dohResolver.reset();
    s.dotResolver.reset();
    s.configuredUpstream.reset();
    s.systemResolver.reset();
    s.systemUpstream.reset();
    s.write(LogLevel::notice, "PROXY", "DNS Proxy stopped");
}

}  // namespace ferrow::dnsproxy
