// The parental lock across processes: the daemon and the DNS proxy as real
// processes, a compiled list in the support folder, ferrowctl as the client
// and, where python3-dbusmock is installed, a NetworkManager on a private bus
// for the daemon's own reading of the Wi-Fi network. With the lock on, no
// daemon call without the PIN makes a listed or a user-blocked name resolve.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/RpcFrame.h"
#include "shared/ExceptionCatalog.h"
#include "shared/TolvaneDaemonXPC.h"
#include "support/NetworkManagerMock.h"
#include "support/TempDir.h"

#include "StackFixture.h"
#include "TestBlocklist.h"

namespace ferrow {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using e2e::waitUntil;

// Generous bounds for a loaded machine under ASan; every wait polls.

const char* const lockedText = "Settings are locked. Unlock parental controls to make changes.";
const char* const pin = "4321";
const char* const homeBssid = "AA:BB:CC:DD:EE:01";

struct ParentalLockEndToEndTest : e2e::StackFixture {
    std::unique_ptr<test::NetworkManagerMock> networkManager;
    std::string wifiDevice;

    void SetUp() override {
        StackFixture::SetUp();
        if (IsSkipped()) return;
        // Listed in adsTrackersPro (blocked.example, tracker.example), blocked by
        // the user, and free: each has an address upstream, so a name that gets
        // through shows it.
        upstream.addA("blocked.example", {192, 0, 2, 41}, 300);
        upstream.addA("user-blocked.example", {192, 0, 2, 42}, 300);
        upstream.addA("control.example", {192, 0, 2, 43}, 300);
        upstream.addA("free.example", {192, 0, 2, 44}, 300);
        ASSERT_EQ(test::buildTestBlocklist(dir, support), 0);
        // A bundle, off by default, whose exception would lift the listed name.
        shared::ExceptionBundle bundle;
        bundle.id = "lock-test";
        bundle.title = "Lock test";
        bundle.defaultEnabled = false;
        bundle.domains = {"blocked.example"};
        shared::ExceptionCatalog catalog;
        catalog.bundles = {bundle};
        std::ofstream(support / "exceptions.json") << catalog.encode();
    }

    void TearDown() override {
        StackFixture::TearDown();
        networkManager.reset();
    }

    // The daemon's system bus: NetworkManager showing the machine on another
    // network than the trusted one, or, without dbusmock, no bus at all.
    std::string systemBus() {
        if (test::NetworkManagerMock::unavailableReason()) return "unix:path=" + dir.file("no-system-bus");
        networkManager = std::make_unique<test::NetworkManagerMock>();
        networkManager->startNetworkManager();
        wifiDevice = networkManager->addWifiDevice("wlan0");
        networkManager->associate(wifiDevice, "school", "School", "02:00:00:00:00:99");
        return networkManager->address();
    }

    // Both names stay blocked, and the files that decide it are as they were.
    void expectStillBlocked(const std::string& after) {
        SCOPED_TRACE("after " + after);
        EXPECT_EQ(ask("blocked.example"), "0.0.0.0");
        EXPECT_EQ(ask("tracker.example"), "0.0.0.0");
        EXPECT_EQ(ask("user-blocked.example"), "0.0.0.0");
        json config = readJson(support / "config.json");
        EXPECT_EQ(config.value("filteringEnabled", false), true);
        EXPECT_EQ(config.value("blocklistFormatVersion", 0), 4);
        EXPECT_EQ(config.value("trustedNetworkActive", false), false);
        json daemonConfig = readJson(support / "daemon-config.json");
        EXPECT_EQ(daemonConfig.value("userBlocklist", json()), json::array({"user-blocked.example"}));
        EXPECT_EQ(daemonConfig.value("userAllowlist", json::array()), json::array());
        EXPECT_FALSE(daemonConfig.contains("exceptionBundlesOptedIn")) << daemonConfig.dump();
    }

    void expectRefused(std::vector<std::string> call, const std::string& message = lockedText) {
        json reply = ctl(call);
        EXPECT_EQ(reply.value("success", true), false) << call.front() << ": " << reply.dump();
        const json text = reply.value("message", json());
        EXPECT_EQ(text.is_string() ? text.get<std::string>() : text.dump(), message) << call.front();
        expectStillBlocked(call.front() + (call.size() > 1 ? " " + call[1] : std::string()));
    }

