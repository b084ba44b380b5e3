/*
 * Posts named notifications through one Notify object and checks what watchers on the same run
 * directory receive, both by startWatching and by polling. Each post leaves a file named after the
 * notification in a shared directory, so separate objects given the same path reach each other.
 * Callbacks feed a Received, on which the test waits with a time limit. Since an absence can't be
 * waited for, tests that expect silence first wait until a second watcher has seen a later post.
 * The remaining tests cover refused names, symlinks and the size of the files.
 */
#include "platform/Notify.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/CaptureLogSink.h"
#include "platform/TempDir.h"

using namespace ferrow::platform;
using ferrow::test::TempDir;
using namespace std::chrono_literals;

namespace {

// Gathers the names given to a watcher's callback. The mutex guards `names`, so a test that reads
// the vector directly must hold it too.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> names;

    void add(const std::string& name) {
        std::lock_guard lock(mutex);
        names.push_back(name);
        changed.notify_all();
    }
    bool waitFor(const std::string& name) {
        std::unique_lock lock(mutex);
        // The predicate is checked before sleeping and names are never removed, so a name that
        // arrived before the call counts at once. The result is false if it is still missing after
        // 10 seconds.
        return changed.wait_for(lock, 10s, [&] { return std::find(names.begin(), names.end(), name) != names.end(); });
    }
};

Logger testLogger() { return Logger("test", "Notify", {std::make_shared<CaptureLogSink>()}); }

}  // namespace

TEST(NotifyTest, PostReachesEveryWatcherIncludingThePoster) {
    TempDir run;
    Notify poster(run.path(), testLogger());
    Notify other(run.path(), testLogger());
    Received posterSeen, otherSeen;
    poster.startWatching([&](const std::string& name) { posterSeen.add(name); });
    other.startWatching([&](const std::string& name) { otherSeen.add(name); });

    poster.post("quenmark.tolvanemac.configChanged");
    EXPECT_TRUE(posterSeen.waitFor("quenmark.tolvanemac.configChanged"));
    EXPECT_TRUE(otherSeen.waitFor("quenmark.tolvanemac.configChanged"));

    struct stat dir {};
    ASSERT_EQ(::stat(poster.directory().c_str(), &dir), 0);
    // Group write on the directory and on the file (0664 below) lets another user of the same
    // group post, while others can only read.
    EXPECT_EQ(dir.st_mode & 0777, 0775u);
    struct stat file {};
    ASSERT_EQ(::stat((poster.directory() / "quenmark.tolvanemac.configChanged").c_str(), &file), 0);
    EXPECT_EQ(file.st_size, 1);  // one mark per post, for a polling watcher
    EXPECT_EQ(file.st_mode & 0777, 0664u);
}

TEST(NotifyTest, StoppedWatcherReceivesNothing) {
    TempDir run;
    Notify notify(run.path(), testLogger());
    Received seen;
    notify.startWatching([&](const std::string& name) { seen.add(name); });
    notify.post("one");
    // Waiting here makes sure "one" was delivered before the watch stops; otherwise the final
    // comparison could fail by timing alone.
    ASSERT_TRUE(seen.waitFor("one"));
    notify.stopWatching();
    notify.post("two");

    // The probe's "three" is posted after "two", so once it arrives a watcher still running has
    // had its chance to report "two". `seen` must then hold just "one".
    Notify probe(run.path(), testLogger());
    Received probeSeen;
    probe.startWatching([&](const std::string& name) { probeSeen.add(name); });
    probe.post("three");
    ASSERT_TRUE(probeSeen.waitFor("three"));
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.names, std::vector<std::string>{"one"});
}

TEST(NotifyTest, RefusesNamesThatAreNotOneFileName) {
    TempDir run;
    Notify notify(run.path(), testLogger());
    // The limit is 255 bytes: 256 is refused here and 255 accepted below. The explicit length 5
    // keeps the NUL and the "x" after it, which a plain literal would drop.
    const std::vector<std::string> names = {"", ".", "..", "a/b", "../escape", "with space", std::string(256, 'a'),
                                            std::string("nul\0x", 5)};
    for (const auto& name : names) {
        EXPECT_FALSE(Notify::isValidName(name)) << name;
        EXPECT_THROW(notify.post(name), std::invalid_argument) << name;
    }
    EXPECT_TRUE(Notify::isValidName(std::string(255, 'a')));
    EXPECT_FALSE(std::filesystem::exists(run.path() / "escape"));
}

TEST(NotifyTest, PostDoesNotFollowASymlinkPlantedInTheDirectory) {
    TempDir run;
    Notify notify(run.path(), testLogger());
    auto target = run / "victim";
    // The link dangles: an open that followed it while creating would make `victim`, so the file's
    // absence shows that nothing was written through it. The directory must exist before any post
    // for the link to be placed.
    std::filesystem::create_symlink(target, notify.directory() / "planted");
    EXPECT_THROW(notify.post("planted"), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(NotifyTest, PollingWatcherSeesEveryPostOfEveryPosterAndStopsWhenStopped) {
    TempDir run;
    Notify poster(run.path(), testLogger());
    poster.post("older");  // present before the watch: not a post to report
    Notify polling(run.path(), testLogger());
    Received seen;
    polling.startPolling([&](const std::string& name) { seen.add(name); }, 10ms);

    auto count = [&](const std::string& name) {
        std::lock_guard lock(seen.mutex);
        return std::count(seen.names.begin(), seen.names.end(), name);
    };
    auto waitForCount = [&](const std::string& name, long wanted) {
        std::unique_lock lock(seen.mutex);
        return seen.changed.wait_for(lock, 10s, [&] {
            // At least `wanted`, not exactly: the count only grows, and it may pass the number
            // before this thread wakes.
            return std::count(seen.names.begin(), seen.names.end(), name) >= wanted;
        });
    };
    poster.post("first");  // a new file
    ASSERT_TRUE(waitForCount("first", 1));
    // Each later post of a name is seen again, however soon it follows.
    for (long round = 2; round <= 4; ++round) {
        // Each round waits for its report before posting again, so two posts can't merge into one
        // poll. With "first" posted once above, rounds 2 to 4 bring the count to 4.
        poster.post("first");
        ASSERT_TRUE(waitForCount("first", round)) << "post " << round << " was not seen";
    }
    polling.post("own");
    ASSERT_TRUE(waitForCount("own", 1));
    EXPECT_EQ(count("older"), 0);

    polling.stopWatching();
    poster.post("after");
    // "after" was posted before the probe began, and the probe's own post comes later still, which
    // gives the stopped poller time to show a stray report.
    Notify probe(run.path(), testLogger());
    Received probeSeen;
    probe.startPolling([&](const std::string& name) { probeSeen.add(name); }, 10ms);
    probe.post("probe");
    ASSERT_TRUE(probeSeen.waitFor("probe"));
    EXPECT_EQ(count("after"), 0);
}

TEST(NotifyTest, APostedFileStaysSmall) {
    TempDir run;
    Notify notify(run.path(), testLogger());
    // At one byte per post the file would reach three times the limit if it only grew, so it must
    // be cut back on the way, yet not be left empty after the last post.
    for (int64_t i = 0; i < 3 * Notify::maxFileSize; ++i) notify.post("often");
    struct stat file {};
    ASSERT_EQ(::stat((notify.directory() / "often").c_str(), &file), 0);
    EXPECT_GT(file.st_size, 0);
    EXPECT_LE(file.st_size, Notify::maxFileSize);
}
