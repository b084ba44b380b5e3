/*
 * Resolves queries over the network's own DNS servers and falls back step by step. The usual chain
 * is the blocking resolver library on a small pool, then plain UDP to the same servers, then the
 * DoH endpoints in turn; a busy pool or an enterprise LAN starts at UDP, an active VPN at DoH.
 * Path changes refresh the server list and set the VPN and LAN flags that pick the starting point,
 * all under dnsServerLock_. Each step checks that an answer fits the query, and no further step
 * starts after the deadline or once destruction has begun.
 */
#include "dnsproxy/SystemDNSResolver.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "dnsproxy/DNSMessage.h"
#include "dnsproxy/RandomQueryID.h"
#include "dnsproxy/ResolverShim.h"
#include "platform/PathMonitor.h"

namespace ferrow::dnsproxy {

namespace {

std::string joined(const std::vector<platform::SocketAddress>& servers) {
    std::string text;
    for (const auto& server : servers) text += (text.empty() ? "" : ", ") + server.toString();
    return text;
}

std::vector<std::string> addresses(const std::vector<platform::SocketAddress>& servers) {
    std::vector<std::string> list;
    for (const auto& server : servers) list.push_back(server.address());
    return list;
}

// Lists the servers in file order without duplicates. A zone suffix is cut before parsing, so
// "ADDRESS%eth0" is read as "ADDRESS"; values that do not parse are skipped, and an unreadable
// file gives an empty list.
std::vector<platform::SocketAddress> nameservers(const std::filesystem::path& path, uint16_t port) {
    std::vector<platform::SocketAddress> result;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyword, value;
        if (!(words >> keyword >> value) || keyword != "nameserver") continue;
        if (auto percent = value.find('%'); percent != std::string::npos) value.resize(percent);  // scope id
        if (auto server = platform::SocketAddress::parse(value, port)) {
            if (std::find(result.begin(), result.end(), *server) == result.end()) result.push_back(*server);
        }
    }
    return result;
}

// The loopback addresses on which systemd-resolved listens; the port is not compared.
bool isLocalStub(const platform::SocketAddress& server) {
    return server.address() == "127.0.0.53" || server.address() == "127.0.0.54";
}

// A complete answer to this query; anything else moves the chain on.
bool usable(const std::vector<uint8_t>& query, const std::optional<std::vector<uint8_t>>& answer) {
    return answer && DNSMessage::answersQuery(query, *answer);
}

}  // namespace

SystemDNSResolver::SystemDNSResolver(Options options, NWConnectionDNSResolver& udp, platform::Logger logger)
    : options_(std::move(options)),
      udp_(udp),
      logger_(std::move(logger)),
      libraryPool_("dnsproxy.resolver", std::max(1u, options_.libraryThreads)) {
    // A bad URL costs only its own entry; the others keep their order, which is the order in which
    // they are tried.
    for (const auto& url : options_.fallbackDoHURLs) {
        try {
            dohFallbacks_.push_back(
                std::make_unique<DoHResolver>(url, logger_.withCategory("DoHResolver"), options_.tls));
        } catch (const std::invalid_argument& error) {
            logger_.error("[INIT] Ignoring DoH fall-back: %s", error.what());
        }
    }
    logger_.info("[INIT] SystemDNSResolver initializing with VPN-aware resolver (resolv.conf + res_nsend)");
    // Fills the list before monitoring starts, so there are servers to ask even if no path report
    // ever comes.
    refreshDNSServers();
    if (options_.monitorPath) {
        try {
            pathMonitor_ = std::make_unique<platform::PathMonitor>(
                [this](const std::vector<std::string>& interfaces) {
                    // The flag is passed before it is set, so the first report settles the network
                    // class without calling the change handler, and later ones call it.
                    handlePathChange(interfaces, firstPathSeen_);
                    firstPathSeen_ = true;
                });
            logger_.debug("[PATH-MONITOR] Started network path monitoring");
        } catch (const std::system_error& error) {
            // Not fatal: refreshIfStale still rereads the servers, but the VPN and LAN flags then
            // stay as they are, since only handlePathChange sets them.
            logger_.error("[PATH-MONITOR] Cannot monitor the network path: %s", error.what());
        }
    }
    logger_.info("[INIT] SystemDNSResolver ready - DNS servers: %s", joined(dnsServers()).c_str());
}

