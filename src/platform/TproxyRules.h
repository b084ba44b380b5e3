#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ferrow::platform {

// The kernel set-up that sends the machine's outbound flows to a transparent
// proxy listener: an nftables table that marks all outbound TCP and UDP to
// port 443 (IPv4 and IPv6) in the output hook and hands marked packets to the
// listener in the prerouting hook, and policy routing that delivers marked
// packets locally. Packets carrying the proxy's own mark and packets to local
// addresses are left alone, so relayed connections are not captured again;
// so are the replies of local servers (connections in reply direction): only
// connections this machine opens are diverted.
//
// Every command runs with a fixed argument list and an empty environment;
// only numbers of the options enter the rule text.
class TproxyRules {
public:
    struct Options {
        uint16_t port = 0;
        uint32_t routeMark = 0x46520001;  // packets to divert
        uint32_t proxyMark = 0x46520002;  // the proxy's own sockets
        uint32_t routeTable = 4652;
        bool ipv6 = true;
        // Datagrams of UDP flows not yet answered (a new flow's first ones)
        // an account may send each second, and at once: one account's new
        // source ports, or datagrams nothing answers, cannot crowd the
        // listener everyone's first datagrams share. Beyond that its
        // datagrams are refused as they are sent (EPERM). At once holds a
        // page's new QUIC flows: 300, each a first flight of up to three
        // datagrams before its answer (a post-quantum ClientHello takes two);
        // a flood gains that once, as a second's worth, then the rate holds.
        uint32_t unansweredUdpPerSecond = 1000;
        uint32_t unansweredUdpAtOnce = 1000;
        std::filesystem::path nftPath = "/usr/sbin/nft";
        std::filesystem::path ipPath = "/usr/sbin/ip";
    };
    // argv (the program first) and the text for its standard input; the
    // result is the exit status and what the command wrote to stderr.
    struct CommandResult {
        int status = -1;
        std::string errorOutput;
    };
    using Runner = std::function<CommandResult(const std::vector<std::string>& argv, const std::string& input)>;

    static constexpr const char* tableName = "ferrow_contentfilter";

    explicit TproxyRules(Options options, Runner runner = runCommand);

    // Removes what an earlier run may have left, then installs; on a failure
    // removes what it installed and throws FlowSourceError.
    void install();
    // Removes everything; failures of single steps are ignored. Idempotent.
    // Whether the table was there (this run's, or one a killed run left).
    bool remove();
    bool isInstalled() const {
        std::lock_guard lock(mutex_);
        return installed_;
    }

    // The accounts with subordinate uids: each its uids (its own and its
    // ranges', closed intervals, sorted and merged) that share one bound on
    // unanswered datagrams. Kept for install(); applied at once (the chain
    // of them replaced in one transaction) while installed, and kept once
    // nft took them. Throws FlowSourceError when nft fails; the rules and
    // the accounts before stay, so the same accounts given again are tried
    // again.
    using Intervals = std::vector<std::pair<uint32_t, uint32_t>>;
    void setSubordinateAccounts(std::map<uint32_t, Intervals> accounts);

    // The nft script of install().
    std::string ruleset() const;
    std::vector<std::vector<std::string>> routingCommands(const std::string& verb) const;

    static CommandResult runCommand(const std::vector<std::string>& argv, const std::string& input);

private:
    void run(const std::vector<std::string>& argv, const std::string& input = {});
    bool removeInstalled();
    // The rules of the subordinate accounts' chain, one an account.
    std::string subordinateRules(const std::map<uint32_t, Intervals>& accounts) const;

    Options options_;
    Runner runner_;
    mutable std::recursive_mutex mutex_;  // the accounts and installing
    std::map<uint32_t, Intervals> accounts_;
    bool installed_ = false;
};

}  // namespace ferrow::platform
