/*
 * Covers the file lock, the conversions of logging levels and log entries, and the shared filter
 * logger. The lock tests work on real files in a temporary directory and let several lock objects
 * compete for one path, checking both who gets the lock and which file it is on. The logger test
 * replaces the process-wide instance while another thread uses it, and uninstalls its recorder at
 * the end.
 */
#include "shared/DebugLogEntry.h"
#include "shared/ExclusiveFileLock.h"
#include "shared/FilterLogger.h"
#include "shared/LoggingLevel.h"
#include "shared/NullFilterLogger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/TempDir.h"
#include "support/OtherUidLockHolder.h"

using namespace ferrow::shared;
using ferrow::test::TempDir;

TEST(ExclusiveFileLockTest, CreatesDirectoryAndFileAndExcludesASecondHolder) {
    TempDir dir;
    auto path = dir / "nested/deeper/updater.lock";
    {
        ExclusiveFileLock first(path);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // An flock belongs to the open file description, so a program started with an inherited
        // descriptor could keep the lock held after this process closed its own.
        EXPECT_TRUE(::fcntl(first.fd(), F_GETFD) & FD_CLOEXEC);
        ASSERT_TRUE(first.tryLockExclusive());

        ExclusiveFileLock second(path);  // another open file description, as in another process
        EXPECT_FALSE(second.tryLockExclusive());
        first.unlock();
        EXPECT_TRUE(second.tryLockExclusive());
        // The second object lets go so that the first can retake the lock and leave the block
        // still holding it; otherwise the third would prove nothing about destruction.
        second.unlock();
        ASSERT_TRUE(first.tryLockExclusive());
    }
    // destroying the holder released the lock; the file stays
    EXPECT_TRUE(std::filesystem::exists(path));
    ExclusiveFileLock third(path);
    EXPECT_TRUE(third.tryLockExclusive());
}

// flock needs only a descriptor: a lock file others could open (0644, as
// earlier versions left it) is replaced, so a descriptor another account
// opened before holds a lock on nothing, and that account cannot open the
// new one. Without root the other holder is this process's own descriptor.
TEST(ExclusiveFileLockTest, AFileOthersCouldOpenIsReplacedAndTheirHoldCountsForNothing) {
    TempDir dir;
    // Other accounts must be able to pass through the directory, or it would keep them out
    // whatever the mode of the file.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const auto path = dir / "config.json.lock";
    {
        std::ofstream created(path);
    }
    // Set explicitly because the mode given at creation depends on the umask.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const bool root = ::geteuid() == 0;
    std::optional<ferrow::test::OtherUidLockHolder> other;
    int own = -1;
    if (root) {
        other.emplace(std::vector<std::filesystem::path>{path});
        ASSERT_TRUE(other->held().front()) << "another account could not take the old file's lock";
    } else {
        own = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(own, LOCK_EX | LOCK_NB), 0);
    }

    ExclusiveFileLock lock(path);
    // The old file is still locked exclusively at this point, so success means that the path now
    // leads to a different file.
    EXPECT_TRUE(lock.tryLockExclusive());
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(ferrow::test::OtherUidLockHolder::canOpen(path), 0);
    }
    if (own >= 0) ::close(own);
}

// A lock taken through a file that another holder has since replaced is no
// lock: the new file is opened and locked instead, or the attempt fails
// while the new file is held.
TEST(ExclusiveFileLockTest, ALockIsAlwaysOnTheFileAtThePath) {
    TempDir dir;
    const auto path = dir / "helper.lock";
    // Opened before the removal, so its descriptor refers to a file that no longer has a name.
    ExclusiveFileLock stale(path);
    std::filesystem::remove(path);
    {
        ExclusiveFileLock current(path);
        ASSERT_TRUE(current.tryLockExclusive());
        // Nobody holds the unlinked file, so a plain flock on the old descriptor would succeed
        // here; the refusal shows that the file at the path is what counts.
        EXPECT_FALSE(stale.tryLockExclusive());
    }
    // The lock file outlives its holder, so it is removed once more to leave nothing at the path;
    // the next attempt has to create it.
    std::filesystem::remove(path);
    EXPECT_TRUE(stale.tryLockExclusive());
    struct stat held {};
    struct stat named {};
    // The descriptor is asked for after locking, since taking the lock may have reopened the file.
    ASSERT_EQ(::fstat(stale.fd(), &held), 0);
    ASSERT_EQ(::stat(path.c_str(), &named), 0);
    EXPECT_EQ(held.st_ino, named.st_ino);
    ExclusiveFileLock second(path);
    EXPECT_FALSE(second.tryLockExclusive());
}

