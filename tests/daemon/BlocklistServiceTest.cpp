/*
 * Runs the blocklist update service against small shell scripts that stand in for the updater, and
 * checks the outcome each run reports. A test writes a script, makes a service and calls trigger,
 * which turns the service's callback into a future that wait reads with a time bound. Scripts and
 * tests signal each other through files in the temporary folder: a script writes its pids or a
 * marker there, or loops until a "go" file appears. The last tests drive ProcessRunner directly,
 * for what a child inherits, cancelling and launch failures.
 */
#include "daemon/BlocklistService.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "DaemonTestSupport.h"
#include "platform/ProcessRunner.h"
#include "support/TempDir.h"

using namespace ferrow::daemon;
using namespace ferrow::test;
using namespace std::chrono_literals;
using ferrow::platform::ProcessRunner;
using Outcome = std::pair<bool, std::optional<std::string>>;

namespace {

// Pids that a fixture wrote, one per line.
std::vector<pid_t> readPids(const std::filesystem::path& path) {
    // Reading stops at the first text that is not a number, so a file still without a pid gives an
    // empty list, which the stop test polls for.
    std::vector<pid_t> pids;
    std::istringstream in(readFile(path));
    long pid;
    while (in >> pid) pids.push_back(static_cast<pid_t>(pid));
    return pids;
}

// The temporary folder and the log are members, so they outlive the service that each test makes
// as a local variable. No updater exists until writeUpdater is called.
struct BlocklistServiceTest : ::testing::Test {
    TempDir dir;
    CapturedDaemonLog captured;
    std::filesystem::path updater = dir / "FerrowUpdater";

    void SetUp() override { std::filesystem::create_directories(dir / "support"); }

    // The mode is set with chmod after the write, so the umask cannot take away the group or other
    // write bits that the ownership test needs.
    void writeUpdater(const std::string& body, mode_t mode = 0755) {
        writeFile(updater, "#!/bin/sh\n" + body + "\n");
        ::chmod(updater.c_str(), mode);
    }
    std::unique_ptr<BlocklistService> makeService(std::chrono::seconds limit = 900s,
                                                  std::chrono::milliseconds grace = 300ms) {
        BlocklistService::Options options;
        options.updaterPath = updater;
        options.supportDir = dir / "support";
        options.runDir = dir / "run";
        options.timeLimit = limit;
        options.gracePeriod = grace;
        return std::make_unique<BlocklistService>(std::move(options), captured.log);
    }
    // The callback shares ownership of the promise and the counter, so both live on after this
    // function returns. Only the first call sets the promise, as a second set_value would throw.
    static std::future<Outcome> trigger(BlocklistService& service, bool force = false) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto calls = std::make_shared<std::atomic<int>>(0);
        service.runUpdate(force, [promise, calls](bool success, std::optional<std::string> message) {
            if (calls->fetch_add(1) == 0) promise->set_value({success, std::move(message)});
        });
        return promise->get_future();
    }
    // A run that never reports gives "no outcome" after 60 s and fails the comparison, instead of
    // hanging the test program.
    static Outcome wait(std::future<Outcome> future) {
        if (future.wait_for(60s) != std::future_status::ready) return {false, "no outcome"};
        return future.get();
    }
};

