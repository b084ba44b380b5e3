/*
 * Forwards each query to the shared resolver with a server list prepared once at construction, so
 * no query pays for preparing it again.
 */
#include "dnsproxy/PlainDNSUpstream.h"

namespace ferrow::dnsproxy {

// The parameter is already moved from when prepared_ is built, so prepare gets a copy of the
// member servers_.
PlainDNSUpstream::PlainDNSUpstream(NWConnectionDNSResolver& resolver, std::vector<platform::SocketAddress> servers)
    : resolver_(resolver), servers_(std::move(servers)), prepared_(NWConnectionDNSResolver::prepare(servers_)) {}

void PlainDNSUpstream::resolve(std::vector<uint8_t> query, Deadline deadline, Completion completion) {
    resolver_.resolve(std::move(query), prepared_, std::move(completion), deadline);
}

std::string PlainDNSUpstream::description() const {
    std::string text = "plain DNS";
    for (size_t i = 0; i < servers_.size(); ++i) text += (i ? ", " : " ") + servers_[i].toString();
    return text;
}

}  // namespace ferrow::dnsproxy
