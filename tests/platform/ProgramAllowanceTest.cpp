// What a rule may trust of a process, through real processes that try to be
// taken for another program: run by the loader with another program mapped
// and their command line rewritten, their own program unmapped, another
// program's file made their executable in a user namespace of their own, an
// account's library preloaded, a file on a nosuid mount mapped. The shared
// check (ForeignCode) tells why; ProcessIdentity names them by what is mapped
// and gives an allowance only to a process that runs its executable's code
// and root's.

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ForeignCode.h"
#include "platform/ProcessIdentity.h"
#include "support/ProcessMaps.h"
#include "support/ReportingProcess.h"
#include "support/TempDir.h"

// The case table leaves trailing fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ferrow::platform::allowancetest {
namespace {

namespace fs = std::filesystem;
using ferrow::test::loaderOfThisProcess;

constexpr const char* unshareTool = "/usr/bin/unshare";

// A regular file only root can write (the build tree is root's when the tests run as root).
bool onlyRootWrites(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_uid == 0 && !(info.st_mode & (S_IWGRP | S_IWOTH));
}

bool userNamespacesUsable() {
    if (::access(unshareTool, X_OK) != 0) return false;
    test::ReportingProcess probe({unshareTool, "-Ur", "/bin/sh", "-c", "echo usable >&3"}, {});
    return probe.line() == "usable";
}

struct Case {
    const char* name;
    std::vector<std::string> argv;  // the process reports "ready" once it is what is looked at
    std::vector<std::string> environment;
    std::string reason;             // part of ForeignCode's reason; empty: none
    std::string expectedName;
    bool allowance = false;
    std::vector<std::string> mapped;  // among the other programs mapped into it
    bool needsRoot = false;
    bool needsUserNamespaces = false;
};

// Each process named and judged: its name, its allowance and the other
// programs mapped into it (ProcessIdentity), and why it may run another
// account's code (ForeignCode, the executable judged too, as the filter does).
TEST(ProgramAllowanceTest, AProcessIsNamedByWhatIsMappedAndHasAnAllowanceOnlyForItsExecutablesAndRootsCode) {
    const std::string loader = loaderOfThisProcess();
    ASSERT_FALSE(loader.empty());
    const std::string attacker = fs::canonical(FERROW_PROGRAM_ATTACKER).string();
    const std::string sleep = fs::canonical("/bin/sleep").string();
    const bool root = ::geteuid() == 0;
    const bool rootsOwn = root && onlyRootWrites(attacker);
    const bool namespaces = userNamespacesUsable();
    test::TempDir dir;
    // The account's own library: another account's when the test is root.
    const std::string own = (fs::canonical(dir.path()) / "libown.so").string();
    fs::copy_file(FERROW_PLAIN_PROBE_MODULE, own);
    fs::permissions(own, fs::perms(0755));
    if (root) {
        ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
    }
    // A set-group-ID copy: its loader runs in secure mode and ignores its own variables.
    const std::string setgid = (fs::canonical(dir.path()) / "setgid").string();
    if (root) {
        fs::copy_file(attacker, setgid);
        ASSERT_EQ(::chown(setgid.c_str(), 0, 65534), 0);
        ASSERT_EQ(::chmod(setgid.c_str(), 02755), 0);
    }
    const std::string mount = (fs::canonical(dir.path()) / "mount").string();
    fs::create_directories(mount);

    const std::vector<Case> cases = {
        {"its own program", {attacker, "ready"}, {}, "", attacker, true, {}},
        {"started with LD_LIBRARY_PATH naming the account's folder", {attacker, "ready"},
         {"LD_LIBRARY_PATH=" + dir.path().string()}, "was started with LD_LIBRARY_PATH set to a place not only root",
         attacker, false, {}},
        {"started with LD_LIBRARY_PATH naming root's folders", {attacker, "ready"},
         {"LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu:/nonexistent"}, "", attacker, true, {}},
        {"the account's library preloaded, its variable scrubbed", {attacker, "ready"}, {"LD_PRELOAD=" + own},
         "runs code from " + own + ", which not only root can write", attacker, false, {}},
        {"set-group-ID, the account's library preloaded, which its loader ignores", {setgid, "ready"},
         {"LD_PRELOAD=" + own}, "", setgid, true, {}, true},
        {"set-group-ID, a Qt plugin folder of the account's, which Qt does not ignore", {setgid, "ready"},
         {"QT_PLUGIN_PATH=" + dir.path().string()}, "was started with QT_PLUGIN_PATH set to a place", setgid, false,
         {}, true},
        {"a file not only root can write mapped", {attacker, "map=" + own, "ready"}, {},
         "runs code from " + own + ", which not only root can write", attacker, false, {}},
        {"another program mapped", {attacker, "map=" + sleep, "ready"}, {}, "", attacker, true, {sleep}},
        {"its program's file unmapped", {attacker, "unmap-self", "ready"}, {}, "has no code of its executable mapped",
         attacker, false, {}},
        {"root's library on a nosuid mount",
         {unshareTool, "-m", "/bin/sh", "-c",
          "mount -t tmpfs -o nosuid ferrow \"$0\" && cp \"$1\" \"$0/lib.so\" && exec \"$2\" \"map=$0/lib.so\" ready",
          mount, FERROW_PLAIN_PROBE_MODULE, attacker},
         {}, ", on a file system mounted nosuid", attacker, false, {}, true},
        {"in a user namespace of its own", {unshareTool, "-Ur", attacker, "ready"}, {},
         "runs in a user namespace of its own", attacker, false, {}, false, true},
        {"another program's file made its executable in a user namespace of its own",
         {unshareTool, "-Ur", attacker, "map=" + sleep, "unmap-self", "set-exe=" + sleep, "ready"}, {},
         "runs in a user namespace of its own", sleep, false, {}, false, true},
        // Through the loader: named by what is mapped, never with an allowance.
        {"through the loader", {loader, attacker, "ready"}, {}, "", attacker, false, {}},
        {"through the loader, another program mapped and named on its command line",
         {loader, attacker, "map=" + sleep, "argv=" + loader + "|" + sleep, "pad=" + std::string(200, 'x'), "ready"},
         {}, "", loader, false, {attacker, sleep}},
        {"through the loader, a file that does not exist named on its command line",
         {loader, attacker, "map=" + sleep, "argv=" + loader + "|/nonexistent", "pad=" + std::string(200, 'x'),
          "ready"},
         {}, "", loader, false, {attacker, sleep}},
        {"through the loader, its own program unmapped and another mapped",
         {loader, attacker, "map=" + sleep, "unmap-self", "argv=" + loader + "|" + sleep, "ready"}, {}, "", sleep,
         false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.needsRoot && !root) || (c.needsUserNamespaces && !namespaces)) {
            std::cout << "not run (needs " << (c.needsRoot ? "root" : "user namespaces") << "): " << c.name
                      << std::endl;
            continue;
        }
        test::ReportingProcess::Options options;
        options.environment.insert(options.environment.end(), c.environment.begin(), c.environment.end());
        test::ReportingProcess process(c.argv, options);
        ASSERT_EQ(process.line(), "ready");
        const auto directory = fs::path("/proc") / std::to_string(process.pid());
        struct stat exe {};
        ASSERT_EQ(::stat((directory / "exe").c_str(), &exe), 0);
        ForeignCode::Options judged;
        judged.executable = true;
        const auto inspection = ForeignCode::inspect(directory, process.pid(), exe, judged);
        const auto program = ProcessIdentity::program("/proc", process.pid());
        ASSERT_TRUE(program.has_value());
        EXPECT_EQ(program->path, c.expectedName);
        for (const auto& other : c.mapped) {
            EXPECT_NE(std::find(program->mapped.begin(), program->mapped.end(), other), program->mapped.end())
                << other << " is not among the mapped programs";
        }
        EXPECT_EQ(std::find(program->mapped.begin(), program->mapped.end(), program->path), program->mapped.end());
        if (!c.reason.empty()) {
            ASSERT_TRUE(inspection.reason.has_value());
            EXPECT_NE(inspection.reason->find(c.reason), std::string::npos) << *inspection.reason;
            EXPECT_FALSE(program->allowance);
            EXPECT_NE(program->noAllowance.find(c.reason), std::string::npos) << program->noAllowance;
        } else if (rootsOwn) {
            EXPECT_EQ(inspection.reason, std::nullopt);
            EXPECT_EQ(program->allowance, c.allowance) << program->noAllowance;
        } else {
            std::cout << "allowance not judged (the build tree is not root's alone): " << c.name << std::endl;
        }
        // The name alone, as the daemon names it, is the same.
        EXPECT_EQ(ProcessIdentity::programPath("/proc", process.pid()).value_or(""), c.expectedName);
    }
}

}  // namespace
}  // namespace ferrow::platform::allowancetest