TEST_F(BlocklistServiceTest, OutcomeFollowsTheExitStatusAndStandardError) {
    struct Case {
        const char* name;
        std::string body;
        Outcome expected;
    };
    // The doubled backslashes leave the octal escapes to the shell's printf. In the control
    // character row ESC, byte 1 and the carriage return are dropped, but the printable rest "[31m"
    // stays. Bytes 0xFF 0xFE are not valid UTF-8, so that row falls back to the exit code text.
    const std::vector<Case> cases = {
        {"success", "echo installed; exit 0", {true, std::nullopt}},
        {"status without text", "exit 3", {false, "Update failed with exit code 3"}},
        {"standard error", "printf boom >&2; exit 1", {false, "boom"}},
        {"line break kept", "echo 'first line' >&2; exit 2", {false, "first line\n"}},
        {"control characters dropped", "printf 'bad\\033[31m\\001 text\\r' >&2; exit 1", {false, "bad[31m text"}},
        {"undecodable text", "printf '\\377\\376' >&2; exit 4", {false, "Update failed with exit code 4"}},
        {"signal", "kill -9 $$", {false, "Updater ended by signal 9"}},
    };
    auto service = makeService();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeUpdater(c.body);
        EXPECT_EQ(wait(trigger(*service)), c.expected);
        // Checked right after the outcome arrives, so the service must stop counting as running
        // before it reports. Otherwise a caller that starts the next update from there would be
        // refused.
        EXPECT_FALSE(service->isRunning());
    }
    // The log is not cleared between cases, so both lines can be looked for after the loop.
    EXPECT_TRUE(captured.sink->contains(ferrow::platform::LogLevel::error, "ERROR: Blocklist update failed: boom"));
    EXPECT_TRUE(captured.sink->contains(ferrow::platform::LogLevel::info, "Blocklist update completed successfully"));
}

TEST_F(BlocklistServiceTest, RunsWithTheFixedArgumentsInTheSupportFolder) {
    auto seen = dir / "seen";
    // The shell's printf repeats its format for every argument, so each one ends in "|" and the
    // comparison shows order, count and borders exactly. The working folder comes first.
    writeUpdater("printf '%s|' \"$PWD\" \"$@\" > " + seen.string());
    auto service = makeService();
    EXPECT_EQ(wait(trigger(*service, true)), Outcome(true, std::nullopt));
    auto support = (dir / "support").string();
    auto run = (dir / "run").string();
    EXPECT_EQ(readFile(seen), support + "|--update-blocklist|--trigger|daemon|--force|--support-dir|" + support +
                                  "|--run-dir|" + run + "|");
    EXPECT_EQ(wait(trigger(*service, false)), Outcome(true, std::nullopt));
    EXPECT_EQ(readFile(seen).find("--force"), std::string::npos);
}

TEST_F(BlocklistServiceTest, RunPastTheLimitIsEndedWithItsWholeProcessGroup) {
    // The second form ignores SIGTERM, so only SIGKILL after the grace period ends it.
    for (std::string prefix : {"", "trap '' TERM; "}) {
        SCOPED_TRACE(prefix.empty() ? "terminates" : "ignores SIGTERM");
        auto pids = dir / "pids";
        std::filesystem::remove(pids);
        // The script writes its own pid, then that of its background sleep, and waits. An ignored
        // signal stays ignored in child processes, so in the second form the sleep ignores SIGTERM
        // too.
        writeUpdater(prefix + "echo $$ >> " + pids.string() + "; sleep 30 & echo $! >> " + pids.string() + "; wait");
        auto service = makeService(1s);
        EXPECT_EQ(wait(trigger(*service)), Outcome(false, "Updater timed out after 1 s"));
        auto started = readPids(pids);
        ASSERT_EQ(started.size(), 2u);
        // Ending the shell alone would leave the sleep running for up to 30 s, so both pids are
        // checked.
        for (pid_t pid : started) EXPECT_TRUE(processEndsSoon(pid)) << pid;
        EXPECT_TRUE(captured.sink->contains(ferrow::platform::LogLevel::error, "ERROR: Updater exceeded 1s; terminating it"));
    }
}

