/*
 * Runs the DNS cache flusher on small shell scripts in a temporary directory instead of the
 * system's own tools. Each test passes a list of candidate paths, calls flushDNSCache and judges
 * the outcome by the files a script leaves behind and by the captured log.
 */
#include "daemon/DnsCacheFlusher.h"

#include <gtest/gtest.h>

#include "DaemonTestSupport.h"
#include "support/TempDir.h"

using namespace ferrow::daemon;
using namespace ferrow::test;
using namespace std::chrono_literals;
using ferrow::platform::LogLevel;

namespace {

struct DnsCacheFlusherTest : ::testing::Test {
    TempDir dir;
    CapturedDaemonLog captured;

    std::filesystem::path script(const std::string& name, const std::string& body) {
        auto path = dir / name;
        writeFile(path, "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
};

TEST_F(DnsCacheFlusherTest, RunsTheFirstInstalledToolWithTheFixedArgument) {
    auto out = dir / "args";
    // printf repeats its format for each argument, so the bar marks where one ends: flush-caches|
    // means a single argument.
    auto tool = script("resolvectl", "printf '%s|' \"$@\" > " + out.string() + "\nexit 3");
    DnsCacheFlusher flusher(captured.log, {dir / "absent", tool});
    flusher.flushDNSCache();
    EXPECT_EQ(readFile(out), "flush-caches|");
    EXPECT_TRUE(captured.sink->contains(LogLevel::info, "System DNS cache flush attempted"));
    EXPECT_FALSE(captured.sink->contains(LogLevel::notice, "WARN:"));  // a failing tool is no warning
}

TEST_F(DnsCacheFlusherTest, MissingOrNonExecutableToolIsSkipped) {
    auto plain = dir / "resolvectl";
    writeFile(plain, "#!/bin/sh\ntouch " + (dir / "ran").string() + "\n");
    ::chmod(plain.c_str(), 0644);
    DnsCacheFlusher flusher(captured.log, {dir / "absent", plain});
    flusher.flushDNSCache();
    // The script would have created this file had it been started.
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
    EXPECT_TRUE(captured.sink->contains(LogLevel::info, "System DNS cache flush attempted"));
}

TEST_F(DnsCacheFlusherTest, ToolThatHangsIsStoppedAtTheTimeLimit) {
    // exec turns the shell into sleep, so stopping that one process leaves no sleeping child
    // behind.
    auto tool = script("resolvectl", "exec sleep 30");
    DnsCacheFlusher flusher(captured.log, {tool}, 200ms);
    auto started = std::chrono::steady_clock::now();
    flusher.flushDNSCache();
    // 20 s gives a slow machine ample room beyond the 200 ms limit, yet stays below the script's
    // 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_TRUE(captured.sink->contains(LogLevel::notice, "WARN: resolvectl did not finish within 200 ms"));
}

}  // namespace
