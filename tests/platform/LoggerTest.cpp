#include "platform/CaptureLogSink.h"
#include "platform/FileLogSink.h"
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

    Logger other = logger.withCategory("Other");
    other.setMinimumLevel(LogLevel::warning);  // shared with the original
    logger.info("hidden");
    other.warning("shown %d", 1);
    EXPECT_FALSE(capture->contains("hidden"));
    EXPECT_EQ(capture->records().back().category, "Other");
    EXPECT_EQ(capture->records().back().message, "shown 1");
    EXPECT_FALSE(logger.isEnabled(LogLevel::notice));
}

TEST(LoggerTest, LongMessagesAreNotCut) {
    auto capture = std::make_shared<CaptureLogSink>();
    Logger logger("s", "c", {capture});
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
        auto sink = std::make_shared<FileLogSink>(path);
        Logger("s", "Daemon", {sink}).warning("third");
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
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
    std::ofstream(target).put('x');
    std::filesystem::create_symlink(target, dir / "link.log");
    ::mkfifo((dir / "fifo.log").c_str(), 0600);
    std::filesystem::create_directory(dir / "dir.log");
    for (const char* name : {"link.log", "fifo.log", "dir.log"}) {
        EXPECT_THROW(FileLogSink(dir / name), std::system_error) << name;
    }
    EXPECT_EQ(std::filesystem::file_size(target), 1u);  // the link target is untouched
}
