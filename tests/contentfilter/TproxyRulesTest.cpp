#include "platform/TproxyRules.h"

#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/CaptureLogSink.h"
#include "platform/FlowSource.h"
#include "platform/TproxyFlowSource.h"
#include "shared/ChildProcess.h"
#include "support/TempDir.h"

namespace ferrow::platform {
namespace {

using namespace std::chrono_literals;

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
                             "1000/second burst 1000 packets } drop"}) {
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

// An account with subordinate uids has one rule for all of them, taken before
// each uid's own bound; a change while installed replaces that chain alone.
TEST(TproxyRulesTest, AnAccountsSubordinateUidsShareItsBoundAndAChangeReplacesTheirChain) {
    TproxyRules::Options o;
    o.port = 15380;
    Recorder r;
    TproxyRules rules(o, r.runner());
    rules.setSubordinateAccounts({{1500, {{1500, 1500}, {100000, 165535}}}, {1600, {{1600, 1604}}}});
    const std::string script = rules.ruleset();
    const std::string first =
        "\t\tmeta skuid { 1500, 100000-165535 } limit rate over 1000/second burst 1000 packets drop\n";
    const std::string second = "\t\tmeta skuid { 1600-1604 } limit rate over 1000/second burst 1000 packets drop\n";
    const size_t chain = script.find("\tchain subordinate_accounts {\n");
    ASSERT_NE(chain, std::string::npos) << script;
    EXPECT_EQ(script.find(first), chain + std::strlen("\tchain subordinate_accounts {\n")) << script;
    EXPECT_NE(script.find(second), std::string::npos) << script;
    const size_t jump = script.find("meta l4proto udp udp dport 443 ct state new jump subordinate_accounts");
    ASSERT_NE(jump, std::string::npos) << script;
    EXPECT_LT(script.find("ct direction reply return"), jump);
    EXPECT_LT(jump, script.find("update @unanswered_udp"));
    EXPECT_TRUE(r.calls.empty()) << "kept until installed";

    rules.install();
    r.calls.clear();
    r.inputs.clear();
    rules.setSubordinateAccounts({{1500, {{1500, 1500}, {100000, 165535}}}});
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0], (std::vector<std::string>{"/usr/sbin/nft", "-f", "-"}));
    EXPECT_EQ(r.inputs[0], "flush chain inet ferrow_contentfilter subordinate_accounts\n"
                           "table inet ferrow_contentfilter {\n\tchain subordinate_accounts {\n" +
                               first + "\t}\n}\n");
    // The same accounts again: nothing to do.
    rules.setSubordinateAccounts({{1500, {{1500, 1500}, {100000, 165535}}}});
    EXPECT_EQ(r.calls.size(), 1u);
    // nft failing: said, and the installed rules stay as they were.
    r.failAt = 1;
    EXPECT_THROW(rules.setSubordinateAccounts({}), FlowSourceError);
    EXPECT_TRUE(rules.isInstalled());
}

constexpr const char* skippedPrefix = "skipped: ";

// What the child says to its parent, in the file the parent named.
void tellParent(const std::string& text) {
    if (auto report = test::childArgument("report")) std::ofstream(*report) << text << "\n";
}

