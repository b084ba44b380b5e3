// The resolver's hand-over to the DNS proxy, as the machine's network
// manager meets it: on a temporary root laid out like a desktop with
// systemd-resolved, with NetworkManager writing /etc/resolv.conf, or with
// dhclient writing it, the DNS configuration is switched on through the
// helper, the usual owner renews its configuration, and another program
// rewrites the resolver file while the real FerrowDaemon watches it (running
// the helper's testing build on the same root).

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "HelperFixture.h"
#include "shared/TolvaneDaemonXPC.h"

using namespace ferrow::test;
using namespace std::chrono_literals;

namespace {

// Generous: the daemon reacts within a fraction of a second, but tests run on busy machines.
constexpr auto limit = 30s;

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds interval = 20ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

// FerrowDaemon on the test's root, its output in a file; ended with SIGTERM.
class DaemonProcess {
public:
    DaemonProcess(std::vector<std::string> args, const fs::path& output, const fs::path& socket) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int result = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0) throw std::runtime_error("cannot start FerrowDaemon");
        if (!waitFor([&] { return fs::exists(socket) || ::waitpid(pid_, nullptr, WNOHANG) == pid_; }) ||
            !fs::exists(socket)) {
            throw std::runtime_error("FerrowDaemon did not listen: " + readAll(output));
        }
    }
    ~DaemonProcess() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

private:
    pid_t pid_ = -1;
};

struct Layout {
    std::string name;
    // The system as it is before the proxy's configuration is switched on.
    std::function<void(const fs::path& root)> make;
    // The usual owner renews the machine's DNS: with the proxy's
    // configuration on, /etc/resolv.conf must stay the managed one.
    std::string renewal;
    // Another program undoes the hand-over.
    std::string rewrite;
    // A file of the system's own that holds the proxy's entry while on.
    std::string entryFile;
};

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

class ResolverHandOverTest : public HelperFixture, public ::testing::WithParamInterface<Layout> {
protected:
    std::unique_ptr<DaemonProcess> daemon;

    void SetUp() override {
        HelperFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(helper("activate-extension", R"({"id": "quenmark.Tolvane2.extension"})").status, 0);
        writeConfig({{"filteringEnabled", true}});
        // The helper the daemon runs: the testing build on this root.
        writeScript(state / "ferrow-helper", "#!/bin/sh\nexec '" + std::string(FERROW_HELPER_PATH) + "' --root '" +
                                                 root.string() + "' --systemctl '" + (dir.path() / "systemctl").string() +
                                                 "' \"$@\"\n");
    }

    void startDaemon() {
        fs::create_directories(state / "logs");
        daemon = std::make_unique<DaemonProcess>(
            std::vector<std::string>{FERROW_DAEMON_PATH, "--support-dir", support().string(), "--run-dir",
                                     (root / "run/ferrow").string(), "--log-dir", (state / "logs").string(), "--helper",
                                     (state / "ferrow-helper").string(), "--system-root", root.string(), "--updater",
                                     (state / "no-updater").string(), "--first-check-delay", "86400", "--unit-dir",
                                     (state / "units").string(), "--systemctl", "", "--system-bus",
                                     "unix:path=" + (state / "no-bus").string()},
            state / "daemon.out", ferrow::shared::TolvaneDaemonXPC::socketPath(root / "run/ferrow"));
    }

    std::string daemonLog() const { return readAll(state / "logs/tolvane-daemon.log"); }

    // Runs a shell line with ROOT set to the test's root.
    void shell(const std::string& line) {
        auto ran = run({"/bin/sh", "-c", line, "sh", root.string()}, "");
        ASSERT_EQ(ran.status, 0) << line << ": " << ran.err;
    }

    json liveState() {
        auto ran = helper("state");
        EXPECT_EQ(ran.status, 0) << ran.err;
        return json::parse(ran.out, nullptr, false);
    }