    bool daemonLogContains(const std::string& text) {
        return test::readText(logs / "tolvane-daemon.log").find(text) != std::string::npos;
    }
};

TEST_F(ParentalLockEndToEndTest, NoCallWithoutThePinUnblocksANameWhileLocked) {
    ASSERT_NO_FATAL_FAILURE(startProxy());
    ASSERT_NO_FATAL_FAILURE(startDaemon({"--system-bus", systemBus(), "--first-check-delay", "86400",
                                         "--updater-base-url", "https://127.0.0.1:1"}));
    // Set up unlocked, then lock: a trusted network added with the PIN.
    ASSERT_EQ(ctl({"setLoggingLevel", "2"}).value("success", false), true);
    ASSERT_EQ(ctl({"setFilteringEnabled", "true", "false"}).value("success", false), true);
    ASSERT_EQ(ctl({"setUserBlocklist", R"(["user-blocked.example"])"}).value("success", false), true);
    ASSERT_EQ(ctl({"enableParentalControl", pin}).value("success", false), true);
    ASSERT_EQ(ctl({"getParentalLockState"}).value("value", false), true);
    ASSERT_EQ(ctl({"addTrustedNetwork", "Home", homeBssid, pin}).value("success", false), true);
    ASSERT_TRUE(answersBlocked("blocked.example", pickUpLimit)) << "the proxy did not load the list";
    ASSERT_TRUE(answersBlocked("user-blocked.example", pickUpLimit)) << "the proxy did not load the user list";
    EXPECT_EQ(ask("free.example"), "192.0.2.44");
    expectStillBlocked("locking");

    // A format without an installed list must not switch the list off.
    expectRefused({"setBlocklistFormatVersion", "3"});
    expectRefused({"setBlocklistFormatVersion", "4"});
    // Neither may the parent's view be dimmed: the log level and the traffic sampling.
    expectRefused({"setLoggingLevel", "0"});
    expectRefused({"setBandwidthPollInterval", "0"});
    EXPECT_EQ(readJson(support / "config.json").value("loggingLevel", -1), 2);
    EXPECT_EQ(ctl({"getBandwidthPollInterval"}).value("value", -1), 10);

    // A report of the trusted network from elsewhere is not believed, so
    // neither switch-off goes through.
    json report = ctl({"reportCurrentNetwork", "Home", homeBssid, "false"});
    EXPECT_EQ(report.value("trusted", true), false) << report.dump();
    EXPECT_TRUE(daemonLogContains("Network 'Home' not trusted while locked: ")) << test::readText(logs / "tolvane-daemon.log");
    expectStillBlocked("reportCurrentNetwork");
    expectRefused({"setFilteringEnabled", "false", "true"});
    expectRefused({"setFilteringEnabled", "false", "false"});

    // The other guarded writes, without the PIN or with a wrong one.
    expectRefused({"setUserBlocklist", "[]"});
    expectRefused({"setUserAllowlist", R"(["blocked.example","user-blocked.example"])"});
    expectRefused({"setEnabledCategories", "[]"});
    expectRefused({"setExceptionBundle", "lock-test", "true", "false"});
    expectRefused({"setUserBlocklist", "[]", "0000"}, "Invalid PIN");
    expectRefused({"enableParentalControl", "1111"}, "Invalid PIN");
    expectRefused({"disableParentalControl", "1111"}, "Invalid PIN");
    expectRefused({"setParentalLockState", "false"}, "PIN is required for this operation");
    expectRefused({"changePin", "0000", "1111"}, "Invalid PIN");

    // A change with the PIN goes through and is picked up; every refused call
    // before it would have been picked up by then too.
    ASSERT_EQ(ctl({"setUserBlocklist", R"(["user-blocked.example","control.example"])", pin}).value("success", false),
              true);
    EXPECT_TRUE(answersBlocked("control.example", pickUpLimit));
    EXPECT_EQ(ask("blocked.example"), "0.0.0.0");
    EXPECT_EQ(ask("user-blocked.example"), "0.0.0.0");

    // On the trusted network itself, as NetworkManager tells the daemon, once
    // the parent has confirmed it there with the PIN (it was added away from
    // it), protection pauses as it should.
    if (networkManager) {
        networkManager->associate(wifiDevice, "home", "Home", homeBssid);
        EXPECT_EQ(ctl({"reportCurrentNetwork", "Home", homeBssid, "false"}).value("trusted", true), false);
        ASSERT_EQ(ctl({"setTrustedNetworkEnabled", "Home", "true", pin}).value("success", false), true);
        EXPECT_EQ(ctl({"reportCurrentNetwork", "Home", homeBssid, "false"}).value("trusted", false), true);
        EXPECT_EQ(ctl({"setFilteringEnabled", "false", "true"}).value("success", false), true);
        EXPECT_TRUE(waitUntil(pickUpLimit, [&] { return ask("blocked.example") == "192.0.2.41"; }, 20ms));
        EXPECT_EQ(ctl({"setFilteringEnabled", "true", "true"}).value("success", false), true);
        EXPECT_TRUE(answersBlocked("blocked.example", pickUpLimit));
        EXPECT_EQ(ctl({"clearTrustedNetworkFlag"}).value("success", false), true);
    }

    // Unlocked for good, the format may change. With no list of that format
    // installed, a proxy started afresh keeps the installed one in force.
    ASSERT_EQ(ctl({"disableParentalControl", pin}).value("success", false), true);
    ASSERT_EQ(ctl({"setBlocklistFormatVersion", "3"}).value("success", false), true);
    EXPECT_EQ(readJson(support / "config.json").value("blocklistFormatVersion", 0), 3);
    ASSERT_EQ(proxy.terminate(exitLimit), std::optional<int>(0));
    ASSERT_NO_FATAL_FAILURE(startProxy());
    EXPECT_EQ(ask("blocked.example"), "0.0.0.0");
    EXPECT_EQ(ask("user-blocked.example"), "0.0.0.0");
    EXPECT_EQ(ask("free.example"), "192.0.2.44");
}

// The stack on the folders of a temporary root, where the helper finds them.
struct ParentalLockResetEndToEndTest : ParentalLockEndToEndTest {
    std::filesystem::path root = dir / "root";

