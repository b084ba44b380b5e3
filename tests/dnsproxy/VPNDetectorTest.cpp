/*
 * Runs one detector over a table of interface names and DNS server addresses and compares every
 * field of the result the table describes. The rows fix the order of evidence: a matching
 * interface gives the reason even when a CGNAT server is present, and just the first such
 * interface is named, while several CGNAT servers are joined in one reason. The list of private
 * servers is filled whatever the verdict is.
 */
#include "dnsproxy/VPNDetector.h"

#include <gtest/gtest.h>

namespace ferrow::dnsproxy {
namespace {

TEST(VPNDetectorTest, ClassifiesInterfacesAndServers) {
    using Strings = std::vector<std::string>;
    struct Case {
        Strings interfaces, servers;
        bool vpn;
        std::optional<std::string> reason;
        Strings privateServers;
    } cases[] = {
        {{"en0", "utun3"}, {"192.168.1.1"}, false, std::nullopt, {"192.168.1.1"}},
        {{"en0", "ipsec0"}, {}, true, "interface: ipsec0", {}},
        {{"eth0", "ipsec1", "ppp0"}, {}, true, "interface: ipsec1", {}},
        {{"ppp0"}, {}, true, "interface: ppp0", {}},
        {{"wg0", "tun0"}, {"203.0.113.5"}, false, std::nullopt, {}},
        {{"en0"}, {"100.100.100.100", "203.0.113.5"}, true, "CGNAT DNS: 100.100.100.100", {}},
        {{"en0"}, {"100.64.0.1", "100.127.0.1"}, true, "CGNAT DNS: 100.64.0.1, 100.127.0.1", {}},
        {{"en0"}, {"100.63.0.1", "100.128.0.1", "100.x.1.1"}, false, std::nullopt, {}},
        {{}, {"172.16.0.1", "172.31.255.255", "172.32.0.1", "172.15.0.1"}, false, std::nullopt,
         {"172.16.0.1", "172.31.255.255"}},
        {{"ipsec0"}, {"10.0.0.1"}, true, "interface: ipsec0", {"10.0.0.1"}},
        {{"ipsec0"}, {"100.64.0.1"}, true, "interface: ipsec0", {}},
        {{}, {}, false, std::nullopt, {}},
        {{}, {"fd00::1", "2001:db8::1"}, false, std::nullopt, {}},
    };
    VPNDetector detector;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.interfaces) + " " + ::testing::PrintToString(c.servers));
        auto result = detector.detect(c.interfaces, c.servers);
        EXPECT_EQ(result.isVPNActive, c.vpn);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(result.privateDNSServers, c.privateServers);
        EXPECT_EQ(result.hasPrivateDNS, !c.privateServers.empty());
    }
}

}  // namespace
}  // namespace ferrow::dnsproxy