// A change nft refused is not taken for applied: the rules and the accounts
// stay as they were, and the same accounts given again are tried again and
// kept once nft takes them.
TEST(TproxyRulesTest, AFailedUpdateOfTheSubordinateChainIsTriedAgainAndKeptOnceTaken) {
    TproxyRules::Options o;
    o.port = 15380;
    Recorder r;
    TproxyRules rules(o, r.runner());
    const std::map<uint32_t, TproxyRules::Intervals> before = {{1500, {{1500, 1500}, {100000, 165535}}}};
    const std::map<uint32_t, TproxyRules::Intervals> after = {{1500, {{1500, 1500}, {100000, 165535}}},
                                                              {1600, {{1600, 1600}, {200000, 265535}}}};
    rules.setSubordinateAccounts(before);
    rules.install();
    const std::string installed = rules.ruleset();
    r.calls.clear();
    r.inputs.clear();
    r.failAt = 0;
    EXPECT_THROW(rules.setSubordinateAccounts(after), FlowSourceError);
    EXPECT_EQ(rules.ruleset(), installed) << "what the kernel has";
    r.failAt = SIZE_MAX;
    rules.setSubordinateAccounts(after);
    ASSERT_EQ(r.calls.size(), 2u) << "tried again";
    EXPECT_EQ(r.inputs[1], r.inputs[0]);
    EXPECT_NE(r.inputs[1].find("meta skuid { 1600, 200000-265535 }"), std::string::npos) << r.inputs[1];
    EXPECT_NE(rules.ruleset().find("meta skuid { 1600, 200000-265535 }"), std::string::npos);
    rules.setSubordinateAccounts(after);
    EXPECT_EQ(r.calls.size(), 2u) << "kept once taken";
}