SystemDNSResolver::~SystemDNSResolver() {
    // Set first, so that failed steps completing during the teardown below end with an empty
    // result instead of starting the next step. The monitor and the pool go before the DoH
    // resolvers because their callbacks use this object's members.
    stopping_.store(true);
    pathMonitor_.reset();
    libraryPool_.stop();
    // Their destructors complete what is pending; no next endpoint is tried.
    dohFallbacks_.clear();
}

void SystemDNSResolver::setOnNetworkChange(std::function<void()> handler) {
    std::lock_guard lock(handlerLock_);
    onNetworkChange_ = std::move(handler);
}

// Keeps the proxy from asking itself, which would send a query round in a loop. Port and family
// must agree: an IPv4 wildcard on port 53 excludes IPv4 loopback on port 53, but not on port 5353.
bool SystemDNSResolver::isExcluded(const platform::SocketAddress& server) const {
    return std::any_of(options_.excluded.begin(), options_.excluded.end(), [&](const platform::SocketAddress& own) {
        if (own.port() != server.port() || own.isIPv6() != server.isIPv6()) return false;
        if (own.address() == server.address()) return true;
        // A wildcard listener also answers on the loopback addresses.
        return own.isUnspecified() && (server.isLoopback() || server.isUnspecified());
    });
}

std::vector<platform::SocketAddress> SystemDNSResolver::readServers() {
    auto listed = nameservers(options_.resolvConfPath, options_.serverPort);
    // The stub file is read only when every listed server is a local stub; with one other server
    // in the list, the stubs are just filtered out below. The empty check is needed because all_of
    // is true for an empty list.
    if (!listed.empty() && std::all_of(listed.begin(), listed.end(), isLocalStub) &&
        std::filesystem::exists(options_.stubResolvConfPath)) {
        listed = nameservers(options_.stubResolvConfPath, options_.serverPort);
    }
    std::vector<platform::SocketAddress> kept;
    for (const auto& server : listed) {
        if (isExcluded(server) || isLocalStub(server)) continue;
        kept.push_back(server);
    }
    return kept;
}

// Reads the files without the lock, so queries asking for the list do not wait for the disk. The
// refresh time is also set when the fall-back servers are used, so the files are looked at again
// only after the interval or a path change.
void SystemDNSResolver::refreshDNSServers() {
    auto servers = readServers();
    if (servers.empty()) {
        logger_.info("[RESOLVCONF] No valid DNS servers found, using fallback");
        for (const auto& text : options_.fallbackServers) {
            if (auto server = platform::SocketAddress::parse(text, options_.serverPort)) servers.push_back(*server);
        }
    } else {
        logger_.info("[RESOLVCONF] Found %zu DNS servers: %s", servers.size(), joined(servers).c_str());
    }
    std::lock_guard lock(dnsServerLock_);
    dnsServers_ = std::move(servers);
    lastServerRefresh_ = std::chrono::steady_clock::now();
}

void SystemDNSResolver::refreshIfStale() {
    bool stale;
    {
        std::lock_guard lock(dnsServerLock_);
        stale = std::chrono::steady_clock::now() - lastServerRefresh_ > options_.serverRefreshInterval;
    }
    // Called after the lock is released, because refreshDNSServers takes it again. Two threads may
    // both find the list stale; both then read the files and the later result stands.
    if (stale) refreshDNSServers();
}

std::vector<platform::SocketAddress> SystemDNSResolver::dnsServers() const {
    // Gives out a copy, so callers can use the list while a refresh replaces it.
    std::lock_guard lock(dnsServerLock_);
    return dnsServers_;
}

