#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "helper/HelperPaths.h"
#include "helper/ServiceManager.h"

namespace ferrow::helper {

// Points the system's resolver at the DNS proxy and back. Where
// /etc/resolv.conf leads into /run/systemd/resolve/, systemd-resolved gets a
// drop-in (/etc/systemd/resolved.conf.d/ferrow.conf) that sends every name to
// the proxy; elsewhere /etc/resolv.conf itself is replaced by a managed file
// and the previous one is kept beside it (a link as a link) until it is put
// back. The proxy takes its upstreams from <support>/upstream-resolv.conf: a
// link to /etc/resolv.conf, or to the kept file while the managed one is in
// place, never to the proxy itself. Every change (and only a change) ends
// with a cache flush.
class ResolverConfigurator {
public:
    static constexpr const char* marker = "# Managed by ferrow-helper";
    static constexpr const char* proxyAddress = "127.0.0.1";

    using Flush = std::function<void()>;

    ResolverConfigurator(const HelperPaths& paths, const ServiceManager& services, Flush flush);

    // /etc/resolv.conf leads (through links) into /run/systemd/resolve/.
    bool usesResolved() const;
    // The live effect: the resolver sends names to the proxy now.
    bool pointsAtProxy() const;

    // Both are idempotent; they throw HelperFailure::failed.
    void pointAtProxy();
    void restore();
    // Makes <support>/upstream-resolv.conf lead where the proxy must read.
    void linkUpstreams();

    std::string dropInText() const;
    std::string managedResolvConfText() const;

private:
    bool dropInIsOurs() const;
    bool resolvConfIsOurs() const;
    void restartResolved();

    const HelperPaths& paths_;
    const ServiceManager& services_;
    Flush flush_;
};

}  // namespace ferrow::helper
