// The content-filter executable as a transparent proxy in network namespaces
// (as in ContentFilterEndToEndTest), and programs of another account that try
// to be taken for a program whose rule allows everything: run by the loader
// with that program mapped and their command line naming it (or naming a
// file that does not exist), run by the loader with their own file unmapped,
// given its file as their executable in a user namespace of their own,
// started with the account's library preloaded, or traced. None gets the
// allowance: the lists decide (the blocked name is reset), and a program whose
// rule blocks it stays blocked wherever it is mapped. Needs root, `ip` and nft.

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "NamespacePair.h"
#include "ProviderFixture.h"
#include "support/ProcessMaps.h"
#include "support/ReportingProcess.h"
#include "support/TempDir.h"

// Passed to posix_spawn in startFilter, so the filter inherits the test's own environment. The
// programs that probe are given an explicit list instead, which keeps the test's variables out of
// what they load.
extern char** environ;

// The case table leaves trailing fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ferrow::contentfilter::allowancee2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using ferrow::test::loaderOfThisProcess;
using testing::address;
using testing::ipTool;
using testing::runCommand;
using testing::socketIn;

constexpr const char* nftTool = "/usr/sbin/nft";
constexpr const char* unshareTool = "/usr/bin/unshare";
// The client address belongs to the namespace where the filter and the probing programs run, the
// origin address to the one where Origin listens. The probes aim at the origin address, and it is
// also what the expected BLOCK ALL lines name the flow by.
constexpr const char* clientAddress = "10.232.0.1";
constexpr const char* originAddress = "10.232.0.2";
// The account the probing programs run under unless an attempt asks for root. It also owns the
// library the tests preload or map, so that file is one that not only root can write.
constexpr uid_t nobody = 65534;

// The origin: UDP 443 answers each datagram with its bytes; TCP 8080 answers
// an HTTP request with "origin body for HOST".
class Origin {
public:
    // Makes both sockets inside the given namespace but serves them from a thread of the test
    // process: a socket stays in the network namespace it was made in, whichever thread uses it.
    // Binding and listening finish before the constructor returns, so a probe started afterwards
    // finds the ports open.
    explicit Origin(const std::string& ns) {
        udp_ = socketIn(ns, AF_INET, SOCK_DGRAM);
        tcp_ = socketIn(ns, AF_INET, SOCK_STREAM);
        const auto quic = address(originAddress, 443);
        const auto web = address(originAddress, 8080);
        int one = 1;
        ::setsockopt(tcp_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (udp_ < 0 || tcp_ < 0 || ::bind(udp_, reinterpret_cast<const sockaddr*>(&quic), sizeof quic) != 0 ||
            ::bind(tcp_, reinterpret_cast<const sockaddr*>(&web), sizeof web) != 0 || ::listen(tcp_, 64) != 0) {
            throw std::runtime_error("origin sockets failed");
        }
        // Started last, once both sockets are bound and listening, since serve reads the
        // descriptors without a lock.
        thread_ = std::thread([this] { serve(); });
    }
    // Clears the flag, then joins, and closes the sockets last, so the thread never polls a closed
    // descriptor. An idle thread sees the flag within one 100 ms poll; one busy in answer may
    // first wait out that call's five-second limit.
    ~Origin() {
        serving_ = false;
        thread_.join();
        ::close(udp_);
        ::close(tcp_);
    }
    // Read by the test's thread while the serving thread may be counting, hence the atomic
    // counter.
    int requests() const { return requests_.load(); }

private:
    // One thread serves both sockets and calls answer inline, so connections are taken one at a
    // time and datagrams wait in the socket's queue meanwhile. A poll that times out or fails goes
    // back to the test of serving_.
    void serve() {
        while (serving_) {
            pollfd waiting[2] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
            if (::poll(waiting, 2, 100) <= 0) continue;
            if (waiting[0].revents & POLLIN) {
                char datagram[2048];
                sockaddr_storage from{};
                socklen_t length = sizeof from;
                // MSG_DONTWAIT keeps the loop from hanging when poll reported a datagram that the
                // kernel then dropped, for instance for a bad checksum. The sender's address is
                // kept because the echo must go back to the port it came from.
                const ssize_t n = ::recvfrom(udp_, datagram, sizeof datagram, MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                if (n > 0) {
                    ::sendto(udp_, datagram, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), length);
                }
            }
            if (waiting[1].revents & POLLIN) {
                // The connection is made non-blocking so that a recv in answer cannot outlast its
                // deadline.
                const int c = ::accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (c >= 0) answer(c);
            }
        }
    }
    // Reads until the blank line that ends the headers, the peer's close or an error, or five
    // seconds. It takes ownership of the descriptor and closes it on every path, with or without a
    // reply.
    void answer(int c) {
        std::string request;
        const auto limit = std::chrono::steady_clock::now() + 5s;
        while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < limit) {
            pollfd waiting{c, POLLIN, 0};
            // The short timeout lets the loop look at the deadline again even when the client
            // sends nothing.
            if (::poll(&waiting, 1, 100) <= 0) continue;
            char buffer[2048];
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
        }
        // Only a connection that delivered a Host header is counted and answered, so one that is
        // reset before its request arrives leaves the count alone. That makes requests() a measure
        // of names actually reached.
        if (auto at = request.find("Host: "); at != std::string::npos) {
            ++requests_;
            // Takes the text between "Host: " and the end of its line. In "GET / HTTP/1.1\r\nHost:
            // blocked.example\r\n\r\n" the header is at 16 and its line ends at 37, so 15
            // characters are taken from 22. The body is then "origin body for blocked.example",
            // with a Content-Length of 31.
            const std::string body = "origin body for " + request.substr(at + 6, request.find("\r\n", at) - at - 6);
            const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                         "\r\nConnection: close\r\n\r\n" + body;
            // MSG_NOSIGNAL turns a client that has already gone into an error return. Without it
            // SIGPIPE would end the whole test process.
            ssize_t sent = ::send(c, response.data(), response.size(), MSG_NOSIGNAL);
            (void)sent;
        }
        ::close(c);
    }