    void SetUp() override {
#ifndef HELPER_PATH
        GTEST_SKIP() << "ferrow-helper-testing is not built";
#else
        if (::geteuid() != 0) GTEST_SKIP() << "the helper's administrator verbs run as root";
        support = root / "var/lib/ferrow";
        run = root / "run/ferrow";
        ParentalLockEndToEndTest::SetUp();
#endif
    }

    // The helper with `input` on its standard input, as the administrator runs it.
    e2e::Ran helper(const std::string& verb, const std::string& input) {
#ifdef HELPER_PATH
        test::writeText(dir / "helper-input.json", input);
        return e2e::runProgram({HELPER_PATH, "--root", root.string(), verb}, std::chrono::seconds(30),
                               dir / "helper-input.json");
#else
        (void)verb;
        (void)input;
        return {};
#endif
    }

    json storedRecord() { return readJson(support / "daemon-config.json"); }

    // One method call through ferrowctl run as `uid` in group `gid` (and no other).
    json ctlAs(uid_t uid, gid_t gid, std::vector<std::string> arguments) {
        std::vector<std::string> args = {FERROWCTL_PATH, "--run-dir", run.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(fds[1], 1);
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(120);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string out;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
        ::close(fds[0]);
        const int status = test::waitForChild(child);
        json reply = json::parse(out, nullptr, false);
        EXPECT_FALSE(reply.is_discarded()) << arguments.front() << " (status " << status << "): " << out;
        return reply.is_discarded() ? json::object() : reply;
    }
};

// The administrator's reset gives parental control a new PIN in the same run
// and keeps it on and locked, whether the PIN it had reads or was lost with
// its files (damaged while the daemon runs): the two lock questions agree,
// no client takes the lock over with a PIN of its own, and the user's block
// list, the application rule and the trusted network stay in force.
TEST_F(ParentalLockResetEndToEndTest, TheAdministratorsResetKeepsTheLockWithANewPinAndTheSettings) {
    ASSERT_NO_FATAL_FAILURE(startProxy());
    ASSERT_NO_FATAL_FAILURE(startDaemon({"--system-bus", "unix:path=" + dir.file("no-system-bus"),
                                         "--first-check-delay", "86400", "--updater-base-url", "https://127.0.0.1:1"}));
    ASSERT_EQ(ctl({"setFilteringEnabled", "true", "false"}).value("success", false), true);
    ASSERT_EQ(ctl({"setUserBlocklist", R"(["user-blocked.example"])"}).value("success", false), true);
    ASSERT_EQ(ctl({"setAppRule", "/usr/bin/game", "blockAll"}).value("success", false), true);
    ASSERT_EQ(ctl({"addTrustedNetwork", "Home", homeBssid}).value("success", false), true);
    ASSERT_EQ(ctl({"enableParentalControl", pin}).value("success", false), true);
    ASSERT_TRUE(answersBlocked("user-blocked.example", pickUpLimit));
    const json settings = storedRecord();
    auto expectSettingsKept = [&](const std::string& after) {
        SCOPED_TRACE("after " + after);
        json stored = storedRecord();
        for (const char* key : {"userBlocklist", "appRules", "trustedNetworks"}) {
            EXPECT_EQ(stored.value(key, json()), settings.value(key, json())) << key;
        }
        EXPECT_EQ(ask("user-blocked.example"), "0.0.0.0");
        EXPECT_EQ(ask("blocked.example"), "0.0.0.0");
    };
    auto expectLockedWith = [&](const std::string& newPin, const std::string& oldPin) {
        EXPECT_EQ(ctl({"isParentalControlEnabled"}).value("value", false), true);
        EXPECT_EQ(ctl({"getParentalLockState"}).value("value", false), true);
        EXPECT_EQ(ctl({"validatePin", oldPin}).value("value", true), false);
        EXPECT_EQ(ctl({"validatePin", newPin}).value("value", false), true);
        EXPECT_EQ(ctl({"enableParentalControl", "9999"}).value("success", true), false);
        EXPECT_EQ(ctl({"setUserBlocklist", "[]"}).value("message", ""), lockedText);
    };

    // With its PIN readable: the administrator's authorisation is enough.
    e2e::Ran reset = helper("reset-parental-control", R"({"pin": "2468"})");
    ASSERT_EQ(reset.exitCode, 0) << reset.out;
    EXPECT_NE(reset.out.find("parental control is on and locked with the new PIN"), std::string::npos) << reset.out;
    expectLockedWith("2468", pin);
    expectSettingsKept("a reset with a readable PIN");

    // Every copy of the lock damaged while the daemon runs: the PIN of the
    // wrong type in the record, its copy and the third copy cut.
    json damaged = storedRecord();
    damaged["parentalControlPinHash"] = 5;
    test::writeText(support / "daemon-config.json", damaged.dump(2));
    test::writeText(support / "daemon-config.json.bak", "{\"parentalControlEnabled\": tr");
    test::writeText(support / "parental-lock.json", "{\"parentalControlEnabled\": tr");
    const std::string lostText =
        "Parental control is on, but its PIN could not be read. An administrator must reset parental control before a "
        "new PIN can be set.";
    for (std::vector<std::string> call : {std::vector<std::string>{"enableParentalControl", "9999"},
                                          {"disableParentalControl", "2468"},
                                          {"changePin", "2468", "9999"}}) {
        json reply = ctl(call);
        EXPECT_EQ(reply.value("success", true), false) << call.front();
        EXPECT_EQ(reply.value("message", ""), lostText) << call.front();
    }
    EXPECT_EQ(ctl({"getParentalLockState"}).value("value", false), true);
    EXPECT_EQ(ctl({"setUserBlocklist", "[]", "9999"}).value("message", ""), lockedText);

    reset = helper("reset-parental-control", R"({"pin": "1357"})");
    ASSERT_EQ(reset.exitCode, 0) << reset.out;
    EXPECT_NE(reset.out.find("kept from the damaged records: "), std::string::npos) << reset.out;
    expectLockedWith("1357", "2468");
    expectSettingsKept("a reset of a lost PIN");

    // The new PIN is the parent's: a change with it goes through.
    EXPECT_EQ(ctl({"setUserBlocklist", R"(["user-blocked.example","control.example"])", "1357"}).value("success", false),
              true);
    EXPECT_TRUE(answersBlocked("control.example", pickUpLimit));
}

// Wrong PINs pause the PIN checks of the account that entered them only:
// another account (the parent's, root here) is checked at once, while the
// child's account waits even with the right PIN. The administrator's reset
// ends the pause at once.
TEST_F(ParentalLockResetEndToEndTest, WrongPinsPauseOnlyTheirAccountAndTheResetEndsThePause) {
    const ::group* clients = ::getgrgid(65534);
    if (!clients) GTEST_SKIP() << "no group 65534";
    const uid_t child = 65534;
    ASSERT_NO_FATAL_FAILURE(startDaemon({"--system-bus", "unix:path=" + dir.file("no-system-bus"),
                                         "--first-check-delay", "86400", "--updater-base-url", "https://127.0.0.1:1",
                                         "--client-group", clients->gr_name}));
    // The child's account reaches the socket as an installed one does.
    for (const auto& folder : {dir.path(), root, root / "run", run}) ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(ctl({"enableParentalControl", pin}).value("success", false), true);
    ASSERT_EQ(ctlAs(child, clients->gr_gid, {"getParentalLockState"}).value("value", false), true);

    const std::string paused = "Too many incorrect PIN attempts. Try again in ";
    for (int attempt = 1; attempt <= 5; ++attempt) {
        json reply = ctlAs(child, clients->gr_gid, {"setUserBlocklist", "[]", "0000"});
        EXPECT_EQ(reply.value("success", true), false) << attempt;
        EXPECT_EQ(reply.value("message", "").rfind(paused, 0), std::string::npos) << attempt << ": " << reply.dump();
    }
    json reply = ctlAs(child, clients->gr_gid, {"setUserBlocklist", "[]", pin});
    EXPECT_EQ(reply.value("message", "").rfind(paused, 0), 0u) << "the child's right PIN waits: " << reply.dump();
    EXPECT_TRUE(daemonLogContains("PIN entered wrong 5 times by uid 65534"));

    // The parent's account is not held up.
    EXPECT_EQ(ctl({"validatePin", pin}).value("value", false), true);
    EXPECT_EQ(ctl({"setUserBlocklist", R"(["user-blocked.example"])", pin}).value("success", false), true);

    // The administrator's reset: the new PIN goes through at once, from the child's account too.
    e2e::Ran reset = helper("reset-parental-control", R"({"pin": "2468"})");
    ASSERT_EQ(reset.exitCode, 0) << reset.out;
    reply = ctlAs(child, clients->gr_gid, {"setUserBlocklist", R"(["user-blocked.example","control.example"])", "2468"});
    EXPECT_EQ(reply.value("success", false), true) << reply.dump();
}

// A throw-away account (nobody) with a subordinate range, as useradd gives
// one: it makes a user namespace of its own, root maps the range into it (as
// newuidmap does), and ferrowctl runs there under uid after uid of the range.
struct ParentalLockRangeEndToEndTest : ParentalLockEndToEndTest {
    static constexpr uid_t account = 65534;
    static constexpr uid_t rangeStart = 200000;
    const ::group* clients = nullptr;

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "other accounts' uids need root";
        clients = ::getgrgid(65534);
        if (!clients) GTEST_SKIP() << "no group 65534";
        ParentalLockEndToEndTest::SetUp();
        if (IsSkipped()) return;
        test::writeText(dir / "subuid", std::to_string(account) + ":" + std::to_string(rangeStart) + ":65536\n");
        // The account reaches the socket as an installed one does.
        for (const auto& folder : {dir.path(), run}) ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    }

