/*
 * Checks with real accounts and folder ownership how Ferrow picks a runtime folder when the usual
 * one is taken. The test, as root, prepares the temporary and cache folders, then starts Ferrow
 * twice as `otherUid` with the same environment. The first run shows which folder was chosen, and
 * the second shows that a later start arrives at the same one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <pwd.h>

#include "FerrowLaunch.h"
#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"

using namespace std::chrono_literals;
using ferrow::test::changeLimit;
using ferrow::test::TestProcess;

namespace {

namespace fs = std::filesystem;

// lstat describes a link itself, so a link put in place of a folder would not pass with its
// target's owner.
struct stat statOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

}  // namespace

// With no XDG_RUNTIME_DIR, and <temp>/runtime-<name> made first by another
// user, Ferrow runs on a private folder of its own in the user's cache
// folder, where a second start finds it; the other user's folder is left
// as it was.
TEST(FerrowRuntimeFolderTest, AFolderTakenByAnotherUserLeadsToAPrivateOne) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs Ferrow as another user";
    ferrow::test::TempDir dir;
    const fs::path tmp = dir.path() / "tmp";
    const fs::path cache = dir.path() / "cache";
    fs::create_directories(tmp);
    // World-writable with the sticky bit, like a system's temporary folder: `otherUid` may add
    // entries but cannot remove or rename root's.
    fs::permissions(tmp, fs::perms(01777));
    const passwd* user = ::getpwuid(ferrow::test::otherUid);
    ASSERT_NE(user, nullptr);
    // The folder name needs the account's name, not its number: an account called nobody gives
    // `runtime-nobody`. Created by root with mode 0700, it is closed to that user.
    const fs::path taken = tmp / (std::string("runtime-") + user->pw_name);
    fs::create_directory(taken);
    fs::permissions(taken, fs::perms(0700));

    auto launch = [&](const std::string& name, const std::vector<std::string>& arguments) {
        auto options = ferrow::test::ferrowLaunch(dir.path(), name, arguments);
        ferrow::test::launchAsOtherUser(options, dir.path());
        // Both steps are needed: the erase drops the value `ferrowLaunch` set, and the unset entry
        // keeps out one inherited from the test's own environment.
        options.environment.erase("XDG_RUNTIME_DIR");
        options.unsetEnvironment.push_back("XDG_RUNTIME_DIR");
        options.environment["TMPDIR"] = tmp.string();
        options.environment["XDG_CACHE_HOME"] = cache.string();
        return std::make_unique<TestProcess>(options);
    };
    // `launchAsOtherUser` does not cover the cache folder, so it is handed over here, before the
    // first start.
    fs::create_directories(cache);
    ASSERT_EQ(::chown(cache.c_str(), ferrow::test::otherUid, ferrow::test::otherGid), 0);

    auto first = launch("first", {});
    ASSERT_TRUE(first->waitForOutput("Ferrow is running", 3 * ferrow::test::startLimit)) << first->output();
    std::vector<fs::path> folders;
    // Only the prefix of the folder's name is fixed here, so the test searches for it and requires
    // exactly one match.
    for (const auto& entry : fs::directory_iterator(cache / "Ferrow")) {
        if (entry.path().filename().string().rfind("runtime-", 0) == 0) folders.push_back(entry.path());
    }
    ASSERT_EQ(folders.size(), 1u) << first->output();
    const fs::path own = folders.front();
    EXPECT_EQ(ferrow::test::fileMode(own), 0700u);
    EXPECT_EQ(statOf(own).st_uid, ferrow::test::otherUid);
    EXPECT_TRUE(fs::exists(own / "Ferrow.lock"));

    auto second = launch("second", {"ferrow://account"});
    ASSERT_TRUE(second->waitForExit(90s)) << second->output();
    EXPECT_EQ(second->exitCode(), 0) << second->output();
    EXPECT_TRUE(first->waitForOutput("Deep link path: account", changeLimit)) << first->output();

    first->signal(SIGTERM);
    ASSERT_TRUE(first->waitForExit(changeLimit)) << first->output();
    EXPECT_EQ(first->exitCode(), 0) << first->output();
    EXPECT_TRUE(fs::is_empty(taken));
    EXPECT_EQ(statOf(taken).st_uid, 0u);
    EXPECT_EQ(ferrow::test::fileMode(taken), 0700u);
}
