#include "format/V4Artifact.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include "ArtifactFixtures.h"
#include "support/TempDir.h"
#include "format/MappedRegion.h"
#include "format/V4FormatError.h"
#include "format/V4Writer.h"

using namespace ferrow::format;
using ferrow::format::fixtures::slots;
using ferrow::format::fixtures::smallInput;
using ferrow::test::TempDir;

namespace {

int openDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

MappedRegion::RegionError regionError(const std::string& path) {
    try {
        MappedRegion region(path, MappedRegion::Advice::normal);
    } catch (const MappedRegion::RegionError& e) {
        return e;
    }
    ADD_FAILURE() << "mapped " << path;
    return MappedRegion::RegionError(MappedRegion::RegionError::Kind::emptyFile, "", 0);
}

}  // namespace

TEST(MappedRegionTest, MapsWholeFilesAndFailsCleanly) {
    TempDir dir;
    const int before = openDescriptors();
    auto empty = regionError(dir.write("empty", {}));
    EXPECT_EQ(empty.kind(), MappedRegion::RegionError::Kind::emptyFile);
    EXPECT_EQ(empty.description(), dir.file("empty") + " is empty; there is nothing to map");
    auto missing = regionError(dir.file("missing"));
    EXPECT_EQ(missing.kind(), MappedRegion::RegionError::Kind::openFailed);
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_EQ(missing.description(), "open(" + dir.file("missing") + ") failed: No such file or directory");
    EXPECT_EQ(openDescriptors(), before);

    MappedRegion one(dir.write("one", {42}), MappedRegion::Advice::random);
    EXPECT_EQ(one.count(), 1);
    EXPECT_EQ(one.pageCount(), 1);
    EXPECT_EQ(one.buffer()[0], 42);

    const int64_t page = MappedRegion::pageSize();
    MappedRegion exact(dir.write("exact", std::vector<uint8_t>(static_cast<size_t>(page * 2), 1)),
                       MappedRegion::Advice::sequential);
    EXPECT_EQ(exact.pageCount(), 2);
    MappedRegion more(dir.write("more", std::vector<uint8_t>(static_cast<size_t>(page * 3 + 1), 1)),
                      MappedRegion::Advice::normal);
    EXPECT_EQ(more.pageCount(), 4);
    more.touchAllPages();
    EXPECT_EQ(more.fileCachedPages(), 4);
    EXPECT_DOUBLE_EQ(more.fileCachedFraction(), 1.0);
    EXPECT_NO_THROW(more.advise(MappedRegion::Advice::willNeed));
    EXPECT_EQ(openDescriptors(), before);  // the mapping holds no descriptor
}

TEST(V4ArtifactTest, AnswersInCategoryKeys) {
    TempDir dir;
    auto in = smallInput();
    in.categories.push_back({40, ""});  // a slot without a name
    auto path = dir.write("blocklist-v4.bin", V4Writer::write(in).bytes);
    V4Artifact artifact(path);

    EXPECT_EQ(artifact.categoryKeys(), (std::vector<std::string>{"ads", "trackers", "malware"}));
    EXPECT_EQ(artifact.registryID("trackers"), 20);
    EXPECT_EQ(artifact.registryID("gambling"), std::nullopt);
    EXPECT_EQ(artifact.reader().categoryName(*artifact.registryID("malware")), "malware");

    auto none = artifact.verdict(std::vector<std::string>{});
    auto unknown = artifact.verdict(std::vector<std::string>{"gambling"});
    auto ads = artifact.verdict(std::vector<std::string>{"ads"});
    EXPECT_EQ(ads, artifact.verdict(std::vector<std::string>{"ads", "ads", "gambling"}));
    for (const char* d : {"ads.example.com", "x.doubleclick.net", "evil.test", "both.example.org"}) {
        EXPECT_FALSE(artifact.isBlocked(d, none)) << d;
        EXPECT_FALSE(artifact.isBlocked(d, unknown)) << d;
    }
    EXPECT_TRUE(artifact.isBlocked("ads.example.com", ads));
    EXPECT_TRUE(artifact.isBlocked("x.y.doubleclick.net", ads));
    EXPECT_FALSE(artifact.isBlocked("evil.test", ads));
    EXPECT_FALSE(artifact.isBlocked("unlisted.org", ads));

    const std::set<std::string> enabled = {"ads", "malware"};
    EXPECT_EQ(artifact.matchedKeys("both.example.org", enabled), (std::set<std::string>{"ads"}));
    EXPECT_TRUE(artifact.matchedKeys("track.example.net", enabled).empty());
    EXPECT_TRUE(artifact.matchedKeys("unlisted.org", enabled).empty());
    EXPECT_TRUE(artifact.matchedKeys(static_cast<uint16_t>(artifact.reader().groupTable().count()), enabled).empty());

    EXPECT_EQ(artifact.match("ads.example.com")->ruleLabelCount, 3);
    EXPECT_EQ(artifact.match("a.b.doubleclick.net")->ruleLabelCount, 2);
    EXPECT_FALSE(artifact.match("unlisted.org").has_value());
}

TEST(V4ArtifactTest, InvalidFilesThrowAndLeaveNothingMapped) {
    TempDir dir;
    auto bytes = V4Writer::write(smallInput()).bytes;
    bytes[4] = 3;
    const int before = openDescriptors();
    try {
        V4Artifact artifact(dir.write("legacy.bin", bytes));
        FAIL();
    } catch (const V4FormatError& e) {
        EXPECT_EQ(e, V4FormatError::unsupportedVersion(3));
    }
    EXPECT_THROW(V4Artifact(dir.file("absent.bin")), MappedRegion::RegionError);
    EXPECT_EQ(openDescriptors(), before);
}
