#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The demo's service manager in a folder of its own, with one unit that
// sleeps until it is stopped.
class DemoServiceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = fs::canonical(dir_.path());
        fs::create_directories(base_ / "units");
        fs::copy_file(FERROW_DEMO_SYSTEMCTL, systemctl());
        fs::permissions(systemctl(), fs::perms(0755));
        ferrow::test::writeText(base_ / "units" / (unit_ + ".command"), "sleep\n600\n");
    }

    void TearDown() override { run({"stop", unit_}); }

    std::string systemctl() const { return (base_ / "systemctl").string(); }

    // The service manager's exit status for `arguments` (-1: it hung).
    int run(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{systemctl()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ferrow::test::TestProcess process({command, {}, {}, {}, base_ / "calls.out"});
        if (!process.waitForExit(60s)) return -1;
        return process.exitCode().value_or(-1);
    }

    ferrow::test::TempDir dir_;
    fs::path base_;
    const std::string unit_ = "quenmark.Tolvane2.extension.service";
};

}  // namespace

// The README's `systemctl stop`, then `start`, of the proxy's unit, twenty
// times in a row on a loaded machine, while the demo's watch asks, as fast
// as it can, whether the unit failed: it never reads a start or stop under
// way as a failure. A unit that ends by itself is one.
TEST_F(DemoServiceManagerTest, StopAndStartUnderLoadAreNeverAFailure) {
    ASSERT_EQ(run({"start", unit_}), 0) << ferrow::test::readText(base_ / "calls.out");

    // The load: busy processes, one per two processors, ended with the test.
    std::vector<std::unique_ptr<ferrow::test::TestProcess>> load;
    const unsigned busy = std::max(2u, std::thread::hardware_concurrency() / 2);
    for (unsigned i = 0; i < busy; ++i) {
        load.push_back(std::make_unique<ferrow::test::TestProcess>(ferrow::test::TestProcess::Options{
            {"/bin/sh", "-c", "while :; do :; done"}, {}, {}, {}, base_ / "load.out"}));
    }
    // The watch, as run-demo.sh runs it, without its 2 s pause.
    const fs::path done = base_ / "watch.done";
    ferrow::test::TestProcess watch({{"/bin/bash", "-c",
                                      "checks=0; until [[ -e $3 ]]; do\n"
                                      "  \"$1\" is-failed \"$2\" >/dev/null && echo \"failed after $checks checks\"\n"
                                      "  checks=$((checks + 1))\n"
                                      "done; echo \"checks $checks\"",
                                      "watch", systemctl(), unit_, done.string()},
                                     {},
                                     {},
                                     {},
                                     base_ / "watch.out"});
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(run({"stop", unit_}), 0) << round << ferrow::test::readText(base_ / "calls.out");
        ASSERT_EQ(run({"start", unit_}), 0) << round << ferrow::test::readText(base_ / "calls.out");
    }
    ferrow::test::writeText(done, "");
    ASSERT_TRUE(watch.waitForExit(60s));
    load.clear();
    const std::string watched = watch.output();
    EXPECT_EQ(watched.find("failed"), std::string::npos) << watched;
    // The watch ran all along (about one check per start or stop at least).
    const auto checks = watched.rfind("checks ");
    ASSERT_NE(checks, std::string::npos) << watched;
    EXPECT_GE(std::stoi(watched.substr(checks + 7)), 40) << watched;

    // Stopped is not failed; a process that ends by itself is.
    ASSERT_EQ(run({"stop", unit_}), 0);
    EXPECT_EQ(run({"is-failed", unit_}), 1);
    ASSERT_EQ(run({"start", unit_}), 0);
    EXPECT_EQ(run({"is-failed", unit_}), 1);
    const pid_t pid = std::stoi(ferrow::test::readText(base_ / "units" / (unit_ + ".pid")));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_TRUE(ferrow::test::waitUntil([&] { return run({"is-failed", unit_}) == 0; }, 60s));
    // A unit the demo does not run is never failed.
    EXPECT_EQ(run({"is-failed", "systemd-resolved.service"}), 1);
}
