/*
 * Tests a notification center that carries named events to handlers in the posting process and in
 * other processes that use the same run directory. Handlers run on the center's queue rather than
 * on the test thread, so results come back through Counter, atomics or promises. Where a test must
 * show that something did not happen, it first runs an empty queue().sync, which returns once the
 * work queued earlier is done. Most tests go through post, while some call handleNotification to
 * schedule a delivery directly.
 */
#include "shared/DarwinNotificationCenter.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/CaptureLogSink.h"
#include "platform/TempDir.h"
#include "shared/ChildProcess.h"
#include "support/QuietLogger.h"

using ferrow::shared::DarwinNotificationCenter;
using ferrow::test::TempDir;
using namespace std::chrono_literals;
using Name = DarwinNotificationCenter::Name;

namespace {

// Counts handler runs and lets a test wait for a given count.
struct Counter {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    // Notifies while holding the lock, so a waiter cannot wake, return and destroy the condition
    // variable before notify_all is done.
    void bump() {
        std::lock_guard lock(mutex);
        ++count;
        changed.notify_all();
    }
    // Returns at once if the count is already reached, and false after 10 seconds. Extra runs also
    // satisfy it, so a test that needs an exact count reads value() as well.
    bool waitFor(int expected) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return count >= expected; });
    }
    int value() {
        std::lock_guard lock(mutex);
        return count;
    }
};

// Polls for 2000 x 5 ms, at least 10 seconds, before giving up. It sees that the file exists, not
// that its content has been written.
bool waitForFile(const std::filesystem::path& path) {
    for (int i = 0; i < 2000; ++i) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

}  // namespace

TEST(DarwinNotificationCenterTest, NamesAreTheFifteenEvents) {
    // The set drops duplicates, so a repeated name in a list of fifteen would show up as a size of
    // 14.
    std::set<std::string> names(DarwinNotificationCenter::allNames.begin(), DarwinNotificationCenter::allNames.end());
    EXPECT_EQ(names.size(), 15u);
    // rfind with position 0 can match only at the start, which makes this a prefix check.
    for (const auto& name : names) EXPECT_EQ(name.rfind("quenmark.tolvanemac.", 0), 0u) << name;
    EXPECT_TRUE(names.count("quenmark.tolvanemac.dnsIPMapCompacted"));
    EXPECT_TRUE(names.count("quenmark.tolvanemac.parentalControlChanged"));
    EXPECT_STREQ(DarwinNotificationCenter::queueLabel, "quenmark.tolvanemac.darwin");
}

// Runs in the child process of the test below.
TEST(DarwinNotificationCenterChild, DISABLED_ObserveUserListsChanged) {
    auto runDir = ferrow::test::childArgument("run-dir");
    ASSERT_TRUE(runDir);
    DarwinNotificationCenter center(*runDir, ferrow::test::quietLogger());
    std::atomic<int> userLists{0};
    std::atomic<int> removed{0};
    std::promise<void> stop;
    center.observe(Name::userListsChanged, [&] { userLists++; });
    center.observe(Name::categoriesChanged, [&] { removed++; });
    // Removed before the parent is told to go on, so the parent's categoriesChanged post must
    // leave this count at 0.
    center.removeObserver(Name::categoriesChanged);
    // A promise can be set only once, so the parent must post configChanged a single time.
    center.observe(Name::configChanged, [&] { stop.set_value(); });
    // Written after the observers are in place, since the parent starts posting as soon as this
    // file exists.
    std::ofstream(std::filesystem::path(*runDir) / "child-ready") << "ready";
    ASSERT_EQ(stop.get_future().wait_for(20s), std::future_status::ready);
    // The counts are read once configChanged has arrived, so this relies on the posts made before
    // it having been delivered first.
    std::ofstream(std::filesystem::path(*runDir) / "child-result")
        << userLists.load() << " " << removed.load() << "\n";
}