// A wait ends at its deadline while the lock stays held, and takes the lock
// once the holder lets go.
TEST(ExclusiveFileLockTest, AWaitEndsAtItsDeadline) {
    TempDir dir;
    const auto path = dir / "updater.lock";
    // Held by pointer so that the thread below can release the lock by destroying its owner.
    auto holder = std::make_unique<ExclusiveFileLock>(path);
    ASSERT_TRUE(holder->tryLockExclusive());
    ExclusiveFileLock waiter(path);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(waiter.lockExclusive(std::chrono::milliseconds(100)));
    // Only the lower bound is checked, as a busy machine may return late; the steady clock is
    // immune to changes of the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_FALSE(waiter.lockExclusive(std::chrono::milliseconds(0)));
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        holder.reset();
    });
    // The 30 seconds are just a ceiling: the holder goes after about 50 ms, and the wait should
    // end soon after.
    EXPECT_TRUE(waiter.lockExclusive(std::chrono::seconds(30)));
    release.join();
}

TEST(ExclusiveFileLockTest, OpenFailureNamesThePath) {
    TempDir dir;
    std::filesystem::create_directory(dir / "a-directory");
    try {
        // Opening a directory for writing fails for root as well, which a case built on file
        // permissions would not.
        ExclusiveFileLock lock(dir / "a-directory");
        FAIL() << "opened a directory for writing";
    } catch (const ExclusiveFileLock::OpenError& error) {
        EXPECT_EQ(std::string(error.what()), "open(" + (dir / "a-directory").string() + ") failed: Is a directory");
        EXPECT_EQ(error.errorNumber(), EISDIR);
    }
}

TEST(LoggingLevelTest, RawValues) {
    EXPECT_EQ(loggingLevelFromRawValue(0), LoggingLevel::minimal);
    EXPECT_EQ(loggingLevelFromRawValue(1), LoggingLevel::normal);
    EXPECT_EQ(loggingLevelFromRawValue(2), LoggingLevel::verbose);
    EXPECT_FALSE(loggingLevelFromRawValue(3));
    EXPECT_FALSE(loggingLevelFromRawValue(-1));
    // The list is ordered so that an index equals the raw value.
    EXPECT_EQ(rawValue(allLoggingLevels[2]), 2);
}

TEST(DebugLogEntryTest, LevelsDecodeOnlyFromTheirRawValues) {
    using Level = DebugLogEntry::LogLevel;
    // Raw values are matched by exact spelling: success is written "OK", and neither its
    // enumerator name nor an upper-case form of it is accepted.
    struct Case { const char* raw; std::optional<Level> level; };
    const Case cases[] = {{"DEBUG", Level::debug}, {"INFO", Level::info}, {"WARN", Level::warning},
                          {"ERROR", Level::error}, {"OK", Level::success},  {"success", std::nullopt},
                          {"SUCCESS", std::nullopt}, {"warning", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(DebugLogEntry::logLevelFromRawValue(c.raw), c.level) << c.raw;

    auto entry = DebugLogEntry::make(Level::success, "AppState", "done", std::nullopt);
    EXPECT_EQ(entry.id.size(), 36u);
    EXPECT_NE(entry.id, DebugLogEntry::make(Level::info, "a", "b", std::nullopt).id);
    auto json = entry.toJson();
    // Missing details leave the key out instead of storing null.
    EXPECT_FALSE(json.contains("details"));
    EXPECT_EQ(json["level"], "OK");
    auto back = DebugLogEntry::fromJson(json);
    EXPECT_EQ(back.id, entry.id);
    EXPECT_EQ(back.level, Level::success);
    json["level"] = "success";
    // An unknown level is an exception here, whereas logLevelFromRawValue answers with an empty
    // optional.
    EXPECT_THROW(DebugLogEntry::fromJson(json), std::invalid_argument);
}

namespace {
// Keeps two-argument info messages as "tag:message". The using declaration is needed because the
// override would otherwise hide the other info overloads. The vector has no lock: the reader
// thread only calls debug, and info is called after that thread has been joined.
class RecordingFilterLogger : public NullFilterLogger {
public:
    using NullFilterLogger::info;
    void info(const std::string& tag, const std::string& message) override { lines.push_back(tag + ":" + message); }
    std::vector<std::string> lines;
};
}  // namespace

TEST(FilterLoggerTest, SilentUntilInstalledAndSwappedAtomically) {
    EXPECT_NO_THROW(FilterLogger::shared()->warning("EXCEPTIONS", "dropped"));
    EXPECT_NO_THROW(FilterLogger::shared()->error("dropped"));
    auto recorder = std::make_shared<RecordingFilterLogger>();
    std::atomic<bool> stop{false};
    // Fetches the shared logger anew on each pass, so its calls can overlap with the 400 swaps
    // below.
    std::thread reader([&] {
        while (!stop) FilterLogger::shared()->debug("x");
    });
    for (int i = 0; i < 200; ++i) {
        FilterLogger::setShared(std::make_shared<NullFilterLogger>());
        // Each round ends with the recorder installed, which the info call after the loop relies
        // on.
        FilterLogger::setShared(recorder);
    }
    stop = true;
    reader.join();
    FilterLogger::shared()->info("EXCEPTIONS", "loaded");
    EXPECT_EQ(recorder->lines, std::vector<std::string>{"EXCEPTIONS:loaded"});
    // Uninstalls the recorder so that later tests in this process do not log into it.
    FilterLogger::setShared(nullptr);
    EXPECT_NE(FilterLogger::shared(), recorder);
}
