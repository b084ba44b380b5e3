/*
 * Drives the logger against real files in temporary directories and compares the bytes on disk
 * with what a capturing sink received as the system log. A test logs through a fixture or a logger
 * of its own, calls flush, and only then reads the file back, so the checks do not depend on when
 * lines are written out. Cases cover line format and file mode, refusal of a symbolic link or FIFO
 * at the log's name, level filtering, collapsing of repeated warnings and errors, and rotation.
 * One test feeds refusals from a flow admission counter through a sink that wraps the logger,
 * covering the path from another component into the same file.
 */
#include "contentfilter/ContentFilterLogger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "LoggerFixture.h"
#include "contentfilter/ContentFilterLogSink.h"
#include "platform/FlowAdmission.h"
#include "support/FileContents.h"

namespace ferrow::contentfilter {
namespace {

using Level = ContentFilterLogLevel;
using shared::LoggingLevel;

std::string readFile(const std::filesystem::path& path) { return ferrow::test::readText(path); }

// Splits on newlines and drops them, so callers can match the end of a line with ends_with. A
// final newline adds no empty entry, and an empty file gives an empty vector, which lets the size
// checks count log lines exactly.
std::vector<std::string> lines(const std::filesystem::path& path) {
    std::vector<std::string> out;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(ContentFilterLoggerTest, WritesLinesUnderTheLogDirectoryWithMode0640) {
    testing::LoggerFixture f(LoggingLevel::minimal);
    // A notice under the minimal level gets through because of its tag: the level table below
    // expects a notice tagged APPRULE to be dropped at the same level.
    f.log->log(Level::notice, "BLOCKED", "first");
    f.log->log(Level::error, "FLOW", "second");
    f.log->flush();
    const auto path = f.dir / ContentFilterLogger::fileName;
    EXPECT_EQ(f.log->logPath(), path);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that stat also returns in st_mode, leaving the permissions
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    auto written = lines(path);
    ASSERT_EQ(written.size(), 2u);
    // "[2026-01-31T09:05:07.042Z] "
    const std::string shape = "[dddd-dd-ddTdd:dd:dd.dddZ] ";
    ASSERT_GE(written[0].size(), shape.size());
    // In the pattern a 'd' stands for one digit and any other character must match itself. The
    // size assertion above keeps the index inside the line.
    for (size_t i = 0; i < shape.size(); ++i) {
        const char c = written[0][i];
        EXPECT_TRUE(shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(c)) != 0 : c == shape[i]) << written[0];
    }
    EXPECT_TRUE(written[0].ends_with("] [NOTICE] [BLOCKED] first")) << written[0];
    EXPECT_TRUE(written[1].ends_with("] [ERROR] [FLOW] second")) << written[1];
    EXPECT_TRUE(f.sink->contains(platform::LogLevel::error, "[FLOW] second"));
    // 1769850307042 ms is 1769850307 s plus 42 ms, so this pins both the UTC conversion and the
    // zero padding of the milliseconds to three digits.
    EXPECT_EQ(ContentFilterLogger::timestamp(std::chrono::system_clock::time_point(std::chrono::milliseconds(1769850307042))),
              "2026-01-31T09:05:07.042Z");
}

TEST(ContentFilterLoggerTest, DoesNotFollowALinkPlantedAtItsName) {
    test::TempDir dir;
    const auto target = dir / "target";
    // The target must exist and be writable, so that a logger following the link would succeed and
    // leave text in it. A dangling link would prove less.
    std::ofstream(target) << "";
    std::filesystem::create_symlink(target, dir / ContentFilterLogger::fileName);
    auto sink = std::make_shared<platform::CaptureLogSink>();
    auto config = std::make_shared<shared::SharedConfig>(dir.path(), platform::Logger("test", "config", {sink}));
    ContentFilterLogger log(dir.path(), config, platform::Logger("test", "cf", {sink}));
    log.log(Level::error, "STARTUP", "must not reach the target");
    log.flush();
    EXPECT_FALSE(log.hasFile());
    EXPECT_EQ(readFile(target), "");
    EXPECT_TRUE(sink->contains("[STARTUP] must not reach the target"));  // the system log still has it
}

TEST(ContentFilterLoggerTest, AFifoAtItsNameIsRefusedWithoutBlocking) {
    // The two rounds reach different refusals. With no reader, a non-blocking open for writing
    // fails outright; with a reader it can succeed, and the file type check has to reject the FIFO
    // afterwards.
    for (bool withReader : {false, true}) {
        SCOPED_TRACE(withReader);
        test::TempDir dir;
        const auto path = dir / ContentFilterLogger::fileName;
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // O_NONBLOCK lets the read end open at once although no writer exists yet; a plain open
        // would hang the test here.
        const int reader = withReader ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        auto sink = std::make_shared<platform::CaptureLogSink>();
        auto config = std::make_shared<shared::SharedConfig>(dir.path(), platform::Logger("test", "config", {sink}));
        ContentFilterLogger log(dir.path(), config, platform::Logger("test", "cf", {sink}));
        log.log(Level::error, "STARTUP", "not into the FIFO");
        log.flush();
        EXPECT_FALSE(log.hasFile());
        EXPECT_TRUE(sink->contains(platform::LogLevel::error, withReader ? "is not a regular file owned by this user"
                                                                         : "Cannot open log file"));
        if (reader >= 0) {
            char byte;
            // Zero means end of file: no bytes are waiting and no writer holds the FIFO. Since the
            // logger is still alive here, it must have closed its descriptor on refusal; an open
            // writer would give -1 with EAGAIN instead.
            EXPECT_EQ(::read(reader, &byte, 1), 0);
            ::close(reader);
        }
    }
}

TEST(ContentFilterLoggerTest, LevelGateAndAlwaysWrittenTags) {
    // Pairs the configured level with one message's level and tag. At minimal, a debug FLOW line
    // is dropped but a debug TERMINATE line is kept, so the tag can override the level.
    struct Case {
        LoggingLevel level;
        Level line;
        std::string tag;
        bool written;
    };
    const Case cases[] = {
        {LoggingLevel::minimal, Level::debug, "FLOW", false},    {LoggingLevel::minimal, Level::notice, "APPRULE", false},
        {LoggingLevel::minimal, Level::warn, "FLOW", true},      {LoggingLevel::minimal, Level::debug, "TERMINATE", true},
        {LoggingLevel::minimal, Level::debug, "BLOCKED", true},  {LoggingLevel::minimal, Level::info, "PAUSED", true},
        {LoggingLevel::normal, Level::debug, "APPRULE", false},  {LoggingLevel::normal, Level::info, "COMMAND", true},
        {LoggingLevel::normal, Level::notice, "APPRULE", true},  {LoggingLevel::verbose, Level::debug, "FLOW", true},
        {LoggingLevel::minimal, Level::debug, "LIFECYCLE", true}, {LoggingLevel::minimal, Level::info, "STARTUP", true},
    };
    for (const auto& c : cases) {
        // A fresh fixture for each row gives each probe its own file, so a line from an earlier
        // row cannot satisfy the search.
        testing::LoggerFixture f(c.level);
        f.log->log(c.line, c.tag, "probe");
        f.log->flush();
        EXPECT_EQ(readFile(f.log->logPath()).find("[" + c.tag + "] probe") != std::string::npos, c.written)
            << c.tag << " at level " << shared::rawValue(c.level);
    }
}

TEST(ContentFilterLoggerTest, LevelChangesAreWrittenOnceAndTheSeamMapsItsLevels) {
    testing::LoggerFixture f(LoggingLevel::verbose);
    f.log->reloadLoggingLevel();  // no change: nothing written
    f.log->info("from the filter");
    f.log->warning("USERLIST", "tagged warning");
    f.config->update([](shared::SharedConfig::Config& c) { c.loggingLevel = LoggingLevel::normal; });
    f.log->reloadLoggingLevel();
    f.log->debug("dropped at normal");
    f.log->flush();
    auto written = lines(f.log->logPath());
    // The first of the four lines comes from the fixture's setup, which moves the level from 0 to
    // 2 before the test logs anything. A fifth line would mean that the unchanged reload wrote
    // something or that the debug line got past the normal level.
    ASSERT_EQ(written.size(), 4u);
    EXPECT_TRUE(written[0].ends_with("] [INFO] [CONFIG] Logging level changed: 0 -> 2")) << written[0];
    EXPECT_TRUE(written[1].ends_with("] [INFO] [GENERAL] from the filter")) << written[1];
    EXPECT_TRUE(written[2].ends_with("] [WARN] [USERLIST] tagged warning")) << written[2];
    EXPECT_TRUE(written[3].ends_with("] [INFO] [CONFIG] Logging level changed: 2 -> 1")) << written[3];
}

TEST(ContentFilterLoggerTest, RepeatedWarningsAndErrorsAreWrittenOnce) {
    testing::LoggerFixture f(LoggingLevel::verbose);
    // The texts differ only in their number, yet the warnings and errors count as repeats: 300
    // calls are expected to leave one error, one warning and 100 info lines.
    for (int i = 0; i < 100; ++i) {
        f.log->log(Level::error, "STATS", "Write failed: attempt " + std::to_string(i) + " of the flush");
        f.log->log(Level::warn, "FLOW", "Timeout reclaiming slot for TCP port " + std::to_string(40000 + i));
        f.log->log(Level::info, "FLOW", "Relayed flow " + std::to_string(i));
    }
    // A warning with another tag and text must still get through, which shows that the limit does
    // not silence warnings as a whole.
    f.log->warning("MAP", "another warning");
    f.log->flush();
    auto written = lines(f.log->logPath());
    auto count = [&](const std::string& part) {
        return std::count_if(written.begin(), written.end(),
                             [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    EXPECT_EQ(count("[STATS] Write failed"), 1);
    EXPECT_EQ(count("Timeout reclaiming slot"), 1);
    EXPECT_EQ(count("Relayed flow"), 100) << "lines below warnings are not limited";
    EXPECT_EQ(count("[MAP] another warning"), 1);
    auto system = f.sink->messages();
    EXPECT_EQ(std::count_if(system.begin(), system.end(),
                            [](const std::string& m) { return m.find("Write failed") != std::string::npos; }),
              1)
        << "the system log gets the same lines";
}

// The flow source's refusals reach the file at the default (minimal) level
// as warnings (to the system log too), each refused account named, each
// account's line at most once per interval.
TEST(ContentFilterLoggerTest, TheFlowSourcesRefusalsAreWrittenAtTheDefaultLevelForEachAccount) {
    testing::LoggerFixture f(shared::SharedConfig::Config().loggingLevel);
    ASSERT_EQ(f.log->currentLoggingLevel(), LoggingLevel::minimal);
    // This logger's only sink forwards to f.log, so a refusal found in f.sink must have passed
    // through the content filter logger. The sink refers to f.log, so the fixture has to outlive
    // it.
    platform::Logger flows("test", "FlowSource", {std::make_shared<ContentFilterLogSink>(*f.log, "FLOWS")});
    // Bound 64: 32 an account, 4 of them unfinished, a reserve of 8.
    platform::FlowAdmission admission(64, 32, flows);
    // Takes a place in the total first, then one for the account. If the account is refused, the
    // total place is given back without naming an account, so failed tries leave the total
    // unchanged and the loop goes on to provoke more refusals.
    auto admit = [&](platform::FlowAdmission::Account account, int tries) {
        int admitted = 0;
        for (int i = 0; i < tries; ++i) {
            if (!admission.take()) break;
            if (admission.takeAccountPlace(account)) {
                ++admitted;
            } else {
                admission.release(std::nullopt);
            }
        }
        return admitted;
    };
    EXPECT_EQ(admit(1001, 28), 28);
    // 28 + 28 = 56, which is 64 less the reserve of 8. Account 1002 stops at 28, below its own cap
    // of 32, so the reserve refuses the other 12 tries. Account 1001 then gets nothing for the
    // same reason.
    EXPECT_EQ(admit(1002, 40), 28);  // up to the reserve
    EXPECT_EQ(admit(1001, 5), 0);
    for (platform::FlowAdmission::Account account : {1003, 1004}) {
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(admission.takeUnfinishedPlace(account));
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(admission.takeUnfinishedPlace(account));
    }
    f.log->flush();
    const auto written = lines(f.log->logPath());
    for (const std::string line : {"The accounts' flows are at 56 of the bound's 64 (the rest is kept for root, new "
                                   "accounts and those under an even part): uid 1002 is refused",
                                   "The accounts' flows are at 56 of the bound's 64 (the rest is kept for root, new "
                                   "accounts and those under an even part): uid 1001 is refused",
                                   "uid 1003 has 4 flows whose first bytes are unfinished: further ones are reset",
                                   "uid 1004 has 4 flows whose first bytes are unfinished: further ones are reset"}) {
        // The 12, 5, 3 and 3 refusals of the four accounts must each shrink to exactly one line.
        EXPECT_EQ(std::count_if(written.begin(), written.end(),
                                [&](const std::string& l) {
                                    return l.find("] [WARN] [FLOWS] " + line) != std::string::npos;
                                }),
                  1)
            << line;
        EXPECT_TRUE(f.sink->contains(platform::LogLevel::warning, line)) << line;
    }
}

TEST(ContentFilterLoggerTest, RotatesPastFiveMebibytes) {
    testing::LoggerFixture f(LoggingLevel::minimal);
    const auto path = f.log->logPath();
    auto suffixed = [&](int n) { return std::filesystem::path(path.string() + "." + std::to_string(n)); };
    // Fills all three backup names beforehand, so the shift can be followed by content: 2 moves to
    // 3, 1 moves to 2, and the old 3 is lost.
    for (int n = 1; n <= 3; ++n) std::ofstream(suffixed(n)) << "backup " << n;
    {
        // Append mode keeps whatever the logger has already put in the file; the filler alone
        // reaches the size limit.
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << std::string(ContentFilterLogger::maxLogSize, 'x');
    }
    f.log->log(Level::error, "FLOW", "exactly at the limit");  // 5 MiB plus this line: over it
    f.log->log(Level::error, "FLOW", "after the rotation");
    f.log->flush();
    EXPECT_EQ(readFile(suffixed(3)), "backup 2");
    EXPECT_EQ(readFile(suffixed(2)), "backup 1");
    // The line that crossed the limit stays with the old file, making the first backup larger than
    // the limit. Only the next line starts the new file.
    EXPECT_GT(std::filesystem::file_size(suffixed(1)), ContentFilterLogger::maxLogSize);
    auto written = lines(path);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].ends_with("[FLOW] after the rotation"));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The file created by rotation must get the same mode as the first one.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace ferrow::contentfilter
