/*
 * Checks the path of a message from Logger, which formats it and applies the minimum level and an
 * optional rate limiter, to its sinks. CaptureLogSink keeps records in memory for the logger
 * tests, while the FileLogSink tests work on real files in a temporary folder and look at mode,
 * rotation and refused file types. Loggers derived by withCategory keep the sinks, the level and
 * the limiter of the one they came from.
 */
#include "platform/CaptureLogSink.h"
#include "platform/FileLogSink.h"
#include "platform/LogRateLimiter.h"
#include "platform/Logger.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/types.h>
#include <system_error>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/TempDir.h"

using namespace ferrow::platform;
using ferrow::test::TempDir;

TEST(LoggerTest, FormatsPrintfStyleAndHonoursTheMinimumLevel) {
    auto capture = std::make_shared<CaptureLogSink>();
    Logger logger("quenmark.test", "Unit", {capture});
    logger.info("Dropping %ld retired category key(s): %s", 2L, "a, b");
    logger.error("FAILED to write config: %s", "disk full");
    auto records = capture->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "Dropping 2 retired category key(s): a, b");
    EXPECT_EQ(records[0].level, LogLevel::info);
    EXPECT_EQ(records[0].subsystem, "quenmark.test");
    EXPECT_EQ(records[0].category, "Unit");
    EXPECT_TRUE(capture->contains(LogLevel::error, "disk full"));

    // The derived logger writes to the same capture sink, so its records can be looked up there.
    Logger other = logger.withCategory("Other");
    other.setMinimumLevel(LogLevel::warning);  // shared with the original
    logger.info("hidden");
    other.warning("shown %d", 1);
    EXPECT_FALSE(capture->contains("hidden"));
    EXPECT_EQ(capture->records().back().category, "Other");
    EXPECT_EQ(capture->records().back().message, "shown 1");
    // notice ranks below warning, so the level set through the other logger switches it off here
    // too.
    EXPECT_FALSE(logger.isEnabled(LogLevel::notice));
}

TEST(LoggerTest, RateLimitedWarningsAndErrorsPassOncePerKind) {
    auto capture = std::make_shared<CaptureLogSink>();
    // The limiter's clock reads this variable by reference. It stands still during the loop, so
    // all five rounds fall within one interval.
    auto now = std::chrono::steady_clock::time_point{};
    auto limiter = std::make_shared<LogRateLimiter>(std::chrono::seconds(30), 64, [&] { return now; });
    const Logger root = Logger("s", "PROXY", {capture}).withRateLimiter(limiter);
    const Logger other = root.withCategory("OTHER");
    for (int i = 0; i < 5; ++i) {
        // The names differ in letters, not digits, from "namex.example" to "namexxxxx.example".
        // Masking numbers alone would not make them one kind, so this shows where the kind comes
        // from.
        const std::string name = "name" + std::string(size_t(i + 1), 'x') + ".example";
        root.error("Resolution failed for %s after %d ms", name.c_str(), 5000 + i);  // kind: the format
        root.write(LogLevel::error, "No answer for " + name, "no answer");          // kind: named
        root.warning("%s", ("Cannot open " + name).c_str());                          // kind: the text
        other.error("Resolution failed for %s after %d ms", name.c_str(), 1);        // another category
        root.notice("Query for %s", name.c_str());                                     // below warning
    }
    auto count = [&](const std::string& part) {
        auto messages = capture->messages();
        return std::count_if(messages.begin(), messages.end(),
                             [&](const std::string& m) { return m.find(part) != std::string::npos; });
    };
    // Five errors from each of two loggers share a format, and the first of each passes: 2 in all.
    EXPECT_EQ(count("Resolution failed for"), 2) << "once per category";
    EXPECT_EQ(count("No answer for"), 1);
    EXPECT_EQ(count("Cannot open"), 5) << "texts that differ in their words are other kinds";
    // Notices are not limited at all, although these five share one format.
    EXPECT_EQ(count("Query for"), 5);

    now += std::chrono::seconds(30);
    // The name and the number are new but the format is not, so this reports the 4 of 5 errors
    // held back in the loop.
    root.error("Resolution failed for %s after %d ms", "late.example", 1);
    EXPECT_EQ(capture->messages().back(), "Resolution failed for late.example after 1 ms (repeated 4 times)");
    // The same kind passed at this very instant, so a limiter would hold this one back. Without
    // one it passes and carries no count.
    root.withRateLimiter(nullptr).error("Resolution failed for %s after %d ms", "free.example", 1);
    EXPECT_EQ(capture->messages().back(), "Resolution failed for free.example after 1 ms");
}

