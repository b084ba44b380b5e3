/*
 * Checks which messages a debug log service keeps and what it passes on to the system log. The
 * level comes from a config.json in a temporary directory; kept entries are read back through
 * entries(), passed-on records from a capturing sink. A message below the level must reach
 * neither.
 */
#include "shared/DebugLogService.h"

#include <fstream>

#include <gtest/gtest.h>

#include "platform/CaptureLogSink.h"
#include "platform/TempDir.h"
#include "shared/SharedConfig.h"

using namespace ferrow::shared;
using ferrow::platform::CaptureLogSink;
using ferrow::platform::Logger;
using ferrow::platform::LogLevel;
using Level = DebugLogEntry::LogLevel;

namespace {

// Members are built in declaration order, and later ones use earlier ones: config needs dir, and
// service needs config and system. SharedConfig logs to a sink of its own, so its messages do not
// add to the records counted in system.
struct LogFixture {
    explicit LogFixture(int loggingLevel) {
        // This body runs after the members are built, so the tests rely on the level being read
        // from the file later than SharedConfig's construction.
        std::ofstream(dir / "config.json") << R"({"configVersion": 2, "loggingLevel": )" << loggingLevel << "}";
    }
    ferrow::test::TempDir dir;
    std::shared_ptr<CaptureLogSink> system = std::make_shared<CaptureLogSink>();
    SharedConfig config{dir.path(), Logger("test", "SharedConfig", {std::make_shared<CaptureLogSink>()})};
    DebugLogService service{config, Logger("quenmark.tolvanemac", "DebugLog", {system})};
};

}  // namespace

TEST(DebugLogServiceTest, LevelGateAndSystemLogType) {
    struct Case {
        int loggingLevel;
        Level level;
        bool kept;
        LogLevel systemType;
    };
    // Level 0 keeps warning and error, level 1 adds info and success, level 2 adds debug. The
    // system log gets success as info and warning as error; systemType is not compared for rows
    // that are not kept.
    const Case cases[] = {
        {0, Level::debug, false, LogLevel::debug},   {0, Level::info, false, LogLevel::info},
        {0, Level::success, false, LogLevel::info},  {0, Level::warning, true, LogLevel::error},
        {0, Level::error, true, LogLevel::error},    {1, Level::debug, false, LogLevel::debug},
        {1, Level::success, true, LogLevel::info},   {1, Level::info, true, LogLevel::info},
        {2, Level::debug, true, LogLevel::debug},    {2, Level::warning, true, LogLevel::error},
    };
    for (const auto& c : cases) {
        LogFixture f(c.loggingLevel);
        f.service.log(c.level, "AppState", "message", "details text");
        auto entries = f.service.entries();
        // An ASSERT, as the [0] accesses below need a non-empty list.
        ASSERT_EQ(entries.size(), c.kept ? 1u : 0u) << c.loggingLevel << " " << DebugLogEntry::rawValue(c.level);
        auto records = f.system->records();
        ASSERT_EQ(records.size(), entries.size());
        if (c.kept) {
            EXPECT_EQ(records[0].level, c.systemType);
            EXPECT_EQ(records[0].message, "[AppState] message");  // details stay in memory only
            EXPECT_EQ(entries[0].details, "details text");
        }
    }
}

TEST(DebugLogServiceTest, KeepsTheNewest500Entries) {
    LogFixture f(2);
    // Messages run from "0" to "500", one more than fits, so "0" is dropped and "1" becomes the
    // oldest.
    for (int i = 0; i < 501; ++i) f.service.log(Level::info, "c", std::to_string(i));
    auto entries = f.service.entries();
    ASSERT_EQ(entries.size(), 500u);
    EXPECT_EQ(entries.front().message, "1");
    EXPECT_EQ(entries.back().message, "500");
    f.service.clear();
    EXPECT_TRUE(f.service.entries().empty());
}