bool SystemDNSResolver::isVPNActive() const {
    std::lock_guard lock(dnsServerLock_);
    return isVPNActive_;
}

bool SystemDNSResolver::isEnterpriseLAN() const {
    std::lock_guard lock(dnsServerLock_);
    return isEnterpriseLAN_;
}

void SystemDNSResolver::handlePathChange(const std::vector<std::string>& interfaces, bool notify) {
    std::string names;
    for (const auto& name : interfaces) names += (names.empty() ? "" : ", ") + name;
    logger_.info("[PATH-CHANGE] Network changed - interfaces: %s", names.c_str());
    // Must come before the detection, which judges the interfaces together with the servers of the
    // new network.
    refreshDNSServers();
    auto result = vpnDetector_.detect(interfaces, addresses(dnsServers()));
    bool vpnChanged, lanChanged, enterprise;
    {
        std::lock_guard lock(dnsServerLock_);
        // A VPN takes precedence: private DNS with a tunnel gives VPN only, private DNS without
        // one gives enterprise LAN, so the two flags are never both set. The changes are worked
        // out before the old values are overwritten.
        enterprise = result.hasPrivateDNS && !result.isVPNActive;
        vpnChanged = isVPNActive_ != result.isVPNActive;
        lanChanged = isEnterpriseLAN_ != enterprise;
        isVPNActive_ = result.isVPNActive;
        isEnterpriseLAN_ = enterprise;
    }
    // Transitions of the network class are written at every logging level.
    const auto always = logger_.withOwnLevel();
    if (vpnChanged) {
        if (result.isVPNActive) {
            always.notice("[VPN-DETECTED] VPN tunnel active (%s)", result.reason.value_or("unknown").c_str());
        } else {
            always.notice("[VPN-DETECTED] VPN tunnel disconnected");
        }
    }
    if (lanChanged) {
        if (enterprise) {
            std::string list;
            for (const auto& server : result.privateDNSServers) list += (list.empty() ? "" : ", ") + server;
            always.notice("[PATH-CHANGE] Private DNS (%s) — enterprise/school LAN, not VPN", list.c_str());
        } else {
            always.notice("[PATH-CHANGE] Left enterprise LAN");
        }
    }
    if (!notify) return;
    // The handler is copied and called without the lock, so it may itself call setOnNetworkChange.
    // It runs after the flags are set, so queries it starts already take the new route.
    std::function<void()> handler;
    {
        std::lock_guard lock(handlerLock_);
        handler = onNetworkChange_;
    }
    if (handler) handler();
}

// Picks the first step of the chain from one consistent reading of both flags; a path change
// during the query does not alter the route already chosen.
void SystemDNSResolver::resolve(std::vector<uint8_t> query, Deadline deadline, Completion completion) {
    bool vpn, enterprise;
    {
        std::lock_guard lock(dnsServerLock_);
        vpn = isVPNActive_;
        enterprise = isEnterpriseLAN_;
    }
    if (vpn) {
        logger_.info("[RESOLVE] VPN active - using DoH directly (provider can't reach VPN DNS)");
        resolveViaDoH(std::move(query), std::move(completion), deadline);
        return;
    }
    if (enterprise) {
        logger_.info("[RESOLVE] Enterprise LAN - using NWConnection UDP resolver");
        resolveViaUDP(std::move(query), deadline,
                      "[RESOLVE] NWConnection failed on enterprise LAN, trying DoH last resort",
                      std::move(completion));
        return;
    }
    // The counter covers waiting and running calls: with a pool size of 4 and 4 calls open, the
    // next query goes by UDP.
    if (libraryCalls_.load() >= libraryPool_.size()) {
        // Blocking calls would queue behind slow servers: the same servers by plain UDP.
        logger_.debug("[RESOLVE] Resolver library busy - using NWConnection UDP");
        resolveViaUDP(std::move(query), deadline, "[RESOLVE] NWConnection failed, trying DoH last resort",
                      std::move(completion));
        return;
    }
    // A copy made before the query is moved away; it is needed to check the answer and to send the
    // query again by UDP.
    auto shared = std::make_shared<const std::vector<uint8_t>>(query);
    resolveViaSystemLibrary(
        std::move(query),
        [this, shared, deadline, completion = std::move(completion)](std::optional<std::vector<uint8_t>> answer) mutable {
            if (usable(*shared, answer)) {
                logger_.debug("[RESOLVE] System resolver returned %zu bytes", answer->size());
                completion(std::move(answer));
                return;
            }
            // An unusable answer and none at all are treated alike. With the time used up or the
            // object being destroyed, the caller gets an empty result and UDP is not tried.
            if (stopping_.load() || std::chrono::steady_clock::now() >= deadline) return completion(std::nullopt);
            logger_.error("[RESOLVE] System resolver failed, trying NWConnection fallback");
            resolveViaUDP(*shared, deadline, "[RESOLVE] NWConnection also failed, trying DoH last resort",
                          std::move(completion));
        },
        deadline);
}

