// A program of a Flatpak build is named by a path that outlives the build's
// updates: through the installation's "active" link, for the very build the
// link names (checked against its file) and for every other build deployed
// beside it; a rule's program by that name is every such build's file, by
// device and inode. A fake installation in a temporary
// folder, programs run from it directly and through a mount namespace where
// the build's files are mounted elsewhere, as Flatpak's sandbox mounts /app.

#include "platform/FlatpakName.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ProcessIdentity.h"
#include "platform/ProgramIdentity.h"
#include "platform/ProgramNaming.h"
#include "platform/RuledPrograms.h"
#include "support/ProcessMaps.h"
#include "support/ReportingProcess.h"
#include "support/TempDir.h"

namespace ferrow::platform::flatpaktest {
namespace {

namespace fs = std::filesystem;

const std::string firstBuild(64, 'a');
const std::string secondBuild = std::string(63, '0') + "f";

// "<installation>/app/org.example.Viewer/x86_64/stable": its builds beside the "active" link.
class Installation {
public:
    explicit Installation(const fs::path& root) : branch_(root / "app" / "org.example.Viewer" / "x86_64" / "stable") {}

    // A build holding a copy of the program (a shell that reports and waits) at files/bin/viewer.
    std::string deploy(const std::string& checksum) {
        const fs::path bin = branch_ / checksum / "files" / "bin";
        fs::create_directories(bin);
        fs::copy_file("/bin/sh", bin / "viewer");
        fs::permissions(bin / "viewer", fs::perms(0755));
        return fs::canonical(bin / "viewer").string();
    }
    void activate(const std::string& checksum) {
        fs::remove(branch_ / "active");
        fs::create_symlink(checksum, branch_ / "active");
    }
    const fs::path& branch() const { return branch_; }
    std::string stableName() const { return (fs::canonical(branch_) / "active" / "files" / "bin" / "viewer").string(); }

private:
    fs::path branch_;
};

struct stat statOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info;
}

TEST(FlatpakNameTest, APathThroughTheActiveBuildIsNamedThroughItsLink) {
    test::TempDir dir;
    Installation installation(dir.path());
    const std::string first = installation.deploy(firstBuild);
    const std::string second = installation.deploy(secondBuild);
    installation.activate(firstBuild);
    const std::string stable = installation.stableName();
    const std::string runtime = (fs::canonical(dir.path()) / "runtime" / "org.example.Platform" / "x86_64" / "24.08" /
                                 firstBuild / "files" / "bin" / "tool")
                                    .string();
    fs::create_directories(fs::path(runtime).parent_path());
    fs::copy_file("/bin/sh", runtime);
    const fs::path runtimeBranch = fs::path(runtime).parent_path().parent_path().parent_path().parent_path();
    fs::create_symlink(firstBuild, runtimeBranch / "active");
    const std::string notAChecksum = (installation.branch() / "abc" / "files" / "bin" / "viewer").string();
    fs::create_directories(fs::path(notAChecksum).parent_path());
    fs::copy_file("/bin/sh", notAChecksum);
    // A build an update moved out of its branch's folder while it ran.
    const std::string removed =
        (fs::canonical(dir.path()) / ".removed" / ("org.example.Viewer-" + secondBuild) / "files" / "bin" / "viewer")
            .string();
    fs::create_directories(fs::path(removed).parent_path());
    fs::copy_file("/bin/sh", removed);
    // A branch whose link names no checksum.
    Installation unlinked(dir.path() / "elsewhere");
    const std::string unlinkedBuild = unlinked.deploy(firstBuild);
    fs::create_symlink("../../somewhere", unlinked.branch() / "active");

    struct Row {
        const char* name;
        std::string path;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"the active build", first, stable},
        {"another build deployed beside the active one", second, stable},
        {"a runtime's active build", runtime, (runtimeBranch / "active" / "files" / "bin" / "tool").string()},
        {"a folder not named by a checksum", notAChecksum, notAChecksum},
        {"no Flatpak layout", "/bin/sh", "/bin/sh"},
        {"a build moved out of its branch's folder", removed, removed},
        {"a branch whose link names no build", unlinkedBuild, unlinkedBuild},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FlatpakName::stable(row.path, statOf(row.path)), row.expected);
    }
    // Another file at the stable name (the link moved on since): the path stays.
    struct stat other = statOf(second);
    EXPECT_EQ(FlatpakName::stable(first, other), first);
}

