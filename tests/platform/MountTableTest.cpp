#include "platform/MountTable.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TempDir.h"

namespace ferrow::platform {
namespace {

std::vector<uint64_t> idsHolding(const MountTable& table, std::string_view path) {
    std::vector<uint64_t> ids;
    for (const auto* mount : table.holding(path)) ids.push_back(mount->id);
    return ids;
}

// The mounts that hold a path: the deepest first, of those at one place the
// later first; escaped paths read as they are; lines without a device or
// with a relative path left out.
TEST(MountTableTest, ThePathsMountsComeTheDeepestAndTheLatestFirst) {
    const auto table = MountTable::parse("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                         "30 22 0:40 / /home rw - tmpfs none rw\n"
                                         "31 30 0:41 / /home rw - tmpfs none rw\n"
                                         "32 31 8:1 /srv/a\\040b /home/user\\040name rw - ext4 /dev/sda1 rw\n"
                                         "33 22 0:42 / /homework rw - tmpfs none rw\n"
                                         "not a mount\n"
                                         "34 22 0:43 relative /x rw - tmpfs none rw\n"
                                         "35 22 nodevice / /y rw - tmpfs none rw");
    ASSERT_EQ(table.mounts().size(), 5u);
    EXPECT_EQ(table.mounts()[3].root, "/srv/a b");
    EXPECT_EQ(table.mounts()[3].major, 8u);
    EXPECT_EQ(table.mounts()[3].minor, 1u);
    const std::vector<std::pair<std::string, std::vector<uint64_t>>> cases = {
        {"/home/user name/file", {32, 31, 30, 22}},
        {"/home/user name", {32, 31, 30, 22}},
        {"/home/username", {31, 30, 22}},
        {"/homework/file", {33, 22}},
        {"/home", {31, 30, 22}},
        {"/", {22}},
        {"/x/file", {22}},
        {"relative", {}},
    };
    for (const auto& [path, ids] : cases) EXPECT_EQ(idsHolding(table, path), ids) << path;
}

// Mounts stacked at one place: only the top ones are looked at (those under
// them are hidden there), however many there are.
TEST(MountTableTest, OnlyTheTopMountsAtOnePlaceAreLookedAt) {
    std::string text = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
    for (int id = 2; id <= 30001; ++id) text += std::to_string(id) + " 1 0:50 / /stack rw - tmpfs none rw\n";
    const auto table = MountTable::parse(text);
    ASSERT_EQ(table.mounts().size(), 30001u);
    const auto ids = idsHolding(table, "/stack/file");
    ASSERT_EQ(ids.size(), MountTable::maxAtOnePlace + 1);
    EXPECT_EQ(ids.front(), 30001u);
    EXPECT_EQ(ids[MountTable::maxAtOnePlace - 1], 30001u - MountTable::maxAtOnePlace + 1);
    EXPECT_EQ(ids.back(), 1u);
}

// A child in a user and mount namespace of its own (no privilege needed), a
// tmpfs mounted at `folder` there and `extra` more in it; on a byte on its
// input it mounts another at folder/more and answers; it ends at its input's end.
class NamespaceChild {
public:
    explicit NamespaceChild(const std::filesystem::path& folder, int extra = 0) {
        int command[2], report[2];
        if (::pipe2(command, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) return;
        const std::string target = folder.string();
        const std::string more = (folder / "more").string();
        std::vector<std::string> extraPoints;
        for (int i = 0; i < extra; ++i) extraPoints.push_back((folder / std::to_string(i)).string());
        const std::string map = "0 " + std::to_string(::geteuid()) + " 1";
        const std::string groupMap = "0 " + std::to_string(::getegid()) + " 1";
        pid_ = ::fork();
        if (pid_ == 0) {
            // System calls only: the test may be threaded.
            auto write = [](const char* path, const std::string& text) {
                const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
                return fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            };
            char byte = 0;
            ::close(command[1]);
            ::close(report[0]);
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !write("/proc/self/uid_map", map) ||
                !write("/proc/self/setgroups", "deny") || !write("/proc/self/gid_map", groupMap) ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("none", target.c_str(), "tmpfs", 0, nullptr) != 0) {
                ::_exit(1);
            }
            for (const auto& point : extraPoints) {
                if (::mkdir(point.c_str(), 0755) != 0 || ::mount("none", point.c_str(), "tmpfs", 0, nullptr) != 0) {
                    ::_exit(1);
                }
            }
            if (::write(report[1], "r", 1) != 1) ::_exit(1);
            while (::read(command[0], &byte, 1) == 1) {
                const bool mounted = ::mkdir(more.c_str(), 0755) == 0 &&
                                     ::mount("none", more.c_str(), "tmpfs", 0, nullptr) == 0;
                if (::write(report[1], mounted ? "m" : "f", 1) != 1) ::_exit(1);
            }
            ::_exit(0);
        }
        ::close(command[0]);
        ::close(report[1]);
        command_ = command[1];
        report_ = report[0];
        ready_ = answer() == 'r';
    }
    ~NamespaceChild() {
        ::close(command_);
        ::close(report_);
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
    }