// Second step of the chain, or the first on an enterprise LAN or when the library is busy;
// lastResortMessage lets the log tell these cases apart. A failure leads on to DoH with the same
// deadline, so the steps share one time budget.
void SystemDNSResolver::resolveViaUDP(std::vector<uint8_t> query, Deadline deadline, std::string lastResortMessage,
                                      Completion completion) {
    refreshIfStale();
    auto servers = dnsServers();
    logger_.debug("[NWCONN-FALLBACK] Trying NWConnection UDP with servers: %s", joined(servers).c_str());
    auto shared = std::make_shared<const std::vector<uint8_t>>(query);
    udp_.resolve(
        std::move(query), std::move(servers),
        [this, shared, deadline, message = std::move(lastResortMessage),
         completion = std::move(completion)](std::optional<std::vector<uint8_t>> answer) mutable {
            if (usable(*shared, answer)) {
                completion(std::move(answer));
                return;
            }
            if (stopping_.load() || std::chrono::steady_clock::now() >= deadline) return completion(std::nullopt);
            logger_.error("%s", message.c_str());
            resolveViaDoH(*shared, std::move(completion), deadline);
        },
        deadline);
}

void SystemDNSResolver::resolveViaDoH(std::vector<uint8_t> query, Completion completion, Deadline deadline) {
    logger_.info("[DOH-FALLBACK] Attempting DoH resolution via the fall-back endpoints");
    // One endpoint after another until one answers the query.
    struct Attempt {
        SystemDNSResolver* self;
        std::shared_ptr<const std::vector<uint8_t>> query;
        Deadline deadline;
        Completion completion;
        static void run(std::shared_ptr<Attempt> attempt, size_t index) {
            auto& self = *attempt->self;
            // Tested before dohFallbacks_ is touched: the destructor is clearing that list when
            // completions of pending requests arrive here.
            if (self.stopping_.load()) return attempt->completion(std::nullopt);
            // Running past the end is how failure is reported: with two endpoints that both fail,
            // index goes 0, 1, 2, and 2 gives the empty result.
            if (index >= self.dohFallbacks_.size() || std::chrono::steady_clock::now() >= attempt->deadline) {
                if (self.dohFallbacks_.empty()) self.logger_.error("[DOH-FALLBACK] No DoH fall-back configured");
                attempt->completion(std::nullopt);
                return;
            }
            self.dohFallbacks_[index]->resolve(
                *attempt->query, attempt->deadline, [attempt, index](std::optional<std::vector<uint8_t>> answer) {
                    auto& self = *attempt->self;
                    if (usable(*attempt->query, answer)) {
                        self.logger_.info("[DOH-FALLBACK] Received %zu byte response", answer->size());
                        attempt->completion(std::move(answer));
                        return;
                    }
                    // Only an answer that came but does not fit the query is logged here; a
                    // missing one moves on without a line.
                    if (answer) self.logger_.error("[DOH-FALLBACK] Bad HTTP response");
                    run(attempt, index + 1);
                });
        }
    };
    auto attempt = std::make_shared<Attempt>(Attempt{
        this, std::make_shared<const std::vector<uint8_t>>(std::move(query)), deadline, std::move(completion)});
    Attempt::run(std::move(attempt), 0);
}

