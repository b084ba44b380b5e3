#include "app/linux/AlwaysOnAgent.h"

#include <gtest/gtest.h>

#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

using ferrow::app::AlwaysOnAgent;
using ferrow::test::readText;
using ferrow::test::writeText;

namespace {

// A configuration folder, a runtime folder and a fake systemctl that records
// its arguments and exits with the status written to `status`.
struct AgentFixture {
    explicit AgentFixture(bool userManager, const std::string& executable = "/usr/lib/ferrow/Ferrow") {
        std::filesystem::create_directories(dir.path() / "config");
        std::filesystem::create_directories(dir.path() / "runtime");
        if (userManager) {
            std::filesystem::create_directories(dir.path() / "runtime" / "systemd");
            writeText(dir.path() / "runtime" / "systemd" / "private", "");
        }
        const auto script = dir.path() / "systemctl";
        writeText(script, "#!/bin/sh\necho \"$@ XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR\" >> '" +
                              (dir.path() / "calls").string() + "'\nstatus=$(cat '" + (dir.path() / "status").string() +
                              "' 2>/dev/null || echo 0)\n[ \"$status\" = 0 ] || echo 'Failed to connect to bus' >&2\n"
                              "exit $status\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        AlwaysOnAgent::Options options;
        options.configDirectory = QString::fromStdString((dir.path() / "config").string());
        options.runtimeDirectory = QString::fromStdString((dir.path() / "runtime").string());
        options.executable = QString::fromStdString(executable);
        options.systemctl = QString::fromStdString(script.string());
        agent = std::make_unique<AlwaysOnAgent>(options, log.logger);
    }

    void failSystemctl() { writeText(dir.path() / "status", "1"); }
    std::string calls() const { return readText(dir.path() / "calls"); }
    std::filesystem::path unit() const { return dir.path() / "config/systemd/user/quenmark.Tolvane.keepalive.service"; }
    std::filesystem::path entry() const { return dir.path() / "config/autostart/quenmark.Tolvane.keepalive.desktop"; }

    ferrow::test::TempDir dir;
    ferrow::test::TestLogger log;
    std::unique_ptr<AlwaysOnAgent> agent;
};

}  // namespace

TEST(AlwaysOnAgentTest, RegisterWritesBothAndEnablesTheUnitWhereAManagerRuns) {
    AgentFixture f(true);
    ASSERT_TRUE(f.agent->setAlwaysOnMode(true));
    const std::string unit = readText(f.unit());
    EXPECT_NE(unit.find("ExecStart=\"/usr/lib/ferrow/Ferrow\" --autostart\n"), std::string::npos);
    EXPECT_NE(unit.find("Restart=always\n"), std::string::npos);
    EXPECT_NE(unit.find("RestartPreventExitStatus=3\n"), std::string::npos);
    EXPECT_NE(readText(f.entry()).find("Exec=\"/usr/lib/ferrow/Ferrow\" --autostart\n"), std::string::npos);
    EXPECT_EQ(ferrow::test::fileMode(f.unit()), 0644u);
    const std::string runtime = (f.dir.path() / "runtime").string();
    EXPECT_EQ(f.calls(), "--user daemon-reload XDG_RUNTIME_DIR=" + runtime +
                             "\n--user enable quenmark.Tolvane.keepalive.service XDG_RUNTIME_DIR=" + runtime + "\n");
    EXPECT_TRUE(f.log.contains("Always-on agent registered"));

    ASSERT_TRUE(f.agent->setAlwaysOnMode(true));  // again: a plain second registration
    ASSERT_TRUE(f.agent->setAlwaysOnMode(false));
    EXPECT_FALSE(std::filesystem::exists(f.unit()));
    EXPECT_FALSE(std::filesystem::exists(f.entry()));
    EXPECT_NE(f.calls().find("--user disable quenmark.Tolvane.keepalive.service"), std::string::npos);
    EXPECT_TRUE(f.log.contains("Always-on agent unregistered"));
}

TEST(AlwaysOnAgentTest, WithoutAUserManagerOnlyTheFilesChange) {
    AgentFixture f(false);
    ASSERT_TRUE(f.agent->setAlwaysOnMode(true));
    EXPECT_TRUE(std::filesystem::exists(f.unit()));
    EXPECT_TRUE(std::filesystem::exists(f.entry()));
    ASSERT_TRUE(f.agent->setAlwaysOnMode(false));
    ASSERT_TRUE(f.agent->setAlwaysOnMode(false));  // nothing left to remove
    EXPECT_FALSE(std::filesystem::exists(f.unit()));
    EXPECT_EQ(f.calls(), "");
}

TEST(AlwaysOnAgentTest, FailuresGiveFalseAndTheErrorLine) {
    {
        AgentFixture f(true);
        f.failSystemctl();
        EXPECT_FALSE(f.agent->setAlwaysOnMode(true));
        EXPECT_TRUE(f.log.sink->contains(ferrow::platform::LogLevel::error,
                                         "Failed to set always-on mode: systemctl --user daemon-reload: exit status 1: "
                                         "Failed to connect to bus"))
            << f.log.all();
        EXPECT_FALSE(f.log.contains("Always-on agent registered"));
        // Unregistering still removes the files, and reports the failure.
        EXPECT_FALSE(f.agent->setAlwaysOnMode(false));
        EXPECT_FALSE(std::filesystem::exists(f.unit()));
        EXPECT_FALSE(std::filesystem::exists(f.entry()));
    }
    {
        AgentFixture f(false);
        writeText(f.dir.path() / "config" / "autostart", "a file where the folder belongs");
        EXPECT_FALSE(f.agent->setAlwaysOnMode(true));
        EXPECT_TRUE(f.log.contains("Failed to set always-on mode: cannot create"));
    }
    {
        AgentFixture f(true);
        std::filesystem::remove(f.dir.path() / "systemctl");
        EXPECT_FALSE(f.agent->setAlwaysOnMode(true));
        EXPECT_TRUE(f.log.contains("Failed to set always-on mode: systemctl --user daemon-reload: No such file"));
    }
}

TEST(AlwaysOnAgentTest, ExecutablePathsAreQuoted) {
    AgentFixture f(false, "/opt/My Apps/100%/$HOME/Fer\"row");
    ASSERT_TRUE(f.agent->setAlwaysOnMode(true));
    EXPECT_NE(readText(f.unit()).find(R"(ExecStart="/opt/My Apps/100%%/$$HOME/Fer\"row" --autostart)"), std::string::npos)
        << readText(f.unit());
    EXPECT_NE(readText(f.entry()).find(R"(Exec="/opt/My Apps/100%%/\\$HOME/Fer\\"row" --autostart)"), std::string::npos)
        << readText(f.entry());
}
