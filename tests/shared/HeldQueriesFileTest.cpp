// The file of query batches a stop could not write: what it keeps within its
// bounds, and a full disk under its write.

#include "shared/HeldQueriesFile.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/FileContents.h"
#include "support/TempDir.h"

namespace {

using ferrow::shared::HeldQueriesFile;
using ferrow::test::TempDir;
using State = HeldQueriesFile::Contents::State;

std::vector<HeldQueriesFile::Part> partsOf(size_t count, size_t padBytes) {
    std::vector<HeldQueriesFile::Part> parts;
    for (size_t i = 0; i < count; ++i) {
        parts.push_back(
            {"part-" + std::to_string(i), {{"hours", nlohmann::json::array()}, {"pad", std::string(padBytes, 'x')}}});
    }
    return parts;
}

std::vector<std::string> idsIn(const HeldQueriesFile& file) {
    const auto contents = file.read();
    EXPECT_EQ(contents.state, State::ok) << contents.error;
    std::vector<std::string> ids;
    for (const auto& part : contents.parts) ids.push_back(part.id);
    return ids;
}

// Past maxParts, or past the size its reader takes, the oldest parts go and
// the newest stay readable: a file the next start would refuse as too large
// would lose every part in it.
TEST(HeldQueriesFileTest, TheNewestPartsStayWithinTheCountAndTheSizeTheReaderTakes) {
    TempDir dir;
    const HeldQueriesFile file(dir.path());
    size_t dropped = 99;
    ASSERT_EQ(file.write(partsOf(HeldQueriesFile::maxParts + 2, 10), &dropped), "");
    EXPECT_EQ(dropped, 2u);
    auto ids = idsIn(file);
    ASSERT_EQ(ids.size(), HeldQueriesFile::maxParts);
    EXPECT_EQ(ids.front(), "part-2");
    EXPECT_EQ(ids.back(), "part-" + std::to_string(HeldQueriesFile::maxParts + 1));

    // With a limit of 4 KiB, three parts of a little over a third of it: the
    // two newest fit, and the reader takes the file.
    const HeldQueriesFile small(dir.path(), 4096);
    ASSERT_EQ(small.write(partsOf(3, 4096 / 3 - 20), &dropped), "");
    EXPECT_EQ(dropped, 1u);
    EXPECT_LE(std::filesystem::file_size(small.path()), 4096u);
    EXPECT_EQ(idsIn(small), (std::vector<std::string>{"part-1", "part-2"}));

    // A newest part larger than the limit is not written: the file stays as it was.
    const std::string before = ferrow::test::readText(small.path());
    EXPECT_NE(small.write(partsOf(1, 4096), &dropped), "");
    EXPECT_EQ(ferrow::test::readText(small.path()), before);
    EXPECT_FALSE(std::filesystem::exists(small.path().string() + ".tmp"));
}

// A support folder with no byte left: the write says why, the file already
// there stays whole and no temporary is left behind.
TEST(HeldQueriesFileTest, AFullDiskLeavesTheFileThereWholeAndNoTemporary) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempDir dir;
    const auto support = dir.path() / "support";
    std::filesystem::create_directory(support);
    if (::mount("tmpfs", support.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    struct Unmount {
        std::filesystem::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{support};

    const HeldQueriesFile file(support);
    ASSERT_EQ(file.write(partsOf(1, 100)), "");
    {
        std::ofstream filler(support / "filler", std::ios::binary);
        const std::string chunk(4096, 'f');
        while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
        }
    }
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(support.c_str(), &volume), 0);
    ASSERT_EQ(volume.f_bavail, 0u);

    const std::string failure = file.write(partsOf(2, 64 * 1024));
    EXPECT_NE(failure.find(std::strerror(ENOSPC)), std::string::npos) << failure;
    EXPECT_EQ(idsIn(file), (std::vector<std::string>{"part-0"}));
    EXPECT_FALSE(std::filesystem::exists(file.path().string() + ".tmp"));
}

}  // namespace
