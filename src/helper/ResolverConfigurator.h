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
// back. While the managed file is in place its usual owners leave it alone:
// NetworkManager through a drop-in (rc-manager=unmanaged, then reloaded) and
// dhclient through an enter hook, each only where it is installed. The proxy
// takes its upstreams from <support>/upstream-resolv.conf: a link to
// /etc/resolv.conf, or, while the managed one is in place, to the kept file
// (to NetworkManager's own current copy when the kept file is one it wrote),
// never to the proxy itself. Every change of where names go (and only such a
// change) ends with a cache flush.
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

    // Both are idempotent; they throw HelperFailure::failed. pointAtProxy
    // says whether it pointed the resolver back (wrote the drop-in or the file).
    bool pointAtProxy();
    void restore();
    // Makes <support>/upstream-resolv.conf lead where the proxy must read.
    void linkUpstreams();

    std::string dropInText() const;
    std::string managedResolvConfText() const;
    std::string networkManagerDropInText() const;
    std::string dhclientHookText() const;

private:
    // The file at this system path is a regular file that starts with the marker.
    bool isOurs(const char* systemPath) const;
    bool dropInIsOurs() const;
    bool resolvConfIsOurs() const;
    void restartResolved();
    // The managed file's usual owners leave it alone, or take it back.
    void holdResolvConf();
    void releaseResolvConf();
    void reloadNetworkManager();

    const HelperPaths& paths_;
    const ServiceManager& services_;
    Flush flush_;
};

}  // namespace ferrow::helper
