#include "dnsproxy/RuntimeStatusPublisher.h"

#include <gtest/gtest.h>

#include "platform/CaptureLogSink.h"
#include "shared/ProxyRuntimeStatus.h"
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

}  // namespace
}  // namespace ferrow::dnsproxy
