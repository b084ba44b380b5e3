#include <gtest/gtest.h>

#include <grp.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>

#include "FerrowLaunch.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"

using namespace std::chrono_literals;
using ferrow::test::changeLimit;
using ferrow::test::TestProcess;

namespace {

// What another process of the same user gets when it tries to take a copy
// of one of `pid`'s descriptors, and to trace it.
struct Theft {
    int getfdErrno = -1;  // 0: a copy was taken
    int seizeErrno = -1;  // 0: attached
};

Theft tryTheftAs(pid_t pid, uid_t uid, gid_t gid) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        int results[2] = {-1, -1};
        if (::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0) {
            const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            if (pidfd >= 0) {
                // Standard error: any descriptor would do.
                results[0] = ::syscall(SYS_pidfd_getfd, pidfd, 2, 0) >= 0 ? 0 : errno;
            }
            // The tracer's exit detaches it again.
            results[1] = ::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0 ? 0 : errno;
        }
        [[maybe_unused]] auto written = ::write(report[1], results, sizeof results);
        ::_exit(0);
    }
    ::close(report[1]);
    int results[2] = {-1, -1};
    [[maybe_unused]] auto got = ::read(report[0], results, sizeof results);
    ::close(report[0]);
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    return {results[0], results[1]};
}

unsigned statusUid(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Uid:", 0) == 0) return static_cast<unsigned>(std::stoul(line.substr(4)));
    }
    return 0;
}

}  // namespace

// A running Ferrow is not dumpable: its /proc entries belong to root, and
// another process of its own user can neither copy its descriptors (the
// checked daemon connection among them) nor trace it.
TEST(FerrowNonDumpableTest, TheSameUserCannotTakeItsDescriptorsOrTraceIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs Ferrow as another user";
    ferrow::test::TempDir dir;
    auto options = ferrow::test::ferrowLaunch(dir.path(), "app", {});
    ferrow::test::launchAsOtherUser(options, dir.path());
    TestProcess app(options);
    ASSERT_TRUE(app.waitForOutput("Ferrow is running", 3 * ferrow::test::startLimit)) << app.output();
    ASSERT_EQ(statusUid(app.pid()), ferrow::test::otherUid);

    // A non-dumpable process's entries (but /proc/<pid> itself) belong to root.
    struct stat info {};
    ASSERT_EQ(::stat(("/proc/" + std::to_string(app.pid()) + "/fd").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << "the process is dumpable";

    const Theft theft = tryTheftAs(app.pid(), ferrow::test::otherUid, ferrow::test::otherGid);
    EXPECT_EQ(theft.getfdErrno, EPERM) << "a descriptor was copied";
    EXPECT_EQ(theft.seizeErrno, EPERM) << "the process was traced";

    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(changeLimit)) << app.output();
    EXPECT_EQ(app.exitCode(), 0) << app.output();
}