    bool entryInPlace() {
        return readAll(root / GetParam().entryFile).rfind("# Managed by ferrow-helper", 0) == 0 &&
               liveState()["dnsProxy"]["enabled"] == true;
    }

    Record off() {
        Record record = Record::dnsProxyDefault();
        record.enabled = false;
        return record;
    }
};

// dhclient-script as Debian runs it: the enter hooks, then make_resolv_conf.
const char* const dhclientRenewal =
    "R=$1; make_resolv_conf() { printf 'nameserver 198.51.100.7\\n' > $R/etc/resolv.conf.dhclient-new.$$ && "
    "mv -f $R/etc/resolv.conf.dhclient-new.$$ $R/etc/resolv.conf; }; "
    "for hook in $(run-parts --list $R/etc/dhcp/dhclient-enter-hooks.d); do . $hook; done; make_resolv_conf";

// NetworkManager's DNS update: its own copy always, /etc/resolv.conf unless a
// configuration file says it is not to be managed.
const char* const networkManagerRenewal =
    "R=$1; printf '# Generated by NetworkManager\\nnameserver 198.51.100.8\\n' > $R/run/NetworkManager/resolv.conf; "
    "grep -qsx 'rc-manager=unmanaged' $R/etc/NetworkManager/conf.d/*.conf || "
    "{ cp $R/run/NetworkManager/resolv.conf $R/etc/resolv.conf.tmp && mv $R/etc/resolv.conf.tmp $R/etc/resolv.conf; }";

const std::vector<Layout> layouts = {
    {"resolved",
     [](const fs::path& root) {
         writeAll(root / "run/systemd/resolve/stub-resolv.conf", "nameserver 127.0.0.53\n");
         fs::create_symlink("../run/systemd/resolve/stub-resolv.conf", root / "etc/resolv.conf");
     },
     // A configuration tool resets the resolver's settings.
     "true", "rm $1/etc/systemd/resolved.conf.d/ferrow.conf", "etc/systemd/resolved.conf.d/ferrow.conf"},
    {"NetworkManager",
     [](const fs::path& root) {
         fs::create_directories(root / "etc/NetworkManager/conf.d");
         writeAll(root / "run/NetworkManager/resolv.conf", "# Generated by NetworkManager\nnameserver 192.0.2.1\n");
         writeAll(root / "etc/resolv.conf", "# Generated by NetworkManager\nnameserver 192.0.2.1\n");
     },
     networkManagerRenewal,
     // NetworkManager writing the file as if its drop-in were not there.
     "printf '# Generated by NetworkManager\\nnameserver 198.51.100.9\\n' > $1/etc/resolv.conf.tmp && "
     "mv $1/etc/resolv.conf.tmp $1/etc/resolv.conf",
     "etc/resolv.conf"},
    {"dhclient",
     [](const fs::path& root) {
         fs::create_directories(root / "etc/dhcp/dhclient-enter-hooks.d");
         writeAll(root / "etc/resolv.conf", "domain example\nnameserver 192.0.2.1\n");
     },
     dhclientRenewal,
     // Written in place by a program that ignores the hooks.
     "printf 'nameserver 198.51.100.10\\n' > $1/etc/resolv.conf", "etc/resolv.conf"},
};

}  // namespace

