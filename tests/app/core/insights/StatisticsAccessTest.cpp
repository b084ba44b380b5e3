/*
 * Checks who is refused the statistics records by running StatisticsAccess::check under another
 * identity. As root, the test lays out a support folder with chosen owners and modes, then forks a
 * child that drops to user 65534 and sends its verdict back as text through a pipe. Because the
 * verdict is text, a failed change of user shows up as a mismatch in the same assertion. The
 * folder is emptied and filled again for each case, so the cases share a path but no files.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/insights/StatisticsAccess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using ferrow::app::StatisticsAccess;

namespace {

// StatisticsAccess::check as the user 65534 (with the supplementary groups
// given), in a child process: "readable", or "denied <user> <group>".
std::string statisticsAccessAsOtherUser(const fs::path& support, const std::vector<gid_t>& groups) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe";
    const pid_t child = ::fork();
    // The child leaves through _exit, so it does not return into the test runner or repeat the
    // parent's exit handlers and buffered output.
    if (child == 0) {
        ::close(fds[0]);
        std::string answer = "could not change user";
        // The user is changed last, because setgroups and setgid need the root rights that setuid
        // gives up. An empty list also clears the supplementary groups inherited from root, which
        // could otherwise grant the access under test.
        if (::setgroups(groups.size(), groups.data()) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const auto denied = StatisticsAccess::check(support);
            answer = denied ? "denied " + denied->user + " " + denied->group : "readable";
        }
        (void)!::write(fds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string answer;
    char buffer[256];
    // End of file comes once both copies of the write end are closed, hence the parent's close
    // before this loop. With its own copy open, the parent would wait forever.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return answer;
}

std::string nameOfGroup(gid_t gid) {
    const group* entry = ::getgrgid(gid);
    return entry ? entry->gr_name : std::to_string(gid);
}

}  // namespace

// The records are 0640 with the support folder's group: a user outside that
// group is told which group and who to add; a member, or records others may
// read, or none yet, are no reason.
TEST(StatisticsAccessTest, AUserOutsideTheFoldersGroupIsToldWhichGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ferrow::test::TempDir dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path support = dir.path() / "support";
    fs::create_directories(support);
    // create_directories is subject to the umask, so the mode is set explicitly.
    fs::permissions(support, fs::perms(0755));
    // A group the other user is not in: the folder's, as when installed.
    const gid_t recordsGroup = 0;
    ASSERT_EQ(::chown(support.c_str(), 0, recordsGroup), 0);
    const std::string recordsGroupName = nameOfGroup(recordsGroup);

    struct Case {
        const char* name;
        std::vector<const char*> files;
        fs::perms mode;
        fs::perms folderMode;
        std::vector<gid_t> groups;
        std::string expected;
    };
    // The expected texts name the user "nobody", so the test counts on 65534 carrying that name.
    const std::vector<Case> cases = {
        {"not a member", {"stats.db", "query-logs.mmap", "dns-ip-map.bin"}, fs::perms(0640), fs::perms(0755), {},
         "denied nobody " + recordsGroupName},
        {"only the ring there", {"query-logs.mmap"}, fs::perms(0640), fs::perms(0755), {},
         "denied nobody " + recordsGroupName},
        {"a member", {"stats.db", "query-logs.mmap", "dns-ip-map.bin"}, fs::perms(0640), fs::perms(0755),
         {recordsGroup}, "readable"},
        {"readable by all", {"stats.db", "query-logs.mmap"}, fs::perms(0644), fs::perms(0755), {}, "readable"},
        {"nothing recorded yet", {}, fs::perms(0640), fs::perms(0755), {}, "readable"},
        {"a closed folder", {"stats.db"}, fs::perms(0640), fs::perms(0750), {},
         "denied nobody " + recordsGroupName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(support)) fs::remove(entry.path());
        fs::permissions(support, c.folderMode);
        for (const char* name : c.files) {
            std::ofstream(support / name) << "records";
            fs::permissions(support / name, c.mode);
            ASSERT_EQ(::chown((support / name).c_str(), 0, recordsGroup), 0);
        }
        EXPECT_EQ(statisticsAccessAsOtherUser(support, c.groups), c.expected);
    }
    // Root itself reads everything.
    EXPECT_FALSE(StatisticsAccess::check(support).has_value());
}