TEST(DarwinNotificationCenterTest, AnotherProcessAndThePosterBothReceiveAPost) {
    TempDir run;
    DarwinNotificationCenter center(run.path(), ferrow::test::quietLogger());
    Counter own;
    center.observe(Name::userListsChanged, [&] { own.bump(); });

    pid_t child = ferrow::test::spawnTest("DarwinNotificationCenterChild.DISABLED_ObserveUserListsChanged",
                                          {"--run-dir=" + run.path().string()});
    // A post made before the child observes would be missed, and the child would then report 0
    // instead of 1.
    ASSERT_TRUE(waitForFile(run / "child-ready"));
    center.post(Name::userListsChanged);
    ASSERT_TRUE(own.waitFor(1));
    center.post(Name::categoriesChanged);
    center.post(Name::configChanged);  // tells the child to report
    EXPECT_EQ(ferrow::test::waitForChild(child), 0);
    std::ifstream result(run / "child-result");
    // A missing or empty result file leaves both at -1, which neither expectation accepts.
    int userLists = -1, removed = -1;
    result >> userLists >> removed;
    EXPECT_EQ(userLists, 1);
    EXPECT_EQ(removed, 0);
    // The poster must get its own post once, not once directly and again through the run
    // directory.
    EXPECT_EQ(own.value(), 1);
}

TEST(DarwinNotificationCenterTest, ObservingAgainReplacesTheHandler) {
    TempDir run;
    DarwinNotificationCenter center(run.path(), ferrow::test::quietLogger());
    Counter first, second;
    center.observe(Name::exceptionsChanged, [&] { first.bump(); });
    center.observe(Name::exceptionsChanged, [&] { second.bump(); });
    center.post(Name::exceptionsChanged);
    ASSERT_TRUE(second.waitFor(1));
    // Had the first handler been scheduled too, it would have run by the time this returns, so the
    // zero below means something.
    center.queue().sync([] {});
    EXPECT_EQ(first.value(), 0);
}

TEST(DarwinNotificationCenterTest, RemovedHandlerIsNotCalledForADeliveryAlreadyScheduled) {
    TempDir run;
    DarwinNotificationCenter center(run.path(), ferrow::test::quietLogger());
    Counter handled;
    center.observe(Name::domainBlocked, [&] { handled.bump(); });
    std::promise<void> release;
    auto gate = release.get_future().share();
    center.queue().async([gate] { gate.wait(); });  // hold the queue
    // The delivery now waits behind the gate, so the removal comes first. removeObserver must
    // return although the queue is held: the gate opens on the line after it, and waiting for the
    // whole queue would hang here.
    center.handleNotification(Name::domainBlocked);
    center.removeObserver(Name::domainBlocked);
    release.set_value();
    center.queue().sync([] {});
    EXPECT_EQ(handled.value(), 0);
}

TEST(DarwinNotificationCenterTest, RemovingAnObserverWaitsForItsRunningHandler) {
    TempDir run;
    DarwinNotificationCenter center(run.path(), ferrow::test::quietLogger());
    // The flags form a handshake: the handler sets entered, the remover answers with removing,
    // then calls removeObserver. If that call returned early, removed would turn true during the
    // handler's 20 ms sleep and removedWhileRunning would record it.
    std::atomic<bool> entered{false}, removing{false}, removed{false}, removedWhileRunning{false};
    center.observe(Name::blocklistUpdated, [&] {
        entered = true;
        while (!removing) std::this_thread::yield();
        std::this_thread::sleep_for(20ms);  // the remover is inside removeObserver by now
        removedWhileRunning = removed.load();
    });
    center.handleNotification(Name::blocklistUpdated);
    while (!entered) std::this_thread::yield();
    std::thread remover([&] {
        removing = true;
        center.removeObserver(Name::blocklistUpdated);
        removed = true;
    });
    remover.join();
    EXPECT_FALSE(removedWhileRunning) << "the remover may free what the handler uses";
    // Removing from within a handler does not wait for itself.
    Counter done;
    // Waiting for itself would deadlock here. The bump after the removal also uses the captures,
    // so a running handler must outlive its own registration.
    center.observe(Name::configChanged, [&] {
        center.removeObserver(Name::configChanged);
        done.bump();
    });
    center.handleNotification(Name::configChanged);
    EXPECT_TRUE(done.waitFor(1));
}

