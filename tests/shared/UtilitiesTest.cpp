#include "shared/DebugLogEntry.h"
#include "shared/ExclusiveFileLock.h"
#include "shared/FilterLogger.h"
#include "shared/LoggingLevel.h"
#include "shared/NullFilterLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/TempDir.h"

using namespace ferrow::shared;
using ferrow::test::TempDir;

TEST(ExclusiveFileLockTest, CreatesDirectoryAndFileAndExcludesASecondHolder) {
    TempDir dir;
    auto path = dir / "nested/deeper/updater.lock";
    {
        ExclusiveFileLock first(path);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0644u);
        EXPECT_TRUE(::fcntl(first.fd(), F_GETFD) & FD_CLOEXEC);
        ASSERT_TRUE(first.tryLockExclusive());

        ExclusiveFileLock second(path);  // another open file description, as in another process
        EXPECT_FALSE(second.tryLockExclusive());
        first.unlock();
        EXPECT_TRUE(second.tryLockExclusive());
        second.unlock();
        ASSERT_TRUE(first.tryLockExclusive());
    }
    // destroying the holder released the lock; the file stays
    EXPECT_TRUE(std::filesystem::exists(path));
    ExclusiveFileLock third(path);
    EXPECT_TRUE(third.tryLockExclusive());
}

TEST(ExclusiveFileLockTest, OpenFailureNamesThePath) {
    TempDir dir;
    std::filesystem::create_directory(dir / "a-directory");
    try {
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
    EXPECT_EQ(rawValue(allLoggingLevels[2]), 2);
}

TEST(DebugLogEntryTest, LevelsDecodeOnlyFromTheirRawValues) {
    using Level = DebugLogEntry::LogLevel;
    struct Case { const char* raw; std::optional<Level> level; };
    const Case cases[] = {{"DEBUG", Level::debug}, {"INFO", Level::info}, {"WARN", Level::warning},
                          {"ERROR", Level::error}, {"OK", Level::success},  {"success", std::nullopt},
                          {"SUCCESS", std::nullopt}, {"warning", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(DebugLogEntry::logLevelFromRawValue(c.raw), c.level) << c.raw;

    auto entry = DebugLogEntry::make(Level::success, "AppState", "done", std::nullopt);
    EXPECT_EQ(entry.id.size(), 36u);
    EXPECT_NE(entry.id, DebugLogEntry::make(Level::info, "a", "b", std::nullopt).id);
    auto json = entry.toJson();
    EXPECT_FALSE(json.contains("details"));
    EXPECT_EQ(json["level"], "OK");
    auto back = DebugLogEntry::fromJson(json);
    EXPECT_EQ(back.id, entry.id);
    EXPECT_EQ(back.level, Level::success);
    json["level"] = "success";
    EXPECT_THROW(DebugLogEntry::fromJson(json), std::invalid_argument);
}

namespace {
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
    std::thread reader([&] {
        while (!stop) FilterLogger::shared()->debug("x");
    });
    for (int i = 0; i < 200; ++i) {
        FilterLogger::setShared(std::make_shared<NullFilterLogger>());
        FilterLogger::setShared(recorder);
    }
    stop = true;
    reader.join();
    FilterLogger::shared()->info("EXCEPTIONS", "loaded");
    EXPECT_EQ(recorder->lines, std::vector<std::string>{"EXCEPTIONS:loaded"});
    FilterLogger::setShared(nullptr);
    EXPECT_NE(FilterLogger::shared(), recorder);
}
