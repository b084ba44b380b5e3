/*
 * Answers queries through the DNS servers that a resolv.conf file names at that moment. Each
 * resolve reads the file anew, drops excluded and repeated servers and hands the rest, with query,
 * deadline and completion, to the resolver it holds by reference. Nothing is cached here, so a
 * changed file counts from the next query on.
 */
#include "dnsproxy/ResolvConfUpstream.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <sstream>

namespace ferrow::dnsproxy {

ResolvConfUpstream::ResolvConfUpstream(NWConnectionDNSResolver& resolver, std::filesystem::path resolvConfPath,
                                       std::vector<platform::SocketAddress> excluded, platform::Logger logger,
                                       uint16_t port)
    : resolver_(resolver),
      path_(std::move(resolvConfPath)),
      excluded_(std::move(excluded)),
      logger_(std::move(logger)),
      port_(port) {}

// Port and address family must match first: a listener on port 5353 does not exclude the same
// address on port 53. Without this filter a query could come back to the proxy itself.
bool ResolvConfUpstream::isExcluded(const platform::SocketAddress& server) const {
    return std::any_of(excluded_.begin(), excluded_.end(), [&](const platform::SocketAddress& other) {
        if (other.port() != server.port() || other.isIPv6() != server.isIPv6()) return false;
        if (other.address() == server.address()) return true;
        // A wildcard listener also answers on the loopback addresses.
        return other.isUnspecified() && (server.isLoopback() || server.isUnspecified());
    });
}

// Keeps the file's order; a file that cannot be opened gives an empty list.
std::vector<platform::SocketAddress> ResolvConfUpstream::servers() const {
    std::vector<platform::SocketAddress> result;
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyword, value;
        if (!(words >> keyword >> value) || keyword != "nameserver") continue;
        std::optional<platform::SocketAddress> server;
        try {
            server.emplace(value, port_);  // address literals only
        } catch (const std::invalid_argument&) {
            continue;
        }
        if (isExcluded(*server)) continue;
        if (std::find(result.begin(), result.end(), *server) == result.end()) result.push_back(*server);
    }
    return result;
}

void ResolvConfUpstream::resolve(std::vector<uint8_t> query, Deadline deadline, Completion completion) {
    auto list = servers();
    // An empty list is only logged here; the resolver still gets it, and with it the completion.
    if (list.empty()) logger_.warning("No usable DNS servers in %s", path_.c_str());
    resolver_.resolve(std::move(query), std::move(list), std::move(completion), deadline);
}

std::string ResolvConfUpstream::description() const { return "system DNS (" + path_.string() + ")"; }

}  // namespace ferrow::dnsproxy
