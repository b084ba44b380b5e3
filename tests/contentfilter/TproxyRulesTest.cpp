#include "platform/TproxyRules.h"

#include <gtest/gtest.h>

#include "platform/FlowSource.h"

namespace ferrow::platform {
namespace {

struct Recorder {
    std::vector<std::vector<std::string>> calls;
    std::vector<std::string> inputs;
    size_t failAt = SIZE_MAX;  // index of the call that fails

    TproxyRules::Runner runner() {
        return [this](const std::vector<std::string>& argv, const std::string& input) {
            calls.push_back(argv);
            inputs.push_back(input);
            return TproxyRules::CommandResult{calls.size() - 1 == failAt ? 2 : 0, "RTNETLINK answers: nope\n"};
        };
    }
};

TEST(TproxyRulesTest, InstallsWithFixedArgumentListsAndRemovesWhatItInstalled) {
    TproxyRules::Options o;
    o.port = 15380;
    Recorder r;
    TproxyRules rules(o, r.runner());
    rules.install();
    EXPECT_TRUE(rules.isInstalled());
    // Stale rules of an earlier run go first (5 removals), then the script and the routing.
    ASSERT_EQ(r.calls.size(), 5u + 1u + 4u);
    EXPECT_EQ(r.calls[0], (std::vector<std::string>{"/usr/sbin/nft", "delete", "table", "inet", "ferrow_contentfilter"}));
    EXPECT_EQ(r.calls[5], (std::vector<std::string>{"/usr/sbin/nft", "-f", "-"}));
    EXPECT_EQ(r.inputs[5], rules.ruleset());
    EXPECT_EQ(r.calls[6], (std::vector<std::string>{"/usr/sbin/ip", "-4", "rule", "add", "fwmark", "0x46520001", "lookup",
                                                    "4652"}));
    EXPECT_EQ(r.calls[9], (std::vector<std::string>{"/usr/sbin/ip", "-6", "route", "add", "local", "::/0", "dev", "lo",
                                                    "table", "4652"}));
    const std::string script = rules.ruleset();
    for (const char* part : {"meta mark 0x46520002 return", "fib daddr type local return",
                             "meta l4proto tcp meta mark set 0x46520001",
                             "meta l4proto udp udp dport 443 meta mark set 0x46520001",
                             "tproxy ip to 127.0.0.1:15380", "tproxy ip6 to [::1]:15380",
                             "udp dport 443 ct state new update @unanswered_udp { meta skuid limit rate over "
                             "1000/second burst 200 packets } drop"}) {
        EXPECT_NE(script.find(part), std::string::npos) << part;
    }
    r.calls.clear();
    rules.remove();
    EXPECT_FALSE(rules.isInstalled());
    EXPECT_EQ(r.calls.size(), 5u);
}

// Replies of local servers to remote clients leave through the output hook
// too: they are let go before anything is marked.
TEST(TproxyRulesTest, OnlyConnectionsThisMachineOpensAreMarked) {
    TproxyRules::Options o;
    o.port = 15380;
    Recorder r;
    const std::string script = TproxyRules(o, r.runner()).ruleset();
    const size_t replies = script.find("\t\tct direction reply return\n");
    ASSERT_NE(replies, std::string::npos) << script;
    const size_t output = script.find("chain output");
    const size_t prerouting = script.find("chain prerouting");
    EXPECT_LT(output, replies);
    EXPECT_LT(replies, prerouting);
    // An account's unanswered datagrams beyond its rate are dropped before anything is marked.
    const size_t newFlows = script.find("ct state new update @unanswered_udp");
    EXPECT_LT(replies, newFlows);
    EXPECT_LT(newFlows, script.find("meta l4proto udp udp dport 443 meta mark set"));
    for (const char* mark : {"meta l4proto tcp meta mark set", "meta l4proto udp udp dport 443 meta mark set"}) {
        EXPECT_LT(replies, script.find(mark)) << mark;
    }
}

TEST(TproxyRulesTest, AFailedStepRemovesEverythingAndReportsTheCommand) {
    TproxyRules::Options o;
    o.port = 9;
    Recorder r;
    r.failAt = 7;  // the IPv4 local route
    TproxyRules rules(o, r.runner());
    try {
        rules.install();
        FAIL() << "no error";
    } catch (const FlowSourceError& e) {
        EXPECT_STREQ(e.what(),
                     "Network rule command failed (/usr/sbin/ip -4 route add local 0.0.0.0/0 dev lo table 4652, "
                     "status 2): RTNETLINK answers: nope");
    }
    EXPECT_FALSE(rules.isInstalled());
    ASSERT_EQ(r.calls.size(), 8u + 5u);
    EXPECT_EQ(r.calls[8], (std::vector<std::string>{"/usr/sbin/nft", "delete", "table", "inet", "ferrow_contentfilter"}));
}

TEST(TproxyRulesTest, RunsARealCommandWithInputAndAnEmptyEnvironment) {
    auto result = TproxyRules::runCommand({"/bin/sh", "-c", "cat >&2; test -z \"$HOME\""}, "to stderr");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errorOutput, "to stderr");
    EXPECT_EQ(TproxyRules::runCommand({"/nonexistent/nft"}, "").status, -1);
}

}  // namespace
}  // namespace ferrow::platform