    bool ready() const { return ready_; }
    std::string directory() const { return "/proc/" + std::to_string(pid_); }
    bool mountMore() { return ::write(command_, "m", 1) == 1 && answer() == 'm'; }

private:
    char answer() {
        char byte = 0;
        pollfd waiting{report_, POLLIN, 0};
        if (::poll(&waiting, 1, 30000) != 1 || ::read(report_, &byte, 1) != 1) return 0;
        return byte;
    }

    pid_t pid_ = -1;
    int command_ = -1;
    int report_ = -1;
    bool ready_ = false;
};

// A namespace's table is parsed once while it stands, for its process and
// its threads alike, and again once a mount changed it; another namespace
// has a table of its own.
TEST(MountTableTest, ANamespacesTableIsParsedOnceUntilItChanges) {
    test::TempDir dir;
    const std::string folder = dir.path().string();
    NamespaceChild child(dir.path());
    if (!child.ready()) GTEST_SKIP() << "user and mount namespaces are not usable here";
    auto pointOfTop = [&](const std::shared_ptr<const MountTable>& table, const std::string& path) {
        const auto holding = table->holding(path);
        return holding.empty() ? std::string() : holding.front()->point;
    };

    uint64_t parsed = MountTable::parsed();
    const auto first = MountTable::of(child.directory());
    ASSERT_TRUE(first);
    EXPECT_EQ(MountTable::parsed(), parsed + 1);
    EXPECT_EQ(pointOfTop(first, folder + "/file"), folder);
    const std::string thread = child.directory() + "/task/" + child.directory().substr(6);
    for (const auto& directory : {child.directory(), thread}) {
        EXPECT_EQ(MountTable::of(directory), first) << directory;
    }
    EXPECT_EQ(MountTable::parsed(), parsed + 1);

    // This process's namespace: another table, without the child's mount.
    const auto own = MountTable::of("/proc/self");
    ASSERT_TRUE(own);
    EXPECT_NE(own, first);
    EXPECT_NE(pointOfTop(own, folder + "/file"), folder);

    ASSERT_TRUE(child.mountMore());
    parsed = MountTable::parsed();
    const auto changed = MountTable::of(child.directory());
    ASSERT_TRUE(changed);
    EXPECT_EQ(MountTable::parsed(), parsed + 1);
    EXPECT_EQ(pointOfTop(changed, folder + "/more/file"), folder + "/more");
    EXPECT_EQ(MountTable::of(child.directory()), changed);
    EXPECT_EQ(MountTable::parsed(), parsed + 1);
}

// A table read a part at a time is the one kept: of() then gives it without
// reading it again. Once a mount changed a large table, of() gives it as it
// was (reading it again is load()'s, a part at a time), and the next load()
// reads it again.
TEST(MountTableTest, ALargeTableIsReadAgainInParts) {
    test::TempDir dir;
    const std::string folder = dir.path().string();
    NamespaceChild child(dir.path(), static_cast<int>(MountTable::maxReadAgainAtOnce) + 200);
    if (!child.ready()) GTEST_SKIP() << "user and mount namespaces are not usable here";
    auto loadInParts = [&] {
        MountTable::Loading loading;
        int parts = 1;
        while (!MountTable::load(child.directory(), loading, 4096)) ++parts;
        return parts;
    };
    auto holdsMore = [&](const std::shared_ptr<const MountTable>& table) {
        const auto holding = table->holding(folder + "/more/file");
        return !holding.empty() && holding.front()->point == folder + "/more";
    };

    uint64_t parsed = MountTable::parsed();
    EXPECT_GT(loadInParts(), 10);
    EXPECT_EQ(MountTable::parsed(), parsed + 1);
    const auto first = MountTable::of(child.directory());
    ASSERT_TRUE(first);
    EXPECT_GT(first->mounts().size(), MountTable::maxReadAgainAtOnce);
    EXPECT_EQ(MountTable::parsed(), parsed + 1);
    EXPECT_EQ(loadInParts(), 1);  // kept, unchanged

    ASSERT_TRUE(child.mountMore());
    parsed = MountTable::parsed();
    EXPECT_EQ(MountTable::of(child.directory()), first);
    EXPECT_FALSE(holdsMore(first));
    EXPECT_EQ(MountTable::parsed(), parsed);
    EXPECT_GT(loadInParts(), 10);
    EXPECT_EQ(MountTable::parsed(), parsed + 1);
    const auto changed = MountTable::of(child.directory());
    ASSERT_TRUE(changed);
    EXPECT_NE(changed, first);
    EXPECT_TRUE(holdsMore(changed));
}

}  // namespace
}  // namespace ferrow::platform