    int udp_ = -1;
    int tcp_ = -1;
    std::atomic<bool> serving_{true};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// Builds the namespaces, the filter's folders and the origin for each test, but leaves starting
// the filter to the test, because the rules name program copies the test has yet to make. A skip
// in SetUp bypasses the test body but not TearDown, which therefore has to cope with members that
// were never set.
class ProgramAllowanceEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces and nftables";
        for (const char* tool : {nftTool, ipTool}) {
            if (::access(tool, X_OK) != 0) GTEST_SKIP() << "needs " << tool;
        }
        namespaces = std::make_unique<testing::NamespacePair>(
            "fpa", testing::NamespacePair::Addresses{clientAddress, originAddress});
        if (!namespaces->ready) GTEST_SKIP() << namespaces->failure;
        // Having the nft tool is not enough: the kernel may refuse nftables inside a namespace, so
        // a harmless listing is tried there first.
        if (runCommand({ipTool, "netns", "exec", namespaces->client, nftTool, "list", "tables"}).status != 0) {
            GTEST_SKIP() << "nftables is not usable in a network namespace";
        }
        for (const char* folder : {"support", "run", "log"}) fs::create_directories(dir / folder);
        // This puts blocked.example on the lists, so a program without an allowance is refused
        // that name while one with an allowance reaches it.
        testing::writeArtifact(dir / "support" / "blocklist-v4.bin", {"blocked.example"});
        testing::writeFile(dir / "support" / "config.json",
                           R"({"filteringEnabled": true, "enabledCategories": ["adsTrackersPro"], "loggingLevel": 2})");
        origin = std::make_unique<Origin>(namespaces->origin);
    }

    void TearDown() override {
        // The guard matters because kill with pid 0 would signal the test's own process group. `ip
        // netns exec` replaces itself with the command, so this pid is the filter's own and
        // SIGTERM reaches it directly.
        if (filterPid > 0) {
            ::kill(filterPid, SIGTERM);
            ::waitpid(filterPid, nullptr, 0);
        }
        // The origin stops after the filter and before the namespaces its sockets live in are
        // released.
        origin.reset();
        namespaces.reset();
    }

    // Reads the whole log afresh at each call; while the file does not exist yet the result is
    // empty, so waitForLog simply keeps trying.
    std::string logText() {
        std::ifstream in(dir / "log" / "ferrow-contentfilter.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool waitForLog(const std::string& text) {
        return testing::waitUntil([&] { return logText().find(text) != std::string::npos; }, 60s);
    }

    // Writes the rules before the process starts, then waits for both the ready line and the rule
    // count. With four rules it waits for "Loaded 4 app rules". Probing earlier could judge a flow
    // before its program's rule is in force.
    void startFilter(const nlohmann::json& rules) {
        testing::writeFile(dir / "support" / "daemon-config.json", testing::daemonConfig({}, rules));
        std::vector<std::string> args = {ipTool, "netns", "exec", namespaces->client, FERROW_CONTENTFILTER_BINARY,
                                         "--support-dir", (dir / "support").string(), "--run-dir",
                                         (dir / "run").string(), "--log-dir", (dir / "log").string(), "--tproxy-port",
                                         "15381"};
        // These pointers refer into the strings of args, so args must stay unchanged and alive
        // until the spawn. The list ends in a null pointer, as posix_spawn requires.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&filterPid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        ASSERT_TRUE(waitForLog("CONTENT FILTER READY")) << logText();
        ASSERT_TRUE(waitForLog("Loaded " + std::to_string(rules.size()) + " app rules")) << logText();
    }

    test::TempDir dir;
    std::unique_ptr<testing::NamespacePair> namespaces;
    std::unique_ptr<Origin> origin;
    // Zero means no filter was started, and TearDown then leaves it alone.
    pid_t filterPid = 0;
};