// The flow source's part: an update nft refused is tried again at the next
// look at the file, though the file did not change since. The nft here
// records its scripts and refuses them while a file says so.
TEST(TproxyRulesTest, AFlowSourcesRefusedUpdateIsTriedAgainAtTheNextRecheck) {
    if (::geteuid() != 0) GTEST_SKIP() << "transparent listeners need root";
    test::TempDir dir;
    const auto refuse = dir.path() / "refuse";
    const auto scripts = dir.path() / "scripts";
    const auto nft = dir.path() / "nft";
    std::ofstream(nft) << "#!/bin/sh\n"
                          "if [ \"$1\" = -f ]; then\n"
                          "  [ -e '" << refuse.string() << "' ] && exit 1\n"
                          "  /bin/cat >> '" << scripts.string() << "'\n"
                          "fi\n"
                          "exit 0\n";
    std::filesystem::permissions(nft, std::filesystem::perms::owner_all);
    std::ofstream(dir.path() / "subuid") << "1500:100000:65536\n";
    TproxyFlowSource::Options options;
    options.port = 0;
    options.subordinateIds = dir.path() / "subuid";
    options.rules.nftPath = nft;
    options.rules.ipPath = "/bin/true";
    auto sink = std::make_shared<CaptureLogSink>();
    TproxyFlowSource source(options, Logger("test", "FlowSource", {sink}));
    source.start([](const std::shared_ptr<Flow>&) { return false; });
    const auto recorded = [&] {
        std::ifstream in(scripts);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    ASSERT_NE(recorded().find("meta skuid { 1500, 100000-165535 }"), std::string::npos) << recorded();
    std::ofstream(refuse) << "";
    std::ofstream(dir.path() / "subuid") << "1500:100000:65536\n1600:200000:65536\n";
    const auto eventually = [](const std::function<bool()>& done) {
        for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return done();
    };
    EXPECT_TRUE(eventually([&] { return sink->contains(LogLevel::error, "Subordinate uids' rules were not updated"); }))
        << "refused";
    std::filesystem::remove(refuse);
    EXPECT_TRUE(eventually([&] { return recorded().find("meta skuid { 1600, 200000-265535 }") != std::string::npos; }))
        << recorded();
    source.stop();
}

// The rules in the kernel, in a network namespace of the child's own: an
// account and its subordinate uids together send as many unanswered
// datagrams at once as one uid alone, an account the rules were given while
// installed too; another account has its own bound.
TEST(TproxyRulesTest, InTheKernelAnAccountAndItsSubordinateUidsShareOneBound) {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces and other uids need root";
    for (const char* tool : {"/usr/sbin/nft", "/usr/sbin/ip"}) {
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << "no " << tool;
    }
    // A child that skips exits 0 as one that passes does: it says which, in a file.
    test::TempDir dir;
    const auto report = dir.path() / "report";
    const pid_t child =
        test::spawnTest("TproxyRulesChild.DISABLED_SharedBoundInANamespace", {"--report=" + report.string()});
    const int status = test::waitForChild(child);
    std::string said;
    std::getline(std::ifstream(report), said);
    if (status == 0 && said.rfind(skippedPrefix, 0) == 0) GTEST_SKIP() << said.substr(std::strlen(skippedPrefix));
    EXPECT_EQ(status, 0) << "the child's output says what failed";
    EXPECT_EQ(said, "finished") << "the child did not run to its end";
}

// Datagrams to UDP 443 sent as `uid`, each from a new socket: how many the
// system took.
int sentAs(uid_t uid, int count) {
    int report[2];
    if (::pipe(report) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        int sent = 0;
        if (::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(443);
            to.sin_addr.s_addr = htonl(0x0a090002);  // 10.9.0.2
            for (int i = 0; i < count; ++i) {
                const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                if (fd < 0) continue;
                if (::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 1) ++sent;
                ::close(fd);
            }
        } else {
            sent = -1;
        }
        if (::write(report[1], &sent, sizeof sent) != sizeof sent) ::_exit(2);
        ::_exit(0);
    }
    ::close(report[1]);
    int sent = -1;
    if (::read(report[0], &sent, sizeof sent) != sizeof sent) sent = -1;
    ::close(report[0]);
    test::waitForChild(pid);
    return sent;
}

TEST(TproxyRulesChild, DISABLED_SharedBoundInANamespace) {
    if (::unshare(CLONE_NEWNET) != 0) {
        const std::string reason = std::string("no network namespace here: ") + std::strerror(errno);
        tellParent(skippedPrefix + reason);
        GTEST_SKIP() << reason;
    }
    if (TproxyRules::runCommand({"/usr/sbin/nft", "list", "tables"}, "").status != 0) {
        tellParent(std::string(skippedPrefix) + "nftables is not usable in a network namespace");
        GTEST_SKIP() << "nftables is not usable in a network namespace";
    }
    // 10.9.0.2 is another host's address, reached through lo.
    for (const std::vector<std::string>& command : {std::vector<std::string>{"/usr/sbin/ip", "link", "set", "lo", "up"},
                                                    {"/usr/sbin/ip", "addr", "add", "10.9.0.1/32", "dev", "lo"},
                                                    {"/usr/sbin/ip", "route", "add", "10.9.0.0/24", "dev", "lo"}}) {
        ASSERT_EQ(TproxyRules::runCommand(command, "").status, 0) << command[2];
    }
    TproxyRules::Options o;
    o.port = 9;
    o.ipv6 = false;
    // Almost nothing comes back in the test's time: what passes is the burst.
    o.unansweredUdpPerSecond = 1;
    o.unansweredUdpAtOnce = 100;
    TproxyRules rules(o);
    rules.setSubordinateAccounts({{65534, {{65534, 65534}, {200000, 265535}}}});
    rules.install();
    const int subordinate = sentAs(200001, 300);
    const int owner = sentAs(65534, 300);
    EXPECT_GE(subordinate, 95);
    EXPECT_LE(subordinate + owner, 110) << subordinate << " and " << owner;
    EXPECT_GE(sentAs(65533, 300), 95) << "another account's own bound";
    rules.setSubordinateAccounts({{65534, {{65534, 65534}, {200000, 265535}}}, {65531, {{65531, 65531}, {300000, 365535}}}});
    const int added = sentAs(300001, 300) + sentAs(65531, 300);
    EXPECT_GE(added, 95);
    EXPECT_LE(added, 110);
    rules.remove();
    tellParent("finished");
}

TEST(TproxyRulesTest, RunsARealCommandWithInputAndAnEmptyEnvironment) {
    auto result = TproxyRules::runCommand({"/bin/sh", "-c", "cat >&2; test -z \"$HOME\""}, "to stderr");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errorOutput, "to stderr");
    EXPECT_EQ(TproxyRules::runCommand({"/nonexistent/nft"}, "").status, -1);
}

}  // namespace
}  // namespace ferrow::platform
