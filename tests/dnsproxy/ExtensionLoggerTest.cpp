#include "dnsproxy/ExtensionLogger.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/TempDir.h"

namespace ferrow::dnsproxy {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

platform::LogRecord record(platform::LogLevel level, std::string category, std::string message) {
    return {std::chrono::system_clock::now(), level, "test", std::move(category), std::move(message)};
}

TEST(ExtensionLoggerTest, WritesTaggedLinesAndTheLevelChangeLine) {
    test::TempDir dir;
    ExtensionLogger logger(dir.path(), shared::LoggingLevel::normal);
    logger.write(record(platform::LogLevel::warning, "PROXY", "hello"));
    logger.setLoggingLevel(shared::LoggingLevel::verbose);
    logger.setLoggingLevel(shared::LoggingLevel::verbose);  // unchanged: no line
    logger.flush();
    auto text = slurp(dir / ExtensionLogger::fileName);
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    ASSERT_EQ(all.size(), 3u) << text;
    EXPECT_NE(all[0].find("] [INFO] [CONFIG] Logging level changed: 0 -> 1"), std::string::npos);
    EXPECT_NE(all[1].find("] [WARN] [PROXY] hello"), std::string::npos);
    EXPECT_NE(all[2].find("] [INFO] [CONFIG] Logging level changed: 1 -> 2"), std::string::npos);
    EXPECT_EQ(ExtensionLogger::formatLine(std::chrono::system_clock::time_point(std::chrono::milliseconds(
                                              1777886102347)),
                                          "NOTICE", "STARTUP", "=== DNS Proxy Starting ==="),
              "[2026-05-04T09:15:02.347Z] [NOTICE] [STARTUP] === DNS Proxy Starting ===\n");
    EXPECT_EQ(fs::status(dir / ExtensionLogger::fileName).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(ExtensionLoggerTest, RotatesPastTheSizeLimitKeepingThreeBackups) {
    test::TempDir dir;
    const auto base = (dir / ExtensionLogger::fileName).string();
    std::ofstream(base + ".1") << "old1\n";
    std::ofstream(base + ".2") << "old2\n";
    {
        std::ofstream(base) << std::string(100, 'x');  // exactly the limit: no rotation
    }
    ExtensionLogger logger(dir.path(), shared::LoggingLevel::minimal, 100);
    logger.write(record(platform::LogLevel::error, "A", "first"));  // file is 100 bytes: stays
    logger.flush();
    EXPECT_NE(slurp(base).find("first"), std::string::npos);
    logger.write(record(platform::LogLevel::error, "A", "second"));  // past the limit: rotates first
    logger.flush();
    EXPECT_EQ(slurp(base).find("first"), std::string::npos);
    EXPECT_NE(slurp(base).find("second"), std::string::npos);
    EXPECT_NE(slurp(base + ".1").find("first"), std::string::npos);
    EXPECT_EQ(slurp(base + ".2"), "old1\n");
    EXPECT_EQ(slurp(base + ".3"), "old2\n");
    // Another rotation drops the oldest.
    logger.write(record(platform::LogLevel::error, "A", std::string(120, 'y')));
    logger.write(record(platform::LogLevel::error, "A", "third"));
    logger.flush();
    EXPECT_NE(slurp(base).find("third"), std::string::npos);
    EXPECT_EQ(slurp(base + ".3"), "old1\n");
    EXPECT_FALSE(fs::exists(base + ".4"));
}

TEST(ExtensionLoggerTest, RefusesASymlinkPlantedAtItsPath) {
    test::TempDir dir;
    std::ofstream(dir / "victim") << "precious\n";
    fs::create_symlink(dir / "victim", dir / ExtensionLogger::fileName);
    ExtensionLogger logger(dir.path(), shared::LoggingLevel::minimal);
    logger.write(record(platform::LogLevel::error, "A", "should not land"));
    logger.flush();
    EXPECT_FALSE(logger.isOpen());
    EXPECT_EQ(slurp(dir / "victim"), "precious\n");
}

TEST(ExtensionLoggerTest, SymlinkSwappedInAfterOpeningIsNotFollowed) {
    test::TempDir dir;
    ExtensionLogger logger(dir.path(), shared::LoggingLevel::minimal);
    logger.write(record(platform::LogLevel::error, "A", "one"));
    logger.flush();
    std::ofstream(dir / "victim") << "precious\n";
    fs::remove(dir / ExtensionLogger::fileName);
    fs::create_symlink(dir / "victim", dir / ExtensionLogger::fileName);
    logger.write(record(platform::LogLevel::error, "A", "two"));
    logger.flush();
    EXPECT_EQ(slurp(dir / "victim"), "precious\n");
}

TEST(ExtensionLoggerTest, ReopensWhenThePathVanished) {
    test::TempDir dir;
    ExtensionLogger logger(dir.path(), shared::LoggingLevel::minimal);
    logger.write(record(platform::LogLevel::error, "A", "before"));
    logger.flush();
    fs::remove(dir / ExtensionLogger::fileName);
    logger.write(record(platform::LogLevel::error, "A", "after"));
    logger.flush();
    auto text = slurp(dir / ExtensionLogger::fileName);
    EXPECT_NE(text.find("after"), std::string::npos);
    EXPECT_EQ(text.find("before"), std::string::npos);
}

}  // namespace
}  // namespace ferrow::dnsproxy