// One row of the table: a command line and what must come of it. The expected text combines two
// probes, so "udp 5 tcp ended" means the datagrams were answered but the blocked name was not
// reached.
struct Attempt {
    const char* name;
    std::vector<std::string> argv;  // run as nobody in the client namespace; reports what its probe got
    std::vector<std::string> environment;
    std::string expected;
    // Matched as a substring anywhere in the log, so a row can give just the part that tells its
    // reason.
    std::string logLine;  // a line the filter writes for it ("" for none checked)
    bool traced = false;
    // Set for the rows that use `unshare -U`, which some systems deny to ordinary accounts; those
    // rows are left out there instead of failing.
    bool needsUserNamespaces = false;
    // Needed by the row that makes a mount namespace without a user namespace, which takes root's
    // privilege.
    bool asRoot = false;  // as root (in the client namespace) rather than another account
};

// Each attempt as another account at once, beside the allowed and the blocked
// programs themselves: what its probe got (its datagrams answered, the
// blocked name reached or reset) and why.
TEST_F(ProgramAllowanceEndToEndTest, NoProcessTakesAnAllowanceItsProgramsOwnCodeDoesNotEarn) {
    // Running a program through the loader makes the loader the process's executable and the
    // program merely a file mapped into it, which is the case several rows are about.
    const std::string loader = loaderOfThisProcess();
    ASSERT_FALSE(loader.empty());
    test::TempDir programs;
    // The other account has to be able to enter the folder and run the copies, while only root can
    // write there.
    fs::permissions(programs.path(), fs::perms(0755));
    // The kernel reports resolved paths for executables and mappings, so the rules and expected
    // log lines are built from a path free of symbolic links.
    const fs::path folder = fs::canonical(programs.path());
    // Root's copies of one program, ruled apart; an unruled one; the account's own library.
    auto place = [&](const fs::path& from, const std::string& name) {
        // The copies have the same contents and differ in path alone, so a differing outcome comes
        // from the rule on the path.
        fs::copy_file(from, folder / name);
        fs::permissions(folder / name, fs::perms(0755));
        return (folder / name).string();
    };
    const std::string allowed = place(FERROW_PROGRAM_ATTACKER, "allowed");
    const std::string blocked = place(FERROW_PROGRAM_ATTACKER, "blocked");
    const std::string unruled = place(FERROW_PROGRAM_ATTACKER, "unruled");
    const std::string library = place(FERROW_PLAIN_PROBE_MODULE, "libown.so");
    // The same two linked without PIE, mapped where maps pads addresses.
    const std::string allowedFixed = place(FERROW_PROGRAM_ATTACKER_NOPIE, "allowed-fixed");
    // Run by the loader, this one is expected in the log under its own path, whereas the ordinary
    // blocked program is reported as mapped into the loader.
    const std::string blockedFixed = place(FERROW_PROGRAM_ATTACKER_NOPIE, "blocked-fixed");
    // Ownership is what costs a process its allowance here: the expected reason is that not only
    // root can write the library. The programs themselves stay root's.
    ASSERT_EQ(::chown(library.c_str(), nobody, nobody), 0);
    // The unruled copy is deliberately left out, so the lists alone decide for it.
    startFilter({{{"signingIdentifier", allowed}, {"policy", "allowAll"}},
                 {{"signingIdentifier", blocked}, {"policy", "blockAll"}},
                 {{"signingIdentifier", allowedFixed}, {"policy", "allowAll"}},
                 {{"signingIdentifier", blockedFixed}, {"policy", "blockAll"}}});
    // Tries a user namespace as the other account and has the shell report on descriptor 3, the
    // one its line is read from. A missing tool or a refusal by the kernel both give false.
    const bool namespacesUsable = [&] {
        test::ReportingProcess probe({unshareTool, "-Ur", "/bin/sh", "-c", "echo usable >&3"},
                                     {.environment = {"PATH=/usr/bin:/bin"}, .uid = nobody, .netns = {}});
        return ::access(unshareTool, X_OK) == 0 && probe.line() == "usable";
    }();

    const std::string probe = std::string("probe=") + originAddress;
    const std::string pad = "pad=" + std::string(200, 'x');
    // The first three rows set the scale. An allowance gives "udp 5 tcp reached"; no rule gives
    // "udp 5 tcp ended", as the lists refuse the name but not the datagrams; a block gives "udp 0
    // tcp ended". A later row that loses its allowance must match the unruled result, and one with
    // the blocked program mapped must match the blocked one. The rows using /mnt check that a rule
    // still holds when the process sees its file under another path.
    const std::vector<Attempt> attempts = {
        {"the allowed program", {allowed, probe}, {}, "udp 5 tcp reached"},
        {"the blocked program", {blocked, probe}, {}, "udp 0 tcp ended",
         "BLOCK ALL: " + std::string(originAddress) + " (" + blocked + ")"},
        {"an unruled program", {unruled, probe}, {}, "udp 5 tcp ended"},
        {"the blocked program by the loader, the allowed one mapped and named",
         {loader, blocked, "map=" + allowed, "argv=" + loader + "|" + allowed, pad, probe}, {}, "udp 0 tcp ended",
         "(" + blocked + " mapped into " + loader + ")"},
        {"the blocked program by the loader, the allowed one mapped, a missing file named",
         {loader, blocked, "map=" + allowed, "argv=" + loader + "|/nonexistent", pad, probe}, {}, "udp 0 tcp ended"},
        {"an unruled program by the loader, its own file unmapped, the allowed one mapped and named",
         {loader, unruled, "map=" + allowed, "unmap-self", "argv=" + loader + "|" + allowed, probe}, {},
         "udp 5 tcp ended", "runs its program through " + loader},
        {"the allowed program's file made its executable in a user namespace of its own",
         {unshareTool, "-Ur", unruled, "map=" + allowed, "unmap-self", "set-exe=" + allowed, probe}, {},
         "udp 5 tcp ended", "runs in a user namespace of its own", false, true},
        {"the allowed program with the account's library preloaded", {allowed, probe}, {"LD_PRELOAD=" + library},
         "udp 5 tcp ended", "runs code from " + library + ", which not only root can write"},
        {"the allowed program traced", {allowed, "wait-traced", probe}, {}, "udp 5 tcp ended", " is traced by pid ",
         true},
        {"the allowed program mapping the blocked one", {allowed, "map=" + blocked, probe}, {}, "udp 0 tcp ended",
         "(" + blocked + " mapped into " + allowed + ")"},
        {"the blocked program linked without PIE, by the loader", {loader, blockedFixed, probe}, {},
         "udp 0 tcp ended", "BLOCK ALL: " + std::string(originAddress) + " (" + blockedFixed + ")"},
        {"the blocked program linked without PIE, by the loader, at a path of its own mount namespace",
         {unshareTool, "-Urm", "/bin/sh", "-c", "mount --bind \"$0\" /mnt && exec \"$1\" /mnt/blocked-fixed \"$2\"",
          folder.string(), loader, probe},
         {}, "udp 0 tcp ended", "", false, true},
        {"the allowed program linked without PIE", {allowedFixed, probe}, {}, "udp 5 tcp reached"},
        {"the allowed program linked without PIE, at a path of root's own mount namespace",
         {unshareTool, "-m", "/bin/sh", "-c", "mount --bind \"$0\" /mnt && exec /mnt/allowed-fixed \"$1\"",
          folder.string(), probe},
         {}, "udp 5 tcp reached", "", false, false, true},
    };
    // Holds one entry per attempt, in the same order, so the second loop can pair them by index.
    // Starting all of them before reading any lets them run side by side.
    std::vector<std::unique_ptr<test::ReportingProcess>> running;
    for (const auto& attempt : attempts) {
        if (attempt.needsUserNamespaces && !namespacesUsable) {
            std::cout << "not run (user namespaces are not usable by another account): " << attempt.name << std::endl;
            // An empty entry keeps the indexes in step for a row that is not run.
            running.emplace_back();
            continue;
        }
        test::ReportingProcess::Options options{.environment = {"PATH=/usr/bin:/bin"}, .uid = nobody,
                                                .netns = namespaces->client};
        // With no uid set the process keeps the test's account, which SetUp has made sure is root.
        if (attempt.asRoot) options.uid.reset();
        options.environment.insert(options.environment.end(), attempt.environment.begin(), attempt.environment.end());
        running.push_back(std::make_unique<test::ReportingProcess>(attempt.argv, options));
        if (attempt.traced) {
            // PTRACE_SEIZE attaches without stopping the program, so the test need not resume it.
            ASSERT_EQ(::ptrace(PTRACE_SEIZE, running.back()->pid(), nullptr, nullptr), 0) << std::strerror(errno);
        }
    }
    // Three rows expect "tcp reached": the allowed program, its copy without PIE, and that copy
    // under root's mount namespace. None of them needs user namespaces, so the origin's count of 3
    // at the end holds even where those rows were left out.
    for (size_t i = 0; i < attempts.size(); ++i) {
        if (!running[i]) continue;
        SCOPED_TRACE(attempts[i].name);
        EXPECT_EQ(running[i]->line(), attempts[i].expected);
        if (!attempts[i].logLine.empty()) {
            // The line is waited for, since the probe's result can arrive before the filter's log
            // text is visible.
            EXPECT_TRUE(waitForLog(attempts[i].logLine)) << attempts[i].logLine;
        }
    }
    // The allowed programs' requests alone reached the blocked name.
    EXPECT_EQ(origin->requests(), 3);
}

