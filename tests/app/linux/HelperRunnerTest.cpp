/*
 * Runs HelperRunner against small shell scripts that stand in for pkexec and the helper. Each run
 * reports through a completion callback, which arrives only while the test spins the event loop.
 * The scripts leave files in a temporary directory, and the tests read them to learn what was
 * started. One test destroys the runner in the middle of a run, the other switches elevation off.
 */
#include "app/linux/HelperRunner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <signal.h>
#include <string>

#include "app/core/foundation/TimerScheduler.h"
#include "support/EventLoop.h"
#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

using ferrow::app::HelperRunner;
using ferrow::test::readText;
using ferrow::test::spinUntil;
using ferrow::test::writeText;

namespace {

// Linux keeps one directory per thread of the process under /proc/self/task, so the entries give
// the number of live threads.
size_t threadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

}  // namespace

// A runner destroyed while a run waits for the user ends that run and its
// worker before the destructor returns; the completion never comes, and
// finished workers do not pile up.
TEST(HelperRunnerTest, DestructionEndsTheRunAndItsWorker) {
    ferrow::test::TempDir dir;
    ferrow::test::TestLogger log;
    ferrow::app::TimerScheduler timers;
    const std::string d = dir.path().string();
    // The pid goes to a temporary name and is then renamed, so the test never reads a half-written
    // number. cat reads until the input is closed, and exec keeps the shell's pid, so that pid
    // also stands for the sleep.
    writeText(dir.path() / "pkexec", "#!/bin/sh\necho $$ > '" + d + "/pid.tmp'\nmv '" + d + "/pid.tmp' '" + d +
                                         "/pid'\ncat > /dev/null\nexec sleep 30\n");
    std::filesystem::permissions(dir.path() / "pkexec", std::filesystem::perms::owner_all);
    HelperRunner::Options options;
    options.pkexec = dir.path() / "pkexec";
    options.helper = "/bin/true";

    const size_t threadsBefore = threadCount();
    auto runner = std::make_unique<HelperRunner>(options, timers, log.logger);
    int finished = 0;
    // Five completed runs come first, so there are ended workers that the thread count below would
    // show if they were still around.
    for (int i = 0; i < 5; ++i) runner->runUnprivileged("x", std::chrono::seconds(10), [&](auto) { ++finished; });
    ASSERT_TRUE(spinUntil([&] { return finished == 5; }));

    bool called = false;
    runner->runPrivileged("wait", "input", [&](auto) { called = true; });
    ASSERT_TRUE(spinUntil([&] { return std::filesystem::exists(dir.path() / "pid"); }));
    const pid_t child = std::stoi(readText(dir.path() / "pid"));
    EXPECT_EQ(threadCount(), threadsBefore + 1) << "ended workers were not joined";
    runner.reset();

    // Signal 0 sends nothing and only asks whether the pid exists. A child that ended but was not
    // waited for would still count as existing.
    EXPECT_NE(::kill(child, 0), 0) << "the run still goes";
    EXPECT_EQ(threadCount(), threadsBefore);
    // Gives a completion that was already queued its chance to arrive before the flag is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

// An application that runs as root already runs the privileged verbs
// without pkexec (none may be installed): the helper gets the verb and
// the input directly.
TEST(HelperRunnerTest, WithoutElevationTheHelperRunsDirectly) {
    ferrow::test::TempDir dir;
    ferrow::test::TestLogger log;
    ferrow::app::TimerScheduler timers;
    const std::string d = dir.path().string();
    writeText(dir.path() / "pkexec", "#!/bin/sh\ntouch '" + d + "/pkexec-ran'\nexit 127\n");
    writeText(dir.path() / "helper", "#!/bin/sh\necho \"$@\"\ncat\n");
    for (const char* name : {"pkexec", "helper"}) {
        std::filesystem::permissions(dir.path() / name, std::filesystem::perms::owner_all);
    }
    HelperRunner::Options options;
    options.pkexec = dir.path() / "pkexec";
    options.helper = dir.path() / "helper";
    options.helperArguments = {"--root", "/r"};
    options.elevate = false;
    HelperRunner runner(options, timers, log.logger);
    std::optional<HelperRunner::Outcome> outcome;
    runner.runPrivileged("set-filtering", "{\"enabled\":true}", [&](HelperRunner::Outcome o) { outcome = std::move(o); });
    ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->succeeded()) << outcome->failureText().toStdString();
    // echo writes the arguments on one line and cat copies the input after it, so the fixed
    // arguments come before the verb and the input arrives unchanged.
    EXPECT_EQ(outcome->output.toStdString(), "--root /r set-filtering\n{\"enabled\":true}");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pkexec-ran"));
}
