// The CPU groups the tests place the proxy and the filter in, as their units
// are placed: found from mountinfo and /proc/self/cgroup on cgroup v1 or v2,
// on trees of plain folders standing in for each kind of machine, and on
// the cgroup v2 mounted here.

#include "support/CpuGroup.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "support/FileContents.h"
#include "support/TempDir.h"

namespace ferrow::test {
namespace {

using CgroupVersion = CpuHierarchy::Version;

void putFakeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A folder of a fake cgroup v2 tree: what it offers, what it hands on, its
// processes; the root group has no cgroup.type.
void fakeGroup(const std::filesystem::path& folder, const std::string& controllers, const std::string& handedOn,
           const std::string& processes, bool root) {
    putFakeFile(folder / "cgroup.controllers", controllers);
    putFakeFile(folder / "cgroup.subtree_control", handedOn);
    putFakeFile(folder / "cgroup.procs", processes);
    if (!root) putFakeFile(folder / "cgroup.type", "domain\n");
}

// locate() as another account (a child process); its answer.
CpuHierarchy locateAsAccount(uid_t uid, const std::string& mountinfo, const std::string& self) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(1);
        const CpuHierarchy found = CpuHierarchy::locate(mountinfo, self);
        const std::string text = std::to_string(static_cast<int>(found.version)) + "\n" + found.parent.string() +
                                 "\n" + found.home.string() + "\n" + found.why + "\n";
        ::_exit(::write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(report[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    CpuHierarchy found;
    std::istringstream lines(text);
    std::string version, parent, home;
    std::getline(lines, version);
    std::getline(lines, parent);
    std::getline(lines, home);
    std::getline(lines, found.why);
    found.version = version.empty() ? CgroupVersion::none : static_cast<CgroupVersion>(std::stoi(version));
    found.parent = parent;
    found.home = home;
    return found;
}

TEST(CpuGroupTest, IsFoundOnEachKindOfTreeAndPlacesAProcessWithTheUnitsWeight) {
    enum class Tree { machineV2, machineV2CpuHandedOn, containerV2, delegatedV2, hybridV1, v2WithoutCpu, none };
    struct Case {
        const char* name;
        Tree tree;
        CgroupVersion version;
        const char* parent;  // under the fake mount point ("" for itself)
        const char* home;
        const char* handedOn;      // the parent's cgroup.subtree_control afterwards
        const char* leafProcesses;  // moved into the parent's leaf, or none
        const char* why;            // part of the reason, without a hierarchy
    };
    const Case cases[] = {
        {"a machine's cgroup v2: groups at its top, the root group", Tree::machineV2, CgroupVersion::v2, "",
         "system.slice/ci.service", "memory pids\n+cpu\n", nullptr, nullptr},
        {"a machine's cgroup v2 that hands cpu on already", Tree::machineV2CpuHandedOn, CgroupVersion::v2, "",
         "system.slice/ci.service", "cpu memory\n", nullptr, nullptr},
        {"a container's cgroup v2: its top holds its processes", Tree::containerV2, CgroupVersion::v2, "",
         "ferrow-tests-leaf", "memory\n+cpu\n", "1\n7\n", nullptr},
        {"a group delegated to the test under a top it cannot hand cpu from", Tree::delegatedV2, CgroupVersion::v2,
         "user.slice/user@1000.service/app.slice/ci.scope",
         "user.slice/user@1000.service/app.slice/ci.scope/ferrow-tests-leaf", "+cpu\n", "300\n301\n", nullptr},
        {"cgroup v1's cpu controller beside an empty cgroup v2", Tree::hybridV1, CgroupVersion::v1, "../cpu,cpuacct",
         "../cpu,cpuacct", nullptr, nullptr, nullptr},
        {"cgroup v2 without a cpu controller", Tree::v2WithoutCpu, CgroupVersion::none, "", "", nullptr, nullptr,
         "offers no cpu controller"},
        {"no cgroup at all", Tree::none, CgroupVersion::none, "", "", nullptr, nullptr, "neither"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Mounted at a folder whose name mountinfo escapes.
        const auto top = dir.path() / "cgroup 2";
        std::string mountinfo = "22 1 0:21 / /proc rw,nosuid - proc proc rw\n";
        std::string self;
        const std::string escaped = (dir.path() / "cgroup\\0402").string();
        switch (c.tree) {
            case Tree::machineV2:
            case Tree::machineV2CpuHandedOn:
                fakeGroup(top, "cpuset cpu io memory pids\n",
                      c.tree == Tree::machineV2 ? "memory pids\n" : "cpu memory\n", "1\n", true);
                fakeGroup(top / "system.slice/ci.service", "cpu io memory pids\n", "", "4000\n", false);
                mountinfo += "35 24 0:30 / " + escaped + " rw,nosuid shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";
                self = "0::/system.slice/ci.service\n";
                break;
            case Tree::containerV2:
                fakeGroup(top, "cpu memory\n", "memory\n", "1\n7\n", false);
                mountinfo += "35 24 0:30 / " + escaped + " rw - cgroup2 cgroup rw\n";
                self = "0::/\n";
                break;
            case Tree::delegatedV2: {
                fakeGroup(top, "cpu memory pids\n", "cpu memory pids\n", "", true);
                const auto own = top / "user.slice/user@1000.service/app.slice/ci.scope";
                fakeGroup(own, "cpu memory pids\n", "", "300\n301\n", false);
                mountinfo += "35 24 0:30 / " + escaped + " rw - cgroup2 cgroup2 rw\n";
                self = "0::/user.slice/user@1000.service/app.slice/ci.scope\n";
                // The test's account owns its group and nothing above it:
                // nobody, when the test is root; else the top is made read-only.
                if (::geteuid() == 0) {
                    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
                    for (const auto& entry : std::filesystem::recursive_directory_iterator(own)) {
                        ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
                    }
                    ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
                } else {
                    std::filesystem::permissions(top, std::filesystem::perms(0555));
                }
                break;
            }
            case Tree::hybridV1:
                putFakeFile(dir.path() / "cpu,cpuacct/cpu.shares", "1024\n");
                putFakeFile(dir.path() / "cpu,cpuacct/cgroup.procs", "1\n");
                fakeGroup(top, "hugetlb\n", "", "1\n", true);
                mountinfo += "32 31 0:29 / " + (dir.path() / "cpu,cpuacct").string() +
                             " rw,relatime - cgroup cgroup rw,cpu,cpuacct\n";
                mountinfo += "41 31 0:38 / " + escaped + " rw,relatime - cgroup2 cgroup2 rw\n";
                self = "2:cpu,cpuacct:/\n0::/\n";
                break;
            case Tree::v2WithoutCpu:
                fakeGroup(top, "hugetlb\n", "", "1\n", true);
                mountinfo += "41 31 0:38 / " + escaped + " rw,relatime - cgroup2 cgroup2 rw\n";
                self = "0::/\n";
                break;
            case Tree::none: self = "0::/\n"; break;
        }
        const CpuHierarchy found = c.tree == Tree::delegatedV2 && ::geteuid() == 0
                                       ? locateAsAccount(65534, mountinfo, self)
                                       : CpuHierarchy::locate(mountinfo, self);
        ASSERT_EQ(found.version, c.version) << found.why;
        if (c.version == CgroupVersion::none) {
            EXPECT_NE(found.why.find(c.why), std::string::npos) << found.why;
            continue;
        }
        const auto parent = std::filesystem::weakly_canonical(top / c.parent);
        EXPECT_EQ(std::filesystem::weakly_canonical(found.parent), parent);
        EXPECT_EQ(std::filesystem::weakly_canonical(found.home), std::filesystem::weakly_canonical(top / c.home));
        if (c.handedOn) {
            EXPECT_EQ(readText(parent / "cgroup.subtree_control"), c.handedOn);
        }
        if (c.leafProcesses) {
            EXPECT_EQ(readText(parent / CpuHierarchy::leafName / "cgroup.procs"), c.leafProcesses)
                << "the processes were not moved out before cpu was handed on";
        } else {
            EXPECT_FALSE(std::filesystem::exists(parent / CpuHierarchy::leafName));
        }
        // A process placed with a unit's CPUWeight=1000, and sent home when the group goes.
        {
            CpuGroup placed(found, "ferrow-test-filter", 1000);
            placed.add(4242);
            const auto folder = parent / "ferrow-test-filter";
            EXPECT_EQ(placed.path(), found.parent / "ferrow-test-filter");
            EXPECT_EQ(readText(folder / "cgroup.procs"), "4242\n");
            if (c.version == CgroupVersion::v2) {
                EXPECT_EQ(readText(folder / "cpu.weight"), "1000\n");
                EXPECT_EQ(placed.setting(), "cpu.weight 1000");
            } else {
                EXPECT_EQ(readText(folder / "cpu.shares"), "10240\n");
                EXPECT_EQ(placed.setting(), "cpu.shares 10240");
            }
        }
        const std::string home = readText(top / c.home / "cgroup.procs");
        EXPECT_TRUE(home.ends_with("4242\n")) << home;
        if (c.tree == Tree::delegatedV2) std::filesystem::permissions(top, std::filesystem::perms(0755));
    }
}

TEST(CpuGroupTest, WeightsAreWhatSystemdWritesForACpuWeight) {
    struct Case {
        long weight, shares, cpuWeight;
    };
    const Case cases[] = {{100, 1024, 100}, {1000, 10240, 1000}, {1, 10, 1}, {10000, 102400, 10000},
                          {CpuGroup::largestWeight, 262144, 10000}};
    for (const auto& c : cases) {
        EXPECT_EQ(CpuGroup::sharesOfWeight(c.weight), c.shares) << c.weight;
        EXPECT_EQ(CpuGroup::cpuWeightOf(c.weight), c.cpuWeight) << c.weight;
    }
    TempDir dir;
    putFakeFile(dir.path() / "unit.service", "[Service]\nCPUWeight=1000\n");
    putFakeFile(dir.path() / "plain.service", "[Service]\nNice=5\n");
    EXPECT_EQ(CpuGroup::unitWeight(dir.path() / "unit.service"), 1000);
    EXPECT_EQ(CpuGroup::unitWeight(dir.path() / "plain.service"), CpuGroup::defaultWeight);
}

// The group (a path of /proc/PID/cgroup) a process is in on the hierarchy of cgroup v2.
std::string v2GroupOf(pid_t pid) {
    const auto line = CpuHierarchy::ownGroup(readText("/proc/" + std::to_string(pid) + "/cgroup"), "");
    return line.value_or("");
}

// On the cgroup v2 mounted here: a group of the test's own that holds a
// process hands a controller on to its children only once its processes
// are in a leaf (the kernel refuses it before); a process placed below it
// goes back to that leaf when its group goes. Done with cpu where cgroup v2
// has it, else with another controller it offers (cpu.weight is then not
// written: the cpu controller is elsewhere).
TEST(CpuGroupTest, OnTheMountedCgroupV2AGroupWithProcessesHandsItsControllerOnThroughALeaf) {
    if (::geteuid() != 0) GTEST_SKIP() << "making groups on the mounted cgroup v2 needs root";
    std::optional<CpuHierarchy::Mount> mount;
    for (const auto& each : CpuHierarchy::mounts(readText("/proc/self/mountinfo"))) {
        if (each.type == "cgroup2" && ::access((each.point / "cgroup.procs").c_str(), W_OK) == 0) {
            mount = each;
            break;
        }
    }
    if (!mount) GTEST_SKIP() << "no writable cgroup v2 is mounted";
    const auto ownFolder = CpuHierarchy::folderOf(*mount, v2GroupOf(::getpid()));
    ASSERT_TRUE(ownFolder.has_value());
    const std::string offered = readText(mount->point / "cgroup.controllers");
    std::string controller;
    for (const char* each : {"cpu", "memory", "io", "pids", "hugetlb"}) {
        if (CpuHierarchy::lists(offered, each)) {
            controller = each;
            break;
        }
    }
    if (controller.empty()) GTEST_SKIP() << "cgroup v2 at " << mount->point << " offers no domain controller: " << offered;
    const std::string handedOnBefore = readText(mount->point / "cgroup.subtree_control");
    const bool handOnAtTop = !CpuHierarchy::lists(handedOnBefore, controller);
    if (handOnAtTop) {
        ASSERT_EQ(CpuHierarchy::writeText(mount->point / "cgroup.subtree_control", "+" + controller), "");
    }

    // A group of the test's own, a process in it.
    const auto own = mount->point / ("ferrow-cpu-group-test-" + std::to_string(::getpid()));
    ASSERT_TRUE(std::filesystem::create_directory(own));
    int hold[2];
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(hold[1]);
        char byte;
        while (::read(hold[0], &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(hold[0]);
    // As it was, whatever failed: the process back in the test's group and
    // ended, the groups gone, the top handing on what it did.
    struct Restore {
        std::function<void()> restore;
        ~Restore() { restore(); }
    } restore{[&] {
        CpuHierarchy::writeText(*ownFolder / "cgroup.procs", std::to_string(child));
        ::close(hold[1]);
        int status = 0;
        ::waitpid(child, &status, 0);
        for (const char* below : {"placed", CpuHierarchy::leafName}) ::rmdir((own / below).c_str());
        EXPECT_EQ(::rmdir(own.c_str()), 0) << std::strerror(errno);
        if (handOnAtTop) CpuHierarchy::writeText(mount->point / "cgroup.subtree_control", "-" + controller);
    }};
    ASSERT_EQ(CpuHierarchy::writeText(own / "cgroup.procs", std::to_string(child)), "");
    const std::string groupPath = v2GroupOf(child);
    EXPECT_EQ(CpuHierarchy::folderOf(*mount, groupPath), own);
    // As it stands, the kernel refuses: a group with processes hands no controller on.
    EXPECT_NE(CpuHierarchy::writeText(own / "cgroup.subtree_control", "+" + controller), "");

    const CpuHierarchy found = CpuHierarchy::prepareV2({own}, own, controller);
    EXPECT_EQ(found.version, CgroupVersion::v2) << found.why;
    EXPECT_EQ(found.parent, own);
    EXPECT_EQ(found.home, own / CpuHierarchy::leafName);
    EXPECT_TRUE(CpuHierarchy::lists(readText(own / "cgroup.subtree_control"), controller));
    EXPECT_EQ(CpuHierarchy::folderOf(*mount, v2GroupOf(child)), own / CpuHierarchy::leafName);
    if (found.version == CgroupVersion::v2) {
        {
            CpuGroup placed(found, "placed", 1000);
            placed.add(child);
            EXPECT_EQ(CpuHierarchy::folderOf(*mount, v2GroupOf(child)), own / "placed");
            if (controller == "cpu") {
                EXPECT_EQ(readText(own / "placed" / "cpu.weight"), "1000\n");
            }
        }
        EXPECT_FALSE(std::filesystem::exists(own / "placed")) << "the group stayed";
        EXPECT_EQ(CpuHierarchy::folderOf(*mount, v2GroupOf(child)), own / CpuHierarchy::leafName);
    }
}

}  // namespace
}  // namespace ferrow::test