void SystemDNSResolver::resolveViaSystemLibrary(std::vector<uint8_t> query, Completion completion, Deadline deadline) {
    // Counted before posting, so that resolve also sees calls still waiting for a thread.
    ++libraryCalls_;
    boost::asio::post(libraryPool_.context(),
                      [this, query = std::move(query), completion = std::move(completion), deadline]() mutable {
                          std::optional<std::vector<uint8_t>> answer;
                          // A call that waited past its deadline is not made.
                          if (std::chrono::steady_clock::now() < deadline) {
                              refreshIfStale();
                              answer = querySystemLibrary(query, dnsServers());
                          }
                          // Given back before the completion, whose further steps are not library
                          // calls and should not keep other queries off the library.
                          --libraryCalls_;
                          completion(std::move(answer));
                      });
}

// Blocks its thread until the library answers or gives up, so it is run on libraryPool_. Each call
// builds a state of its own and needs no lock. Gives an empty result if no server could be set or
// the query failed.
std::optional<std::vector<uint8_t>> SystemDNSResolver::querySystemLibrary(
    const std::vector<uint8_t>& query, const std::vector<platform::SocketAddress>& servers) {
    std::vector<std::string> copies;
    for (const auto& server : servers) {
        // The form the shim parses: a server on port 5353 becomes "ADDRESS#5353", port 53 needs no
        // suffix.
        copies.push_back(server.port() == 53 ? server.address()
                                             : server.address() + "#" + std::to_string(server.port()));
    }
    std::vector<const char*> pointers;
    // Taken only once copies is complete, since a growing vector moves its strings and would leave
    // earlier pointers dangling.
    for (const auto& copy : copies) pointers.push_back(copy.c_str());
    std::vector<unsigned char> state(size_t(dns_state_size()), 0);
    std::string list = joined(servers);
    if (dns_init_with_servers(state.data(), pointers.data(), int(pointers.size())) != 0) {
        logger_.error("[SYSTEM-DNS] Failed to initialize resolver with %zu servers", servers.size());
        return std::nullopt;
    }
    // A fresh random identifier upstream; the library takes only answers that
    // carry it and the question, from the server asked.
    std::vector<uint8_t> sent = query;
    std::optional<uint16_t> clientID;
    if (sent.size() >= 2) clientID = RandomQueryID::assign(sent);
    // The largest DNS message there can be, as its length over TCP is a 16-bit number.
    std::vector<unsigned char> answer(65535, 0);
    int n = dns_send_query(state.data(), sent.data(), int(sent.size()), answer.data(), int(answer.size()));
    // Saved at once, because the logging below may change errno.
    int error = errno;
    std::optional<std::vector<uint8_t>> result;
    if (n > 0) {
        logger_.debug("[SYSTEM-DNS] Resolution successful (%d bytes) via servers: %s", n, list.c_str());
        // Capped at the buffer's size, so a reported length beyond it cannot lead to reading past
        // the end.
        result.emplace(answer.begin(), answer.begin() + std::min<int>(n, int(answer.size())));
        // The client's identifier goes back in, because the answer is checked against the original
        // query and then passed to its sender.
        if (clientID && result->size() >= 2) RandomQueryID::restore(*result, *clientID);
    } else {
        logger_.error("[SYSTEM-DNS] Resolution failed via servers [%s] - error: %d (%s)", list.c_str(), error,
                      std::strerror(error));
    }
    // Reached after success and failure alike; only a failed initialisation returns earlier.
    dns_destroy_state(state.data());
    return result;
}

}  // namespace ferrow::dnsproxy