// The name of a running program outlives an update: the new build's process
// gets the same name, and so does the old build's while it is deployed (still
// running, or started again from its own folder). From a mount namespace that mounts
// the build's files elsewhere (as /app), the same.
TEST(FlatpakNameTest, AFlatpakProgramKeepsItsNameAcrossAnUpdate) {
    test::TempDir dir;
    Installation installation(dir.path());
    const std::string first = installation.deploy(firstBuild);
    const std::string second = installation.deploy(secondBuild);
    installation.activate(firstBuild);
    const std::string stable = installation.stableName();
    const std::string report = "echo ready >&3; read line";

    test::ReportingProcess old({first, "-c", report}, {});
    ASSERT_EQ(old.line(), "ready");
    EXPECT_EQ(ProcessIdentity::programPath("/proc", old.pid()), stable);
    EXPECT_EQ(ProcessIdentity::program("/proc", old.pid())->path, stable);

    installation.activate(secondBuild);
    test::ReportingProcess updated({second, "-c", report}, {});
    ASSERT_EQ(updated.line(), "ready");
    EXPECT_EQ(ProcessIdentity::programPath("/proc", updated.pid()), stable);
    EXPECT_EQ(ProcessIdentity::programPath("/proc", old.pid()), stable);
    test::ReportingProcess startedAgain({first, "-c", report}, {});
    ASSERT_EQ(startedAgain.line(), "ready");
    EXPECT_EQ(ProcessIdentity::programPath("/proc", startedAgain.pid()), stable);

    // Mounted where the sandbox has it, by another mount namespace.
    const std::string unshare = "/usr/bin/unshare";
    const fs::path app = fs::canonical(dir.path()) / "app-mount";
    fs::create_directories(app);
    const std::vector<std::string> flags = {::geteuid() == 0 ? "-m" : "-Urm"};
    test::ReportingProcess sandboxed({unshare, flags[0], "/bin/sh", "-c",
                                      "mount --bind \"$0\" \"$1\" && exec \"$1/bin/viewer\" -c \"$2\"",
                                      (installation.branch() / secondBuild / "files").string(), app.string(), report},
                                     {});
    const std::string line = sandboxed.line();
    if (line != "ready") GTEST_SKIP() << "no mount namespace here: " << line;
    EXPECT_EQ(ProcessIdentity::programPath("/proc", sandboxed.pid()), stable);
}

// A rule's program named through the link is each deployed build's file:
// an older build started from its own folder, plainly or by the loader, has
// the rule's program mapped; a folder that is a link, or not named by a
// checksum, is no build; a path not through the link stands for itself.
TEST(FlatpakNameTest, ARulesProgramIsEveryBuildDeployedBesideTheActiveOne) {
    test::TempDir dir;
    Installation installation(dir.path());
    const std::string first = installation.deploy(firstBuild);
    const std::string second = installation.deploy(secondBuild);
    installation.activate(secondBuild);
    const std::string stable = installation.stableName();
    fs::create_directories(installation.branch() / "abc" / "files" / "bin");
    fs::create_directory_symlink(dir.path(), installation.branch() / std::string(64, 'c'));

    EXPECT_EQ(FlatpakName::builds(stable), (std::vector<std::string>{second, first}));  // sorted
    EXPECT_TRUE(FlatpakName::builds(first).empty());
    EXPECT_TRUE(FlatpakName::builds("/bin/sh").empty());

    auto rules = std::make_shared<RuledPrograms>();
    rules->set({stable}, {});
    const std::string loader = test::loaderOfThisProcess();
    ASSERT_FALSE(loader.empty());
    const std::string report = "echo ready >&3; read line";
    const std::string attacker = fs::canonical(FERROW_PROGRAM_ATTACKER).string();
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::string expectedName;
        bool mapsTheRulesProgram;  // beside its own
    };
    for (const Case& c : {Case{"the older build run plainly", {first, "-c", report}, stable, false},
                          Case{"the older build run by the loader", {loader, first, "-c", report}, stable, false},
                          Case{"another program mapping the older build", {attacker, "map=" + first, "ready"},
                               attacker, true}}) {
        SCOPED_TRACE(c.name);
        test::ReportingProcess process(c.argv, {});
        ASSERT_EQ(process.line(), "ready");
        ProgramNaming naming;
        naming.setRules(rules);
        const ProgramIdentity named = naming.name(process.pid());
        EXPECT_EQ(named.name, c.expectedName);
        EXPECT_EQ(std::find(named.mapped.begin(), named.mapped.end(), stable) != named.mapped.end(),
                  c.mapsTheRulesProgram);
    }
}

}  // namespace
}  // namespace ferrow::platform::flatpaktest
