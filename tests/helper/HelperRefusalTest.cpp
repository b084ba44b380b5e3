#include "HelperFixture.h"
#include "shared/DaemonConfig.h"

using namespace ferrow::test;

namespace {

class HelperRefusalTest : public HelperFixture {};

struct Refusal {
    std::string name;
    std::string verb;
    std::string input;
    std::string reason;  // a part of the one line on standard error
};

}  // namespace

// Input the helper does not accept ends with status 2, one line saying why,
// and nothing changed: no file, no service manager call, no flush.
TEST_F(HelperRefusalTest, BadInputIsRefusedWithNothingChanged) {
    // A stored, enabled DNS configuration while filtering is on; an installed application.
    ASSERT_EQ(helper("activate-extension", R"({"id": "quenmark.Tolvane2.extension"})").status, 0);
    writeAll(root / "etc/resolv.conf", "nameserver 192.0.2.1\n");
    ASSERT_EQ(helper("save-configuration", recordInput(Record::dnsProxyDefault())).status, 0);
    writeConfig({{"filteringEnabled", true}, {"enabledCategories", {"adsTrackersPro"}}});
    fs::create_symlink(root / "usr/lib/ferrow/Ferrow", root / "usr/lib/ferrow/FerrowLink");
    clearCalls();

    Record dnsOff = Record::dnsProxyDefault();
    dnsOff.enabled = false;
    Record otherServer = Record::dnsProxyDefault();
    otherServer.serverAddress = "192.0.2.9";
    Record tunnel = Record::transparentProxyDefault();
    tunnel.kind = Record::Kind::tunnel;
    Record filterOff = Record::transparentProxyDefault();
    filterOff.enabled = false;
    std::string manyKeys = "[";
    for (int i = 0; i < 257; ++i) manyKeys += (i ? ",\"k" : "\"k") + std::to_string(i) + "\"";
    manyKeys += "]";

    const std::vector<Refusal> refusals = {
        {"unknown verb", "reboot", "{}", "unknown verb \"reboot\""},
        {"bad JSON", "set-filtering", "{\"enabled\": tru", "not one JSON object"},
        {"not an object", "set-filtering", "[true]", "not one JSON object"},
        {"no input", "set-filtering", "", "not one JSON object"},
        {"not UTF-8", "set-categories", "{\"keys\": [\"\xff\xfe\"]}", "not one JSON object"},
        {"too large", "set-categories", "{\"keys\": [\"" + std::string(70000, 'a') + "\"]}", "larger than 64 KiB"},
        {"unknown key", "set-filtering", R"({"enabled": false, "force": true})", "unknown key \"force\""},
        {"wrong type", "set-filtering", R"({"enabled": "no"})", "\"enabled\" is not a Boolean"},
        {"missing key", "set-filtering", "{}", "\"enabled\" is missing"},
        {"category key with a dash", "set-categories", R"({"keys": ["ads-trackers"]})", "category key"},
        {"category key too long", "set-categories", "{\"keys\": [\"" + std::string(65, 'a') + "\"]}", "category key"},
        {"empty category key", "set-categories", R"({"keys": [""]})", "category key"},
        {"too many keys", "set-categories", "{\"keys\": " + manyKeys + "}", "more than 256"},
        {"bad preset", "set-categories", R"({"keys": ["gambling"], "presetId": "a b"})", "presetId"},
        {"unknown extension", "activate-extension", R"({"id": "quenmark.Tolvane2.other"})", "unknown extension"},
        {"unknown extension off", "deactivate-extension", R"({"id": "../../bin/sh"})", "unknown extension"},
        {"record not fixed", "save-configuration", recordInput(otherServer), "not a configuration this system creates"},
        {"record of another kind", "save-configuration", recordInput(tunnel), "only the DNS proxy's"},
        {"record with an unknown key", "save-configuration", R"({"record": {"kind": "dnsProxy", "enabled": true, "x": 1}})",
         "unknown key \"x\""},
        {"switched record never stored", "save-configuration", recordInput(filterOff), "not a configuration"},
        {"off while filtering is on", "save-configuration", recordInput(dnsOff), "protection is on"},
        {"removing what is not stored", "remove-configuration", recordInput(otherServer), "not a stored configuration"},
        {"retention out of range", "uninstall", R"({"retention": 3, "appPath": "/usr/lib/ferrow/Ferrow"})", "retention"},
        {"relative application path", "uninstall", R"({"retention": 0, "appPath": "usr/lib/ferrow/Ferrow"})", "not absolute"},
        {"the root folder", "uninstall", R"({"retention": 0, "appPath": "/"})", "not the installed application"},
        {"the install folder", "uninstall", R"({"retention": 0, "appPath": "/usr/lib/ferrow"})", "not the installed application"},
        {"a path with dots", "uninstall", R"({"retention": 0, "appPath": "/usr/lib/ferrow/../ferrow/Ferrow"})",
         "not the installed application"},
        {"a link to the application", "uninstall", R"({"retention": 0, "appPath": "/usr/lib/ferrow/FerrowLink"})",
         "not the installed application"},
        {"another folder", "uninstall", R"({"retention": 0, "appPath": "/etc"})", "not the installed application"},
    };
    const auto before = snapshot();
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        auto ran = helper(refusal.verb, refusal.input);
        EXPECT_EQ(ran.status, 2) << ran.err;
        EXPECT_NE(ran.err.find(refusal.reason), std::string::npos) << ran.err;
        ASSERT_FALSE(ran.err.empty());
        EXPECT_EQ(ran.err.find('\n'), ran.err.size() - 1) << "one line: " << ran.err;
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(snapshot(), before) << "something changed";
    }
}

