#include "dnsproxy/RuntimeStatusPublisher.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/CaptureLogSink.h"
#include "shared/ProxyRuntimeStatus.h"
#include "support/FileContents.h"
#include "support/TempDir.h"

namespace ferrow::dnsproxy {
namespace {

using platform::LogLevel;

// Each publication says what it wrote, or that it could not write it.
TEST(RuntimeStatusPublisherTest, EachPublicationIsLoggedWithFormatAndBuild) {
    struct Case {
        const char* label;
        filter::BlocklistFilter::LoadedArtifactInfo info;
        bool blocked;  // a directory stands where the file goes
        bool written;
        LogLevel level;
        std::string line;
    } cases[] = {
        {"V4 artifact", {4, "2026.05.04-1"}, false, true, LogLevel::info,
         "Runtime status published: format=4, build=2026.05.04-1"},
        {"legacy list", {3, std::nullopt}, false, true, LogLevel::info, "Runtime status published: format=3, build=V3"},
        {"unwritable", {4, "b7"}, true, false, LogLevel::warning, "cannot be written): format=4, build=b7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::TempDir dir;
        if (c.blocked) std::filesystem::create_directories(dir / "proxy-status.json" / "in-the-way");
        auto capture = std::make_shared<platform::CaptureLogSink>();
        RuntimeStatusPublisher publisher(dir.path(), platform::Logger("test", "BLOCKLIST", {capture}));
        EXPECT_EQ(publisher.publish(c.info), c.written);
        ASSERT_EQ(capture->records().size(), 1u);
        EXPECT_EQ(capture->records()[0].level, c.level);
        EXPECT_NE(capture->records()[0].message.find(c.line), std::string::npos) << capture->records()[0].message;
        if (c.written) {
            auto status = shared::ProxyRuntimeStatus::read(dir.path(), std::chrono::system_clock::now());
            EXPECT_EQ(status.blocklistFormatLoaded, c.info.formatVersion);
            EXPECT_EQ(status.blocklistBuildInfo, c.info.buildInfo);
        }
    }
}

struct timespec modified(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {};
    return info.st_mtim;
}

// The heartbeat readers go by: the modification time moves to now, the
// record stays as the last load wrote it; a file removed meanwhile comes
// back with that load's facts.
TEST(RuntimeStatusPublisherTest, RenewalMovesTheModificationTimeAndWritesAMissingFileAgain) {
    test::TempDir dir;
    const auto file = dir / "proxy-status.json";
    auto capture = std::make_shared<platform::CaptureLogSink>();
    RuntimeStatusPublisher publisher(dir.path(), platform::Logger("test", "BLOCKLIST", {capture}));
    ASSERT_TRUE(publisher.publish({4, "2026.05.04-1"}));
    const std::string record = test::readText(file);
    const struct timespec old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);

    EXPECT_TRUE(publisher.renew());
    EXPECT_GT(modified(file).tv_sec, 1000);
    EXPECT_EQ(test::readText(file), record);

    std::filesystem::remove(file);
    EXPECT_TRUE(publisher.renew());
    auto status = shared::ProxyRuntimeStatus::read(dir.path());
    EXPECT_EQ(status.blocklistFormatLoaded, 4);
    EXPECT_EQ(status.blocklistBuildInfo, std::optional<std::string>("2026.05.04-1"));
    EXPECT_EQ(capture->records().size(), 1u) << "a renewal that works says nothing";
}

// A renewal that cannot write logs once when it starts failing and once when
// it works again, not every two seconds.
TEST(RuntimeStatusPublisherTest, ARenewalFailureIsLoggedWhenItStartsAndWhenItEnds) {
    test::TempDir dir;
    const auto support = dir / "support";
    auto capture = std::make_shared<platform::CaptureLogSink>();
    RuntimeStatusPublisher publisher(support, platform::Logger("test", "BLOCKLIST", {capture}));
    ASSERT_TRUE(publisher.publish({3, std::nullopt}));
    capture->clear();
    // A file where the support folder was: nothing can be written below it.
    std::filesystem::remove_all(support);
    std::ofstream(support) << "in the way";
    EXPECT_FALSE(publisher.renew());
    EXPECT_FALSE(publisher.renew());
    ASSERT_EQ(capture->records().size(), 1u);
    EXPECT_EQ(capture->records()[0].level, LogLevel::warning);
    EXPECT_NE(capture->records()[0].message.find("Runtime status not renewed"), std::string::npos);

    std::filesystem::remove(support);
    EXPECT_TRUE(publisher.renew());
    EXPECT_TRUE(publisher.renew());
    ASSERT_EQ(capture->records().size(), 2u);
    EXPECT_EQ(capture->records()[1].level, LogLevel::info);
    EXPECT_EQ(shared::ProxyRuntimeStatus::read(support).blocklistFormatLoaded, 3);
}

}  // namespace
}  // namespace ferrow::dnsproxy