// The limit's line is written when the limit passes, while the run still goes
// (here an updater that ignores SIGTERM, within a long grace period).
TEST_F(BlocklistServiceTest, LimitLineIsWrittenWhenTheLimitPassesNotWhenTheRunEnds) {
    auto go = dir / "go";
    writeUpdater("trap '' TERM; while [ ! -e " + go.string() + " ]; do sleep 0.02; done; exit 0");
    // With 60 s of grace SIGKILL stays out of the way, and the run goes on until the test writes
    // the "go" file.
    auto service = makeService(1s, 60s);
    auto outcome = trigger(*service);
    const std::string line = "ERROR: Updater exceeded 1s; terminating it";
    auto lines = [&] {
        size_t count = 0;
        for (const auto& message : captured.sink->messages()) count += message.find(line) != std::string::npos;
        return count;
    };
    // Polls for at most 1000 x 10 ms = 10 s, well beyond the 1 s limit.
    for (int i = 0; i < 1000 && lines() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(lines(), 1u) << "the line waited for the end of the run";
    EXPECT_TRUE(service->isRunning());
    EXPECT_EQ(outcome.wait_for(0s), std::future_status::timeout);
    writeFile(go, "");
    // The script exits with 0 once released, yet the outcome is still the timeout: a run that
    // passed its limit does not turn into a success.
    EXPECT_EQ(wait(std::move(outcome)), Outcome(false, "Updater timed out after 1 s"));
    EXPECT_EQ(lines(), 1u);
}

TEST_F(BlocklistServiceTest, SecondRequestDuringARunIsRefused) {
    auto go = dir / "go";
    writeUpdater("while [ ! -e " + go.string() + " ]; do sleep 0.02; done; exit 0");
    auto service = makeService();
    auto first = trigger(*service);
    // No wait is needed here: the service counts as running as soon as runUpdate returns, which
    // lets it refuse a request that follows at once.
    EXPECT_TRUE(service->isRunning());
    EXPECT_EQ(wait(trigger(*service, true)), Outcome(false, "Update already in progress"));
    writeFile(go, "");
    EXPECT_EQ(wait(std::move(first)), Outcome(true, std::nullopt));
    EXPECT_FALSE(service->isRunning());
    // The refused forced request did not leave a run behind.
    EXPECT_EQ(wait(trigger(*service)), Outcome(true, std::nullopt));
}

TEST_F(BlocklistServiceTest, TenMebibytesOfStandardErrorDoNotStallTheRun) {
    // 10485760 bytes are 10 MiB, far more than a pipe holds. If the service stopped reading once
    // it had enough text, the script would block on its write and run into the limit.
    writeUpdater("head -c 10485760 /dev/zero | tr '\\000' x >&2; exit 1");
    auto service = makeService(120s);
    Outcome outcome = wait(trigger(*service));
    EXPECT_FALSE(outcome.first);
    ASSERT_TRUE(outcome.second);
    // The message is cut to 2048 characters, while the rest of the output is read and dropped.
    EXPECT_EQ(*outcome.second, std::string(2048, 'x'));
}

TEST_F(BlocklistServiceTest, OnlyAnUpdaterThatNobodyElseCanChangeIsRun) {
    auto ran = dir / "ran";
    // One service serves the whole test, so the updater is checked anew at each request and not
    // just once when the service is made.
    auto service = makeService();
    EXPECT_EQ(wait(trigger(*service)), Outcome(false, "Updater binary not found"));
    EXPECT_TRUE(captured.sink->contains(ferrow::platform::LogLevel::error,
                                        "ERROR: FerrowUpdater not found at: " + updater.string()));

    // Mode 0775 lets the group write and 0757 below lets others write; either bit is enough for a
    // refusal.
    writeUpdater("touch " + ran.string(), 0775);
    EXPECT_EQ(wait(trigger(*service)), Outcome(false, "Updater binary failed the ownership check"));
    ::chmod(updater.c_str(), 0757);
    EXPECT_EQ(wait(trigger(*service)), Outcome(false, "Updater binary failed the ownership check"));

    auto real = dir / "real-updater";
    std::filesystem::rename(updater, real);
    ::chmod(real.c_str(), 0755);
    // The target itself has mode 0755, so the refusal here comes from the link.
    std::filesystem::create_symlink(real, updater);
    EXPECT_EQ(wait(trigger(*service)), Outcome(false, "Updater binary failed the ownership check"));
    EXPECT_FALSE(std::filesystem::exists(ran));

    std::filesystem::remove(updater);
    std::filesystem::rename(real, updater);
    ::chmod(dir.path().c_str(), 0777);  // its folder writable by anyone
    EXPECT_EQ(wait(trigger(*service)), Outcome(false, "Updater binary failed the ownership check"));
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_FALSE(std::filesystem::exists(ran));
    // The same file runs once its folder is back at 0700, so the refusal before came from the
    // folder's mode alone.
    EXPECT_EQ(wait(trigger(*service)), Outcome(true, std::nullopt));
    EXPECT_TRUE(std::filesystem::exists(ran));
}

TEST_F(BlocklistServiceTest, StopEndsTheRunAndRefusesLaterRequests) {
    auto pids = dir / "pids";
    // With exec the sleep takes over the shell's pid, so the one pid in the file is the whole run.
    writeUpdater("echo $$ > " + pids.string() + "; exec sleep 30");
    auto service = makeService();
    auto running = trigger(*service);
    // Waits up to 5 s for the pid, so that stop meets a script that has really started.
    for (int i = 0; i < 500 && readPids(pids).empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(readPids(pids).size(), 1u);
    service->stop();
    EXPECT_EQ(wait(std::move(running)), Outcome(false, "Update stopped because the daemon is stopping"));
    EXPECT_TRUE(processEndsSoon(readPids(pids).front()));
    EXPECT_EQ(wait(trigger(*service)), Outcome(false, "Update stopped because the daemon is stopping"));
}

TEST(ProcessRunnerTest, ChildGetsNoDescriptorOfOursAndDefaultSignals) {
    TempDir dir;
    int leaked = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC on purpose
    // Descriptors 0 to 2 are the standard streams, which a child has in any case; a lower number
    // would make the check meaningless.
    ASSERT_GE(leaked, 3);
    ProcessRunner::Options options;
    options.executable = "/bin/sh";
    // The mask is read by the last program itself (exec): the shell blocks
    // signals for a moment around each command it waits for.
    options.arguments = {"-c", "[ -e /proc/$$/fd/" + std::to_string(leaked) +
                                   " ] && echo leaked; "
                                   "[ \"$(cut -d' ' -f5 /proc/$$/stat)\" = \"$$\" ] && echo own-group; "
                                   "exec grep -E '^(SigBlk|SigIgn)' /proc/self/status"};
    ProcessRunner runner(options);
    auto result = runner.run();
    ::close(leaked);
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    EXPECT_EQ(result.standardOutput.find("leaked"), std::string::npos);
    // The mask is printed as 16 hex digits, one bit per signal; all zeros means that none is
    // blocked.
    EXPECT_NE(result.standardOutput.find("SigBlk:\t0000000000000000"), std::string::npos) << result.standardOutput;
    EXPECT_NE(result.standardOutput.find("own-group"), std::string::npos);
}

TEST(ProcessRunnerTest, CancelBeforeTheRunStartsNothing) {
    TempDir dir;
    ProcessRunner::Options options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", "touch " + (dir / "ran").string()};
    ProcessRunner runner(options);
    // A cancel that comes before run is remembered. The result then has no exit status, as there
    // was no process to get one from.
    runner.cancel();
    auto result = runner.run();
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.exitStatus);
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

// A program that cannot be started gives the errno in launchError, which keeps it apart from a
// program that ran and failed.
TEST(ProcessRunnerTest, MissingProgramIsALaunchError) {
    ProcessRunner::Options options;
    options.executable = "/nonexistent/tool";
    ProcessRunner runner(options);
    auto result = runner.run();
    EXPECT_EQ(result.launchError, ENOENT);
    EXPECT_FALSE(result.launched());
}

}  // namespace
