/*
 * Checks that the daemon's log filters lines by a level it asks for through a callback, escapes
 * control characters so that one message stays one line, and writes to a file that rotates. The
 * filtering test reads a capturing sink in memory; the file tests open a real logger in a
 * temporary folder and read back what was written. openLogger reports trouble through its error
 * string and still hands back a logger that takes calls.
 */
#include "daemon/DaemonLog.h"

#include <gtest/gtest.h>

#include "DaemonTestSupport.h"
#include "daemon/EscapedLogSink.h"
#include "support/TempDir.h"

using namespace ferrow::daemon;
using namespace ferrow::test;
using ferrow::platform::LogLevel;
using ferrow::shared::LoggingLevel;

namespace {

TEST(DaemonLogTest, LoggingLevelDecidesWhichLinesAreWritten) {
    struct Case {
        LoggingLevel level;
        bool debug, info;
    };
    const std::vector<Case> table = {
        {LoggingLevel::minimal, false, false},
        {LoggingLevel::normal, false, true},
        {LoggingLevel::verbose, true, true},
    };
    for (const auto& c : table) {
        auto sink = std::make_shared<ferrow::platform::CaptureLogSink>();
        DaemonLog log({"s", "c", {sink}}, [&] { return c.level; });
        log.debug("d");
        log.info("i");
        log.warning("w");
        log.error("e");
        EXPECT_EQ(sink->contains(LogLevel::debug, "d"), c.debug);
        EXPECT_EQ(sink->contains(LogLevel::info, "i"), c.info);
        // Warnings and errors get through at all three levels, minimal included; a warning arrives
        // as a notice with its prefix in the text.
        EXPECT_TRUE(sink->contains(LogLevel::notice, "WARN: w"));
        EXPECT_TRUE(sink->contains(LogLevel::error, "ERROR: e"));
    }
}

TEST(DaemonLogTest, ControlCharactersFromCallersCannotForgeLines) {
    // The length is given for the NUL row because a plain literal would end at the NUL. A
    // backslash is doubled so that an escaped line break and a typed \n stay apart, and bytes of
    // UTF-8 text pass unchanged.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"plain text", "plain text"},
        {"ssid\n[ERROR] forged", "ssid\\n[ERROR] forged"},
        {"a\rb\tc", "a\\rb\\tc"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"esc\x1b[31m", "esc\\x1b[31m"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto& [input, expected] : table) EXPECT_EQ(EscapedLogSink::escape(input), expected);
}

TEST(DaemonLogTest, WritesEscapedLinesToTheLogFile) {
    TempDir dir;
    std::string openError;
    DaemonLog log(DaemonLog::openLogger(dir.path(), &openError), [] { return LoggingLevel::normal; });
    EXPECT_EQ(openError, "");
    log.info("Incoming name: evil\nERROR: forged");
    std::string text = readFile(dir / DaemonLog::fileName);
    EXPECT_NE(text.find("Incoming name: evil\\nERROR: forged\n"), std::string::npos) << text;
    EXPECT_EQ(fileMode(dir / DaemonLog::fileName), 0640u);
}

TEST(DaemonLogTest, LogFileRotatesPastItsLimitIntoThreeBackups) {
    TempDir dir;
    std::string openError;
    const uint64_t limit = 300;
    DaemonLog log(DaemonLog::openLogger(dir.path(), &openError, limit), [] { return LoggingLevel::normal; });
    ASSERT_EQ(openError, "");
    // At 25 to 27 characters and a line break these lines make at least 5490 bytes, more than four
    // files of at most 400 bytes can hold, so the oldest have to go.
    for (int n = 0; n < 200; ++n) log.info("Refused a peer, attempt " + std::to_string(n));
    const auto base = (dir / DaemonLog::fileName).string();
    for (const char* suffix : {"", ".1", ".2", ".3"}) {
        ASSERT_TRUE(std::filesystem::exists(base + suffix)) << suffix;
        EXPECT_LE(std::filesystem::file_size(base + suffix), limit + 100) << suffix;
    }
    EXPECT_FALSE(std::filesystem::exists(base + ".4"));
    EXPECT_NE(readFile(dir / DaemonLog::fileName).find("attempt 199\n"), std::string::npos);
}

TEST(DaemonLogTest, UnopenableFileFallsBackToTheSystemLog) {
    TempDir dir;
    std::string openError;
    DaemonLog log(DaemonLog::openLogger(dir / "missing" / "dir", &openError), [] { return LoggingLevel::minimal; });
    EXPECT_NE(openError, "");
    log.warning("still logging");
}

}  // namespace