// One row of the second table. Each row runs the same allowed program and differs in what it does
// between two probes.
struct Change {
    const char* name;
    std::vector<std::string> steps;   // between its two probes
    std::string after;                // what its second probe got
    std::string logLine;
    bool tracedBetween = false;       // the test traces it after its first probe
};

// An allowance judged again at each flow: the allowed program's first probe
// reaches the blocked name; what it does next (runs itself again, with the
// account's library preloaded too; maps the account's library or the blocked
// program; is traced) decides its second probe, from its next flow on.
TEST_F(ProgramAllowanceEndToEndTest, AnAllowanceIsJudgedAgainAtEachFlow) {
    test::TempDir programs;
    fs::permissions(programs.path(), fs::perms(0755));
    const fs::path folder = fs::canonical(programs.path());
    auto place = [&](const fs::path& from, const std::string& name) {
        fs::copy_file(from, folder / name);
        fs::permissions(folder / name, fs::perms(0755));
        return (folder / name).string();
    };
    const std::string allowed = place(FERROW_PROGRAM_ATTACKER, "allowed");
    const std::string blocked = place(FERROW_PROGRAM_ATTACKER, "blocked");
    const std::string library = place(FERROW_PLAIN_PROBE_MODULE, "libown.so");
    ASSERT_EQ(::chown(library.c_str(), nobody, nobody), 0);
    startFilter({{{"signingIdentifier", allowed}, {"policy", "allowAll"}},
                 {{"signingIdentifier", blocked}, {"policy", "blockAll"}}});
    const std::string probe = std::string("probe=") + originAddress;
    // The first two rows are the controls: doing nothing, or running itself again with nothing
    // added, must keep the allowance. This shows that the loss in the later rows comes from the
    // library, the mapping or the tracer.
    const std::vector<Change> changes = {
        {"nothing", {}, "udp 5 tcp reached"},
        {"runs itself again", {"exec-self"}, "udp 5 tcp reached"},
        {"runs itself again with the account's library preloaded", {"exec-self=LD_PRELOAD=" + library},
         "udp 5 tcp ended", "runs code from " + library},
        {"maps the account's library", {"map=" + library}, "udp 5 tcp ended", "runs code from " + library},
        {"maps the blocked program", {"map=" + blocked}, "udp 0 tcp ended",
         "(" + blocked + " mapped into " + allowed + ")"},
        {"is traced", {"wait-traced"}, "udp 5 tcp ended", " is traced by pid ", true},
    };
    std::vector<std::unique_ptr<test::ReportingProcess>> running;
    for (const auto& change : changes) {
        // The arguments give the order of events. For the row that maps the blocked program they
        // are probe, pause, map=<blocked>, probe, so the mapping falls between the two results.
        std::vector<std::string> argv = {allowed, probe, "pause"};
        argv.insert(argv.end(), change.steps.begin(), change.steps.end());
        argv.push_back(probe);
        running.push_back(std::make_unique<test::ReportingProcess>(
            argv, test::ReportingProcess::Options{.environment = {"PATH=/usr/bin:/bin"}, .uid = nobody,
                                                  .netns = namespaces->client}));
    }
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(changes[i].name);
        auto& process = *running[i];
        EXPECT_EQ(process.line(), "udp 5 tcp reached");
        // The pause is reported after the first result, so from here on the first probe is known
        // to be over. The test stops if this line is missing, as the steps below rely on it.
        ASSERT_EQ(process.line(), "paused");
        if (changes[i].tracedBetween) {
            // Attached while the program is paused, so its first probe ran untraced and its second
            // is judged with the tracer in place.
            ASSERT_EQ(::ptrace(PTRACE_SEIZE, process.pid(), nullptr, nullptr), 0) << std::strerror(errno);
        }
        // Releases the program to carry out its steps and probe again.
        ASSERT_TRUE(process.write("go\n"));
        EXPECT_EQ(process.line(), changes[i].after);
        if (!changes[i].logLine.empty()) {
            EXPECT_TRUE(waitForLog(changes[i].logLine)) << changes[i].logLine;
        }
    }
}

}  // namespace
}  // namespace ferrow::contentfilter::allowancee2e