TEST(DarwinNotificationCenterTest, HandlersRunOneAfterTheOtherOnTheQueue) {
    TempDir run;
    DarwinNotificationCenter center(run.path(), ferrow::test::quietLogger());
    std::atomic<int> running{0};
    std::atomic<bool> overlap{false};
    std::atomic<bool> onQueue{true};
    Counter done;
    auto handler = [&] {
        // fetch_add returns the earlier value, so anything but 0 means another handler is still
        // inside. The sleep below widens the window for such an overlap.
        if (running.fetch_add(1) != 0) overlap = true;
        if (!center.queue().isCurrent()) onQueue = false;
        std::this_thread::sleep_for(20ms);
        running.fetch_sub(1);
        done.bump();
    };
    center.observe(Name::queryLogsUpdated, handler);
    center.observe(Name::dnsIPMapUpdated, handler);
    center.post(Name::queryLogsUpdated);
    center.post(Name::dnsIPMapUpdated);
    ASSERT_TRUE(done.waitFor(2));
    EXPECT_FALSE(overlap);
    EXPECT_TRUE(onQueue);
}

TEST(DarwinNotificationCenterTest, ObserverChangesDuringDeliveriesAndDestructionAreSafe) {
    TempDir run;
    auto center = std::make_unique<DarwinNotificationCenter>(run.path(), ferrow::test::quietLogger());
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    // Registers and removes the handler in a loop while the main thread schedules deliveries. The
    // number of calls depends on timing, so it is not checked.
    std::thread churn([&] {
        while (!stop) {
            center->observe(Name::configChanged, [&] { calls++; });
            center->removeObserver(Name::configChanged);
        }
    });
    for (int i = 0; i < 200; ++i) center->handleNotification(Name::configChanged);
    stop = true;
    // The thread uses center, so it must end before the reset below.
    churn.join();
    center->observe(Name::configChanged, [&] { calls++; });
    for (int i = 0; i < 50; ++i) center->post(Name::configChanged);
    center.reset();  // pending deliveries are dropped, not run against a dead center
    SUCCEED();
}

TEST(DarwinNotificationCenterTest, PostingAnInvalidNameIsLoggedNotThrown) {
    TempDir run;
    auto capture = std::make_shared<ferrow::platform::CaptureLogSink>();
    DarwinNotificationCenter center(run.path(), ferrow::platform::Logger("test", "Darwin", {capture}));
    EXPECT_NO_THROW(center.post("bad/name"));
    EXPECT_TRUE(capture->contains(ferrow::platform::LogLevel::error, "Failed to post bad/name"));
}

namespace {

// The inotify instances this process holds.
int inotifyInstances() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // With the error_code overload, a descriptor that closes during the walk gives an empty
        // path instead of an exception, and is not counted.
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string() == "anon_inode:inotify") ++count;
    }
    return count;
}

}  // namespace

// The user's share of inotify instances is small (128 by default) and shared by
// all their programs: a process that only posts takes none.
TEST(DarwinNotificationCenterTest, PostingAloneTakesNoInotifyInstanceAndTheFirstObserverWatches) {
    TempDir run;
    // Taken first, because the process may already hold instances of its own.
    const int before = inotifyInstances();
    DarwinNotificationCenter poster(run.path(), ferrow::test::quietLogger());
    poster.post(Name::blocklistUpdated);
    EXPECT_EQ(inotifyInstances(), before);

    DarwinNotificationCenter observer(run.path(), ferrow::test::quietLogger());
    Counter updated;
    observer.observe(Name::blocklistUpdated, [&] { updated.bump(); });
    observer.observe(Name::configChanged, [] {});
    // Two observed names add one instance, so the second observe must reuse the first one's.
    EXPECT_EQ(inotifyInstances(), before + 1);
    poster.post(Name::blocklistUpdated);
    EXPECT_TRUE(updated.waitFor(1));
}