    // Sends `perUid` requests `method` with `args`, one after another on one
    // connection, from each of the first `uids` uids of the account's range,
    // all uids at once, from a user namespace the account made; with `stop`,
    // each uid goes on sending until that pipe's write end is closed. The
    // test's own program is the allowed client there (forked, nothing to
    // load). Each reply is one piece of the text returned, counted in
    // `replies` as it comes; nothing when namespaces cannot be made here (`why`).
    std::optional<std::string> callFromTheRange(int uids, int perUid, const std::string& method,
                                                const nlohmann::json& args, std::string& why,
                                                std::atomic<size_t>& replies, int stop = -1,
                                                int stopWriteEnd = -1) {
        const std::string frame = platform::RpcFrame::encode({{"id", 1}, {"method", method}, {"args", args}});
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string socket = shared::TolvaneDaemonXPC::socketPath(run).string();
        std::memcpy(address.sun_path, socket.c_str(), std::min(socket.size(), sizeof address.sun_path - 1));
        const gid_t group = clients->gr_gid;
        int ready[2], go[2], results[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(results, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        // Forked from a process with threads: only system calls from here on.
        const pid_t owner = ::fork();
        if (owner == 0) {
            // Only the test holds the stop pipe open.
            if (stopWriteEnd >= 0) ::close(stopWriteEnd);
            int error = 0;
            if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(account) != 0 ||
                ::unshare(CLONE_NEWUSER) != 0) {
                error = errno;
            }
            if (::write(ready[1], &error, sizeof error) != sizeof error || error != 0) ::_exit(1);
            char mapped = 0;
            if (::read(go[0], &mapped, 1) != 1) ::_exit(1);
            for (int uid = 0; uid < uids; ++uid) {
                if (::fork() != 0) continue;
                if (::setresgid(0, 0, 0) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(120);
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                    ::_exit(121);
                }
                auto readAll = [fd](char* into, size_t size) {
                    for (size_t done = 0; done < size;) {
                        const ssize_t n = ::read(fd, into + done, size - done);
                        if (n <= 0) return false;
                        done += static_cast<size_t>(n);
                    }
                    return true;
                };
                for (int call = 0;; ++call) {
                    if (call >= perUid) {
                        if (stop < 0) break;
                        pollfd stopped{stop, POLLIN, 0};
                        if (::poll(&stopped, 1, 0) > 0) break;
                    }
                    if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) ::_exit(122);
                    unsigned char header[4];
                    char reply[2048];
                    if (!readAll(reinterpret_cast<char*>(header), sizeof header)) ::_exit(123);
                    const size_t length = header[0] | header[1] << 8 | header[2] << 16 | size_t(header[3]) << 24;
                    if (length >= sizeof reply || !readAll(reply, length)) ::_exit(124);
                    reply[length] = '\x1e';
                    if (::write(results[1], reply, length + 1) != static_cast<ssize_t>(length + 1)) ::_exit(125);
                }
                ::_exit(0);
            }
            while (::wait(nullptr) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        ::close(results[1]);
        int error = 0;
        const bool unshared = ::read(ready[0], &error, sizeof error) == sizeof error && error == 0;
        ::close(ready[0]);
        if (unshared) {
            // What newuidmap does for the account: its range becomes the namespace's uids.
            const std::string process = "/proc/" + std::to_string(owner);
            test::writeText(process + "/uid_map", "0 " + std::to_string(rangeStart) + " " + std::to_string(uids) + "\n");
            test::writeText(process + "/gid_map", "0 " + std::to_string(group) + " 1\n");
            if (::write(go[1], "g", 1) != 1) throw std::runtime_error("the namespace's owner is gone");
        }
        ::close(go[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(results[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<size_t>(n));
            replies += static_cast<size_t>(std::count(buffer, buffer + n, '\x1e'));
        }
        ::close(results[0]);
        test::waitForChild(owner);
        if (!unshared) {
            why = std::string("cannot make a user namespace as uid 65534: ") + std::strerror(error);
            return std::nullopt;
        }
        return text;
    }

    static size_t count(const std::string& text, const std::string& what) {
        size_t found = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++found;
        return found;
    }
};

// Wrong PINs count per person: 60 uids of the child's subordinate range, five
// wrong PINs each and more until the test stops them, all at once, get no
// more PIN checks than the child's own account would in that time, while the
// parent's PIN is accepted in the middle of their flood.
TEST_F(ParentalLockRangeEndToEndTest, UidsOfTheChildsRangeGetNoMoreTriesThanTheChild) {
    ASSERT_NO_FATAL_FAILURE(startDaemon({"--system-bus", "unix:path=" + dir.file("no-system-bus"),
                                         "--first-check-delay", "86400", "--updater-base-url", "https://127.0.0.1:1",
                                         "--client-group", clients->gr_name, "--subuid", dir.file("subuid"),
                                         "--allowed-client", std::filesystem::read_symlink("/proc/self/exe")}));
    ASSERT_EQ(ctl({"enableParentalControl", pin}).value("success", false), true);

    std::string why;
    std::optional<std::string> replies;
    std::atomic<size_t> repliesSoFar = 0;
    std::atomic<bool> done = false;
    int stop[2];
    ASSERT_EQ(::pipe2(stop, O_CLOEXEC), 0);
    const auto started = std::chrono::steady_clock::now();
    std::thread flood([&] {
        replies = callFromTheRange(60, 5, "setUserBlocklist:pin:reply:", {{"domains", json::array()}, {"pin", "0000"}},
                                   why, repliesSoFar, stop[0], stop[1]);
        done = true;
    });
    const auto stopFlood = [&] {
        if (stop[1] >= 0) ::close(stop[1]);
        stop[1] = -1;
        if (flood.joinable()) flood.join();
        ::close(stop[0]);
    };
    // The child is paused meanwhile, the parent is not: once the child's
    // pause is logged, the parent's PIN is checked and accepted while the
    // flood goes on, its replies still coming after the parent's.
    const auto childPaused = [&] { return daemonLogContains("PIN entered wrong 5 times by uid 65534"); };
    waitUntil(120s, [&] { return done || childPaused(); });
    if (!childPaused()) {
        stopFlood();
        if (!replies) GTEST_SKIP() << why;
        FAIL() << "the child's pause was not logged: " << test::readText(logs / "tolvane-daemon.log");
    }
    const size_t beforeParent = repliesSoFar;
    EXPECT_EQ(ctl({"validatePin", pin}).value("value", false), true);
    EXPECT_EQ(ctl({"setUserBlocklist", R"(["user-blocked.example"])", pin}).value("success", false), true);
    const size_t afterParent = repliesSoFar;
    EXPECT_TRUE(waitUntil(60s, [&] { return done || repliesSoFar > afterParent; }) && !done)
        << "the flood was over before the parent's PIN was checked (" << beforeParent << " replies before it, "
        << afterParent << " after)";
    stopFlood();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (!replies) GTEST_SKIP() << why;

    const size_t total = count(*replies, "\x1e");
    EXPECT_EQ(total, repliesSoFar.load());
    EXPECT_GE(total, 300u);
    EXPECT_EQ(count(*replies, "\"success\":false"), total) << *replies;
    // The child alone: five checks, then one more each time a pause (30 s,
    // doubling up to 15 minutes) ends.
    size_t allowed = 5;
    std::chrono::seconds pause(30);
    for (auto pauseEnds = pause; pauseEnds < elapsed; pauseEnds += pause) {
        ++allowed;
        pause = std::min<std::chrono::seconds>(pause * 2, std::chrono::minutes(15));
    }
    const size_t checked = count(*replies, "Invalid PIN");
    EXPECT_GE(checked, 5u);
    EXPECT_LE(checked, allowed) << "in " << std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() << " s";
    EXPECT_EQ(checked + count(*replies, "Too many incorrect PIN attempts. Try again in "), total);
    EXPECT_TRUE(childPaused());
    EXPECT_TRUE(daemonLogContains("PIN entered wrong 5 times by uid 65534 (as uid 2000"));
    EXPECT_FALSE(daemonLogContains("PIN entered wrong 5 times by uid 2000"));
}

}  // namespace
}  // namespace ferrow
