#include "HelperFixture.h"

using namespace ferrow::test;

namespace {

class HelperResolverTest : public HelperFixture {
protected:
    void SetUp() override {
        HelperFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(helper("activate-extension", R"({"id": "quenmark.Tolvane2.extension"})").status, 0);
        clearCalls();
    }

    json liveState() {
        auto ran = helper("state");
        EXPECT_EQ(ran.status, 0) << ran.err;
        return json::parse(ran.out, nullptr, false);
    }
    void protectionOff() { writeConfig({{"filteringEnabled", false}}); }

    Record off() {
        Record record = Record::dnsProxyDefault();
        record.enabled = false;
        return record;
    }
};

}  // namespace

// Where resolv.conf leads into systemd-resolved, DNS on is a resolved
// drop-in (the proxy started first), off removes it; the link is untouched.
TEST_F(HelperResolverTest, UnderResolvedOnWritesTheDropInAndOffRemovesIt) {
    writeAll(root / "run/systemd/resolve/stub-resolv.conf", "nameserver 127.0.0.53\n");
    fs::create_symlink("../run/systemd/resolve/stub-resolv.conf", root / "etc/resolv.conf");

    auto ran = helper("save-configuration", recordInput(Record::dnsProxyDefault()));
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string dropIn = readAll(root / "etc/systemd/resolved.conf.d/ferrow.conf");
    EXPECT_NE(dropIn.find("[Resolve]\nDNS=127.0.0.1\nDomains=~.\n"), std::string::npos) << dropIn;
    EXPECT_EQ(changingCalls(), (std::vector<std::string>{"start quenmark.Tolvane2.extension.service",
                                                         "try-restart systemd-resolved.service"}));
    EXPECT_EQ(flushes(), std::vector<std::string>{"flush-caches"});
    EXPECT_EQ(fs::read_symlink(root / "etc/resolv.conf"), "../run/systemd/resolve/stub-resolv.conf");
    EXPECT_EQ(fs::read_symlink(support() / "upstream-resolv.conf"), "/etc/resolv.conf");
    EXPECT_EQ(readJson(records() / "dnsProxy.json"), Record::dnsProxyDefault().toJson());
    EXPECT_EQ(liveState()["dnsProxy"], json({{"enabled", true}, {"resolver", "resolved"}}));

    // On again: nothing to change, nothing restarted or flushed.
    clearCalls();
    ASSERT_EQ(helper("save-configuration", recordInput(Record::dnsProxyDefault())).status, 0);
    EXPECT_EQ(changingCalls(), std::vector<std::string>{"start quenmark.Tolvane2.extension.service"});
    EXPECT_TRUE(flushes().empty());

    protectionOff();
    clearCalls();
    ran = helper("save-configuration", recordInput(off()));
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_FALSE(fs::exists(root / "etc/systemd/resolved.conf.d/ferrow.conf"));
    EXPECT_EQ(changingCalls(), std::vector<std::string>{"try-restart systemd-resolved.service"});
    EXPECT_EQ(flushes(), std::vector<std::string>{"flush-caches"});
    EXPECT_EQ(readJson(records() / "dnsProxy.json")["enabled"], false);
    EXPECT_EQ(liveState()["dnsProxy"]["enabled"], false);
}

// Without resolved, on replaces /etc/resolv.conf by a managed file and keeps
// the previous one beside it; the proxy reads the kept one. Off puts back the
// same bytes, or the same link, or nothing where there was nothing. On twice
// keeps the first previous file.
TEST_F(HelperResolverTest, WithoutResolvedTheManagedFileReplacesAndPutsBackThePrevious) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases = {
        {"a file", [](const fs::path& p) { writeAll(p, "nameserver 192.0.2.53\nsearch example\n"); fs::permissions(p, fs::perms(0640)); }},
        {"a link", [](const fs::path& p) { fs::create_symlink("../run/NetworkManager/resolv.conf", p); }},
        {"nothing", [](const fs::path&) {}},
    };
    const fs::path resolvConf = root / "etc/resolv.conf";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(resolvConf);
        c.make(resolvConf);
        const auto before = snapshot()["root/etc/resolv.conf"];
        writeConfig({{"filteringEnabled", true}});

        for (int round = 0; round < 2; ++round) {
            auto ran = helper("save-configuration", recordInput(Record::dnsProxyDefault()));
            ASSERT_EQ(ran.status, 0) << ran.err;
        }
        EXPECT_EQ(readAll(resolvConf).rfind("# Managed by ferrow-helper", 0), 0u);
        EXPECT_NE(readAll(resolvConf).find("\nnameserver 127.0.0.1\n"), std::string::npos);
        EXPECT_EQ(snapshot()["root/etc/resolv.conf.ferrow-saved"], before);
        EXPECT_EQ(fs::read_symlink(support() / "upstream-resolv.conf"), "/etc/resolv.conf.ferrow-saved");
        EXPECT_EQ(liveState()["dnsProxy"], json({{"enabled", true}, {"resolver", "resolvConf"}}));

        protectionOff();
        clearCalls();
        auto ran = helper("save-configuration", recordInput(off()));
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(snapshot()["root/etc/resolv.conf"], before);
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / "etc/resolv.conf.ferrow-saved")));
        EXPECT_EQ(fs::read_symlink(support() / "upstream-resolv.conf"), "/etc/resolv.conf");
        EXPECT_EQ(flushes(), std::vector<std::string>{"flush-caches"});
        EXPECT_TRUE(changingCalls().empty());
        EXPECT_EQ(liveState()["dnsProxy"]["enabled"], false);
    }
}

// Deactivating the proxy first puts the resolver back.
TEST_F(HelperResolverTest, DeactivatingTheProxyPutsTheResolverBack) {
    writeAll(root / "etc/resolv.conf", "nameserver 192.0.2.1\n");
    ASSERT_EQ(helper("save-configuration", recordInput(Record::dnsProxyDefault())).status, 0);
    auto ran = helper("deactivate-extension", R"({"id": "quenmark.Tolvane2.extension"})");
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(readAll(root / "etc/resolv.conf"), "nameserver 192.0.2.1\n");
}

// The proxy must run before names go to it: a failed start changes nothing.
TEST_F(HelperResolverTest, AProxyThatDoesNotStartLeavesTheResolverAlone) {
    writeAll(root / "etc/resolv.conf", "nameserver 192.0.2.1\n");
    failSystemctl("start");
    auto ran = helper("save-configuration", recordInput(Record::dnsProxyDefault()));
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(readAll(root / "etc/resolv.conf"), "nameserver 192.0.2.1\n");
    EXPECT_FALSE(fs::exists(records() / "dnsProxy.json"));
}
