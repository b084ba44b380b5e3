#include "HelperFixture.h"

using namespace ferrow::test;

namespace {

class HelperExtensionTest : public HelperFixture {};

}  // namespace

// Activation installs the unit naming the installed executable and its
// version, reloads the service manager and enables the unit; list reads it
// back. A different version is a replacement: reported and restarted.
TEST_F(HelperExtensionTest, ActivationInstallsReloadsAndEnablesAndListReadsItBack) {
    auto ran = helper("activate-extension", R"({"id": "quenmark.Tolvane2.extension"})");
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "");
    const std::string unit = readAll(root / "etc/systemd/system/quenmark.Tolvane2.extension.service");
    EXPECT_NE(unit.find("X-Ferrow-Version=1.0.0/5\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("ExecStart=/usr/lib/ferrow/quenmark.Tolvane2.extension --support-dir /var/lib/ferrow"),
              std::string::npos) << unit;
    EXPECT_EQ(unit.find('@'), std::string::npos) << unit;
    // Answers go ahead of ordinary work on busy CPUs.
    EXPECT_NE(unit.find("\nCPUWeight=1000\n"), std::string::npos) << unit;
    EXPECT_EQ(changingCalls(), (std::vector<std::string>{"daemon-reload", "enable quenmark.Tolvane2.extension.service"}));
    // The proxy's start options and upstream link exist before it first runs.
    EXPECT_EQ(readJson(support() / "dns-proxy-provider.json"),
              json({{"providerName", "Local Blocklist"}, {"protocol", "system"}}));
    EXPECT_EQ(fs::read_symlink(support() / "upstream-resolv.conf"), "/etc/resolv.conf");

    ran = helper("list");
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "quenmark.Tolvane2.extension (1.0.0/5) [activated enabled]\n");

    ASSERT_EQ(helper("activate-extension", R"({"id": "quenmark.Tolvane2.contentfilter"})").status, 0);
    const std::string filterUnit = readAll(root / "etc/systemd/system/quenmark.Tolvane2.contentfilter.service");
    // Room for the content filter's flows, two descriptors each.
    EXPECT_NE(filterUnit.find("\nLimitNOFILE=32768\n"), std::string::npos) << filterUnit;
    // Relayed datagrams go ahead of ordinary work on busy CPUs.
    EXPECT_NE(filterUnit.find("\nCPUWeight=1000\n"), std::string::npos) << filterUnit;
    fs::remove(state / "enabled-quenmark.Tolvane2.contentfilter.service");
    EXPECT_EQ(helper("list").out,
              "quenmark.Tolvane2.extension (1.0.0/5) [activated enabled]\n"
              "quenmark.Tolvane2.contentfilter (1.0.0/5) [activated disabled]\n");

    // The same version again: no replacement.
    clearCalls();
    ran = helper("activate-extension", R"({"id": "quenmark.Tolvane2.extension"})");
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(changingCalls(), (std::vector<std::string>{"daemon-reload", "enable quenmark.Tolvane2.extension.service"}));

    // Another version: a replacement, restarted where it runs.
    setVersion(dnsId, "1.1.0/6");
    clearCalls();
    ran = helper("activate-extension", R"({"id": "quenmark.Tolvane2.extension"})");
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "replaced quenmark.Tolvane2.extension 1.0.0/5 -> 1.1.0/6\n");
    EXPECT_EQ(changingCalls(), (std::vector<std::string>{"daemon-reload", "enable quenmark.Tolvane2.extension.service",
                                                         "try-restart quenmark.Tolvane2.extension.service"}));
    EXPECT_EQ(helper("list").out.substr(0, 44), "quenmark.Tolvane2.extension (1.1.0/6) [activ");
}

TEST_F(HelperExtensionTest, DeactivationStopsDisablesAndRemovesTheUnit) {
    ASSERT_EQ(helper("activate-extension", R"({"id": "quenmark.Tolvane2.contentfilter"})").status, 0);
    clearCalls();
    auto ran = helper("deactivate-extension", R"({"id": "quenmark.Tolvane2.contentfilter"})");
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_FALSE(fs::exists(root / "etc/systemd/system/quenmark.Tolvane2.contentfilter.service"));
    EXPECT_EQ(changingCalls(),
              (std::vector<std::string>{"disable --now quenmark.Tolvane2.contentfilter.service", "daemon-reload"}));
    EXPECT_EQ(helper("list").out, "");
    // Not installed: nothing to do.
    clearCalls();
    EXPECT_EQ(helper("deactivate-extension", R"({"id": "quenmark.Tolvane2.contentfilter"})").status, 0);
    EXPECT_TRUE(changingCalls().empty());
}

// The content filter's unit removes the filter's network rules after it
// ends, however it ends (a SIGKILL too), with the installed program.
TEST_F(HelperExtensionTest, TheContentFiltersUnitRemovesItsNetworkRulesAfterItEnds) {
    ASSERT_EQ(helper("activate-extension", R"({"id": "quenmark.Tolvane2.contentfilter"})").status, 0);
    const std::string unit = readAll(root / "etc/systemd/system/quenmark.Tolvane2.contentfilter.service");
    EXPECT_NE(unit.find("\nExecStopPost=-/usr/lib/ferrow/quenmark.Tolvane2.contentfilter --remove-network-rules\n"),
              std::string::npos)
        << unit;
    EXPECT_EQ(unit.find('@'), std::string::npos) << unit;
}

// Failures of the service manager or of the executable's version fail the
// verb (1) with the reason on one line.
TEST_F(HelperExtensionTest, FailuresEndWithStatusOneAndTheReason) {
    failSystemctl("enable");
    auto ran = helper("activate-extension", R"({"id": "quenmark.Tolvane2.extension"})");
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "systemctl enable quenmark.Tolvane2.extension.service failed: Failed to enable "
                       "quenmark.Tolvane2.extension.service: fake failure\n");

    setVersion(filterId, "not a version");
    ran = helper("activate-extension", R"({"id": "quenmark.Tolvane2.contentfilter"})");
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("--version did not report <version>/<build>"), std::string::npos) << ran.err;
    EXPECT_FALSE(fs::exists(root / "etc/systemd/system/quenmark.Tolvane2.contentfilter.service"));
}

// The extensions' own --version has the form the helper records.
TEST_F(HelperExtensionTest, TheExtensionsReportTheirVersion) {
    for (const char* path : {FERROW_DNS_PROXY_PATH, FERROW_CONTENT_FILTER_PATH}) {
        auto ran = run({path, "--version"}, "");
        EXPECT_EQ(ran.status, 0) << path;
        ASSERT_FALSE(ran.out.empty());
        ran.out.pop_back();
        EXPECT_EQ(ran.out, FERROW_EXTENSION_VERSION) << path;
    }
}
