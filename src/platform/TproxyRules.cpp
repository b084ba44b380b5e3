/*
 * Diverts the machine's outgoing flows to a local transparent listener by generating an nftables
 * table and matching policy routes, and applying both through external commands. Packets marked in
 * the output chain are routed to loopback by the mark's own routing table, and the prerouting
 * chain then hands them to the listener's port. Installing first clears what is there, loads the
 * table and adds the routes, undoing everything if a step fails. Limits for accounts' subordinate
 * uids live in a chain of their own, so they can be replaced while the rest stays in force.
 */
#include "platform/TproxyRules.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/FlowSource.h"

namespace ferrow::platform {

namespace {

std::string hex(uint32_t value) {
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

// Sets the descriptor to -1, so closing the same variable again does nothing.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

TproxyRules::TproxyRules(Options options, Runner runner) : options_(std::move(options)), runner_(std::move(runner)) {}

// One rule per account, so all its uids draw on a single limit instead of getting one each.
// Intervals 100000-165535 and 200000-200000 give "meta skuid { 100000-165535, 200000 }". An
// account without intervals is skipped, as nft rejects an empty set.
std::string TproxyRules::subordinateRules(const std::map<uint32_t, Intervals>& accounts) const {
    std::ostringstream s;
    for (const auto& [owner, intervals] : accounts) {
        if (intervals.empty()) continue;
        s << "\t\tmeta skuid { ";
        for (size_t i = 0; i < intervals.size(); ++i) {
            const auto [first, last] = intervals[i];
            s << (i ? ", " : "") << first;
            if (last != first) s << "-" << last;
        }
        s << " } limit rate over " << options_.unansweredUdpPerSecond << "/second burst "
          << options_.unansweredUdpAtOnce << " packets drop\n";
    }
    return s.str();
}

void TproxyRules::setSubordinateAccounts(std::map<uint32_t, Intervals> accounts) {
    std::lock_guard lock(mutex_);
    if (accounts == accounts_) return;
    // Before installation the accounts are only stored; ruleset() writes them into the chain
    // later.
    if (!installed_) {
        accounts_ = std::move(accounts);
        return;
    }
    // Kept once nft took them: a failed update leaves the accounts of the
    // rules in force, so the same accounts given again are tried again.
    std::string script = std::string("flush chain inet ") + tableName + " subordinate_accounts\n" +
                         "table inet " + tableName + " {\n\tchain subordinate_accounts {\n" +
                         subordinateRules(accounts) + "\t}\n}\n";
    // The flush is needed because loading a chain block appends to the rules already in it. nft
    // applies the whole input as one transaction, so the chain is never seen empty in between.
    run({options_.nftPath.string(), "-f", "-"}, script);
    accounts_ = std::move(accounts);
}

std::string TproxyRules::ruleset() const {
    std::lock_guard lock(mutex_);
    const std::string route = hex(options_.routeMark);
    const std::string proxy = hex(options_.proxyMark);
    const std::string port = std::to_string(options_.port);
    const std::string rate = std::to_string(options_.unansweredUdpPerSecond);
    const std::string burst = std::to_string(options_.unansweredUdpAtOnce);
    std::ostringstream s;
    // Order matters in the output chain. Packets carrying the proxy mark return first, otherwise
    // the relay's own connections would be diverted back to it; local destinations and replies are
    // left alone too. UDP to port 443 stays in state new until an answer is seen, so only
    // unanswered packets count against the limits, which must come before the marking. Setting the
    // mark in a route hook makes the kernel route the packet again.
    s << "table inet " << tableName << " {\n"
      << "\tset unanswered_udp {\n"
      << "\t\ttype uid\n"
      << "\t\tsize 65536\n"
      << "\t\tflags dynamic,timeout\n"
      << "\t\ttimeout 1m\n"
      << "\t}\n"
      << "\tchain subordinate_accounts {\n"
      << subordinateRules(accounts_) << "\t}\n"
      << "\tchain output {\n"
      << "\t\ttype route hook output priority mangle; policy accept;\n"
      << "\t\tmeta mark " << proxy << " return\n"
      << "\t\tfib daddr type local return\n"
      << "\t\tct direction reply return\n"
      << "\t\tmeta l4proto udp udp dport 443 ct state new jump subordinate_accounts\n"
      << "\t\tmeta l4proto udp udp dport 443 ct state new update @unanswered_udp { meta skuid limit rate over "
      << rate << "/second burst " << burst << " packets } drop\n"
      << "\t\tmeta l4proto tcp meta mark set " << route << "\n"
      << "\t\tmeta l4proto udp udp dport 443 meta mark set " << route << "\n"
      << "\t}\n"
      << "\tchain prerouting {\n"
      << "\t\ttype filter hook prerouting priority mangle; policy accept;\n"
      << "\t\tmeta mark " << route << " meta nfproto ipv4 meta l4proto { tcp, udp } tproxy ip to 127.0.0.1:" << port
      << " accept\n";
    if (options_.ipv6) {
        s << "\t\tmeta mark " << route << " meta nfproto ipv6 meta l4proto { tcp, udp } tproxy ip6 to [::1]:" << port
          << " accept\n";
    }
    s << "\t}\n"
      << "}\n";
    return s.str();
}

// The same list serves "add" and "del", so removal matches what was added. The rule sends packets
// with the route mark to the table, whose local default route on lo makes any destination count as
// this host; that brings them to the prerouting chain.
std::vector<std::vector<std::string>> TproxyRules::routingCommands(const std::string& verb) const {
    const std::string ip = options_.ipPath.string();
    const std::string mark = hex(options_.routeMark);
    const std::string table = std::to_string(options_.routeTable);
    std::vector<std::vector<std::string>> commands = {
        {ip, "-4", "rule", verb, "fwmark", mark, "lookup", table},
        {ip, "-4", "route", verb, "local", "0.0.0.0/0", "dev", "lo", "table", table},
    };
    if (options_.ipv6) {
        commands.push_back({ip, "-6", "rule", verb, "fwmark", mark, "lookup", table});
        commands.push_back({ip, "-6", "route", verb, "local", "::/0", "dev", "lo", "table", table});
    }
    return commands;
}

void TproxyRules::run(const std::vector<std::string>& argv, const std::string& input) {
    CommandResult result = runner_(argv, input);
    if (result.status == 0) return;
    std::string line;
    for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
    // Trailing line ends are cut so that the message stays on one line when the tool printed only
    // one.
    std::string detail = result.errorOutput;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    throw FlowSourceError("Network rule command failed (" + line + ", status " + std::to_string(result.status) +
                          "): " + detail);
}

void TproxyRules::install() {
    std::lock_guard lock(mutex_);
    // Leftovers of an earlier run go first: a rule or route still present would make its "add"
    // fail.
    removeInstalled();
    installed_ = true;
    try {
        run({options_.nftPath.string(), "-f", "-"}, ruleset());
        for (const auto& command : routingCommands("add")) run(command);
    } catch (...) {
        removeInstalled();
        throw;
    }
}

bool TproxyRules::remove() {
    std::lock_guard lock(mutex_);
    return removeInstalled();
}

// Calls the runner directly instead of run(), so a missing table or route does not throw and the
// remaining deletions still happen. The result tells only whether the table could be deleted, not
// how the routes fared.
bool TproxyRules::removeInstalled() {
    const bool found = runner_({options_.nftPath.string(), "delete", "table", "inet", tableName}, {}).status == 0;
    for (const auto& command : routingCommands("del")) runner_(command, {});
    installed_ = false;
    return found;
}

TproxyRules::CommandResult TproxyRules::runCommand(const std::vector<std::string>& argv, const std::string& input) {
    CommandResult result;
    int in[2] = {-1, -1};
    int err[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends out of the child; the copies made by dup2 below lose that
    // flag and stay open as its stdin and stderr.
    if (::pipe2(in, O_CLOEXEC) != 0) return result;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        closeFd(in[0]);
        closeFd(in[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // The child gets an empty environment, and posix_spawn does not search PATH, so argv[0] has to
    // be a path.
    char* envp[] = {nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends; holding err[1] would keep the read loop below from ever
    // reaching end of file.
    closeFd(in[0]);
    closeFd(err[1]);
    if (rc != 0) {
        result.errorOutput = std::string("cannot run ") + argv[0] + ": " + std::strerror(rc);
        closeFd(in[1]);
        closeFd(err[0]);
        return result;
    }
    // The scripts are small: written whole before stderr is read.
    size_t off = 0;
    // A child that exits without reading its input makes write raise SIGPIPE, which by default
    // ends the process. Blocked for this thread, it leaves write failing with EPIPE, which ends
    // the loop. Blocking after the spawn keeps the child from inheriting the mask.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    while (off < input.size()) {
        ssize_t n = ::write(in[1], input.data() + off, input.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
    // End of file tells a command reading its script from stdin that it is complete.
    closeFd(in[1]);
    timespec none{0, 0};
    // Takes a pending SIGPIPE off the thread before the old mask returns, or it would be delivered
    // then.
    while (sigtimedwait(&pipeSignal, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    char buffer[1024];
    while (true) {
        ssize_t n = ::read(err[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Reading goes on past the cap so the child cannot block on a full pipe. The size is
        // checked before appending, so at most 8191 + 1024 = 9215 bytes are kept.
        if (result.errorOutput.size() < 8192) result.errorOutput.append(buffer, static_cast<size_t>(n));
    }
    closeFd(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and reports -1, which run() treats as a failure.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace ferrow::platform