// On, the owner's renewal leaves the proxy's entry alone; a rewrite by
// another program is undone by the daemon, which says so in its log; off
// puts back the owner's file byte for byte and its hooks go.
TEST_P(ResolverHandOverTest, TheProxysEntryOutlivesTheResolversOwner) {
    const Layout& layout = GetParam();
    layout.make(root);
    ASSERT_EQ(helper("save-configuration", recordInput(Record::dnsProxyDefault())).status, 0);
    ASSERT_TRUE(entryInPlace());
    if (layout.name == "NetworkManager") {
        EXPECT_NE(readAll(root / "etc/NetworkManager/conf.d/zz-ferrow.conf").find("[main]\nrc-manager=unmanaged\n"),
                  std::string::npos);
        const auto calls = changingCalls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "try-reload-or-restart NetworkManager.service"), calls.end());
    }
    if (layout.name == "dhclient") {
        EXPECT_NE(readAll(root / "etc/dhcp/dhclient-enter-hooks.d/ferrow").find("make_resolv_conf() {"), std::string::npos);
    }

    // The owner renews: nothing to undo, and the proxy reads the owner's
    // current servers where it keeps them.
    shell(layout.renewal);
    EXPECT_TRUE(entryInPlace());
    if (layout.name == "NetworkManager") {
        EXPECT_EQ(fs::read_symlink(support() / "upstream-resolv.conf"), "/run/NetworkManager/resolv.conf");
    }

    // A rewrite while the daemon is stopped is its check's at start; once
    // that has said so (after its run ended), another one is the watch's.
    // The owner's file is taken before the daemon can put the entry back.
    shell(layout.rewrite);
    const auto rewritten = snapshot()["root/etc/resolv.conf"];
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    ASSERT_TRUE(waitFor([&] {
        return daemonLog().find("Daemon start: pointed the resolver back at the DNS proxy") != std::string::npos;
    })) << daemonLog();
    ASSERT_TRUE(waitFor([&] { return entryInPlace(); })) << daemonLog();
    shell(layout.rewrite);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor([&] { return entryInPlace(); })) << daemonLog();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    RecordProperty("restoredAfterMs", static_cast<int>(took.count()));
    EXPECT_TRUE(waitFor([&] { return daemonLog().find(" changed: pointed the resolver back at the DNS proxy") !=
                                     std::string::npos; }))
        << daemonLog();
    EXPECT_EQ(readJson(records() / "dnsProxy.json")["enabled"], true);

    // Off: the owner's latest file, byte for byte, and no hook of ours.
    writeConfig({{"filteringEnabled", false}});
    ASSERT_EQ(helper("save-configuration", recordInput(off())).status, 0);
    EXPECT_EQ(snapshot()["root/etc/resolv.conf"], rewritten);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "etc/resolv.conf.ferrow-saved")));
    EXPECT_FALSE(fs::exists(root / "etc/systemd/resolved.conf.d/ferrow.conf"));
    EXPECT_FALSE(fs::exists(root / "etc/NetworkManager/conf.d/zz-ferrow.conf"));
    EXPECT_FALSE(fs::exists(root / "etc/dhcp/dhclient-enter-hooks.d/ferrow"));
    EXPECT_EQ(liveState()["dnsProxy"]["enabled"], false);
}

// When the proxy's entry cannot be put back (here its service does not
// start), the configuration reads off at once, with a log line: it never
// reads on while names go elsewhere.
TEST_P(ResolverHandOverTest, WhatCannotBePutBackReadsOff) {
    const Layout& layout = GetParam();
    layout.make(root);
    ASSERT_EQ(helper("save-configuration", recordInput(Record::dnsProxyDefault())).status, 0);
    ASSERT_NO_FATAL_FAILURE(startDaemon());
    failSystemctl("start");
    shell(layout.rewrite);
    EXPECT_TRUE(waitFor([&] { return readJson(records() / "dnsProxy.json")["enabled"] == false; })) << daemonLog();
    EXPECT_EQ(liveState()["dnsProxy"]["enabled"], false);
    // Said by the daemon's check at start or by its watch, whichever met the rewrite.
    EXPECT_TRUE(waitFor([&] { return daemonLog().find(": switched the DNS configuration off: ") != std::string::npos; }))
        << daemonLog();
    EXPECT_FALSE(fs::exists(root / "etc/NetworkManager/conf.d/zz-ferrow.conf"));
    EXPECT_FALSE(fs::exists(root / "etc/dhcp/dhclient-enter-hooks.d/ferrow"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ResolverHandOverTest, ::testing::ValuesIn(layouts),
                         [](const ::testing::TestParamInfo<Layout>& info) { return info.param.name; });