// A trusted network, like filtering off, lets a configuration be switched
// off, recorded as paused for it; while the settings are locked, only when
// NetworkManager can be asked and shows the network (here it cannot).
TEST_F(HelperRefusalTest, ATrustedNetworkAllowsSwitchingOffWhereItCanBeTold) {
    ASSERT_EQ(helper("activate-extension", R"({"id": "quenmark.Tolvane2.extension"})").status, 0);
    writeAll(root / "etc/resolv.conf", "nameserver 192.0.2.1\n");
    Record off = Record::dnsProxyDefault();
    off.enabled = false;
    ferrow::shared::DaemonConfig unlocked;
    unlocked.trustedNetworks = {{"Home", std::nullopt, true}};
    ferrow::shared::DaemonConfig locked = unlocked;
    locked.parentalControlEnabled = true;
    locked.isParentalLocked = true;
    struct Case {
        std::string name;
        std::string daemonConfig;
        int status;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"unlocked", unlocked.toJson().dump(), 0, ""},
        {"locked", locked.toJson().dump(), 2,
         "protection is on and no trusted network is connected (cannot read the current Wi-Fi network"},
        {"damaged settings", "{\"trustedNetworks\": [", 2, "protection is on and no trusted network is connected (cannot read "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(helper("save-configuration", recordInput(Record::dnsProxyDefault())).status, 0);
        writeAll(support() / "daemon-config.json", c.daemonConfig);
        writeConfig({{"filteringEnabled", true}, {"trustedNetworkActive", true}});
        auto ran = helper("save-configuration", recordInput(off));
        EXPECT_EQ(ran.status, c.status) << ran.err;
        EXPECT_NE(ran.err.find(c.reason), std::string::npos) << ran.err;
        if (c.status == 0) {
            EXPECT_EQ(readAll(root / "etc/resolv.conf"), "nameserver 192.0.2.1\n");
            EXPECT_EQ(readJson(support() / "trust-paused-configurations.json"), json({"dnsProxy"}));
        } else {
            EXPECT_EQ(readJson(records() / "dnsProxy.json")["enabled"], true);
            EXPECT_FALSE(fs::exists(support() / "trust-paused-configurations.json"));
        }
        fs::remove(support() / "trust-paused-configurations.json");
    }
}

// The test options of the testing build are for root's tests only: refused
// to another user, and to root under pkexec.
TEST_F(HelperRefusalTest, TestOptionsAreRefusedToOtherUsersAndUnderPkexec) {
    struct Caller {
        std::string name;
        bool otherUser;
        bool pkexec;
    };
    for (const Caller& caller : {Caller{"another user", true, false}, Caller{"root through pkexec", false, true}}) {
        SCOPED_TRACE(caller.name);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(pipeFds[1], 2);
            ::close(pipeFds[0]);
            if (caller.otherUser && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
            if (caller.pkexec) ::setenv("PKEXEC_UID", "1000", 1);
            std::string root = this->root.string();
            ::execl(FERROW_HELPER_PATH, FERROW_HELPER_PATH, "--root", root.c_str(), "list", nullptr);
            ::_exit(98);
        }
        ::close(pipeFds[1]);
        std::string err;
        char buffer[256];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) err.append(buffer, static_cast<size_t>(n));
        ::close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_EQ(err,
                  "--root, --systemctl, --system-bus, --update-key and --lock-wait-limit are for tests started by root\n");
    }
}

// The packaged helper has no test options at all, whoever starts it.
TEST_F(HelperRefusalTest, ThePackagedHelperRefusesTheTestOptions) {
    const std::vector<std::vector<std::string>> options = {
        {"--root", root.string()},
        {"--systemctl", (dir.path() / "systemctl").string()},
        {"--system-bus", "unix:path=" + (dir.path() / "bus").string()},
        {"--update-key", std::string(64, '0')},
        {"--lock-wait-limit", "10"},
    };
    const auto before = snapshot();
    for (const auto& option : options) {
        SCOPED_TRACE(option.front());
        for (const char* verb : {"state", "set-filtering"}) {
            std::vector<std::string> args = {FERROW_PACKAGED_HELPER_PATH};
            args.insert(args.end(), option.begin(), option.end());
            args.push_back(verb);
            auto ran = run(args, R"({"enabled": false})");
            EXPECT_EQ(ran.status, 2) << verb;
            EXPECT_TRUE(ran.err.starts_with("usage: ferrow-helper VERB < input.json\n")) << ran.err;
            EXPECT_NE(ran.err.find("reset-parental-control {\"pin\"}"), std::string::npos) << ran.err;
            EXPECT_EQ(ran.out, "") << verb;
        }
    }
    EXPECT_EQ(snapshot(), before);
}