TEST(LoggerTest, LongMessagesAreNotCut) {
    auto capture = std::make_shared<CaptureLogSink>();
    Logger logger("s", "c", {capture});
    // With the "!" the message is 10001 characters, far more than a formatting buffer of ordinary
    // fixed size would take.
    std::string text(10000, 'x');
    logger.notice("%s!", text.c_str());
    EXPECT_EQ(capture->messages().at(0), text + "!");
}

TEST(FileLogSinkTest, AppendsLinesToANewFileWithMode0640) {
    TempDir dir;
    auto path = dir / "daemon.log";
    {
        auto sink = std::make_shared<FileLogSink>(path);
        Logger logger("s", "Daemon", {sink});
        logger.info("first %d", 1);
        logger.error("second");
    }
    {
        // Opens the same path again after the first sink is gone. The existing lines must survive,
        // which the count of 3 newlines below confirms.
        auto sink = std::make_shared<FileLogSink>(path);
        Logger("s", "Daemon", {sink}).warning("third");
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask leaves only the permission bits, since st_mode holds the file type as well.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    EXPECT_NE(content.find("[INFO] [Daemon] first 1\n"), std::string::npos);
    EXPECT_NE(content.find("[ERROR] [Daemon] second\n"), std::string::npos);
    EXPECT_NE(content.find("[WARN] [Daemon] third\n"), std::string::npos);
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 3);
}

TEST(FileLogSinkTest, RefusesSymlinksDirectoriesAndFifos) {
    TempDir dir;
    auto target = dir / "target";
    // One byte in the target makes both truncation and appending through the link visible in its
    // size.
    std::ofstream(target).put('x');
    std::filesystem::create_symlink(target, dir / "link.log");
    ::mkfifo((dir / "fifo.log").c_str(), 0600);
    std::filesystem::create_directory(dir / "dir.log");
    // Nothing reads from the FIFO, so a plain blocking open for writing would hang here instead of
    // throwing.
    for (const char* name : {"link.log", "fifo.log", "dir.log"}) {
        EXPECT_THROW(FileLogSink(dir / name), std::system_error) << name;
    }
    EXPECT_EQ(std::filesystem::file_size(target), 1u);  // the link target is untouched
}

TEST(FileLogSinkTest, RotatesPastItsLimitKeepingThreeBackups) {
    TempDir dir;
    auto path = dir / "daemon.log";
    // Filled with x so that this oldest content can be recognised, and its loss checked, at the
    // end.
    std::ofstream(path) << std::string(100, 'x');  // exactly the limit: not rotated yet
    auto read = [](const std::filesystem::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    {
        // The sink and its logger end with this block, so the files are read only once nothing
        // writes to them.
        auto sink = std::make_shared<FileLogSink>(path, FileLogSink::Rotation{100, 3});
        Logger logger("s", "c", {sink});
        // Every line is longer than the limit, so each one after the first starts a new file.
        for (int n = 1; n <= 5; ++n) logger.info("line%d %s", n, std::string(100, 'y').c_str());
    }
    struct Expected {
        std::string suffix;
        std::string holds;
    };
    // line1 joins the x's in the first file, then line2 to line5 each rotate once. Four rotations
    // with three backups push that first file out, leaving line2 in ".3" as the oldest.
    const std::vector<Expected> files = {{"", "line5 "}, {".1", "line4 "}, {".2", "line3 "}, {".3", "line2 "}};
    for (const auto& f : files) {
        auto text = read(path.string() + f.suffix);
        EXPECT_NE(text.find(f.holds), std::string::npos) << f.suffix << ": " << text;
        // One newline per file shows that no two lines ended up together.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << f.suffix;
    }
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".4"));
    for (const auto& f : files) {
        EXPECT_EQ(read(path.string() + f.suffix).find("xxxx"), std::string::npos) << "the oldest generation is gone";
    }
}

TEST(FileLogSinkTest, StartsANewFileWhenItsFileVanished) {
    TempDir dir;
    auto path = dir / "daemon.log";
    // The limit of 1000 bytes is far above these two short lines, so rotation plays no part in the
    // new file.
    auto sink = std::make_shared<FileLogSink>(path, FileLogSink::Rotation{1000, 3});
    Logger logger("s", "c", {sink});
    logger.info("before");
    // On POSIX an open descriptor still writes to a removed file, so a sink that did not notice
    // would lose "after" without any error.
    std::filesystem::remove(path);
    logger.info("after");
    // The sink is still open here, so a line has to be in the file by the time the logging call
    // returns.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("after"), std::string::npos);
    EXPECT_EQ(text.str().find("before"), std::string::npos);
}
