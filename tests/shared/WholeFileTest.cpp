// Bounded reads of documents that other processes write: a file over the
// limit, or one that is no regular file, is refused before it is read.

#include "shared/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/FileContents.h"
#include "support/TempDir.h"

using ferrow::shared::WholeFile;
namespace fs = std::filesystem;

TEST(WholeFileTest, ContentsOfReadsNoMoreThanItsLimit) {
    ferrow::test::TempDir dir;
    constexpr size_t limit = 4096;
    ferrow::test::writeText(dir / "at-limit", std::string(limit, 'a'));
    ferrow::test::writeText(dir / "one-over", std::string(limit + 1, 'b'));
    ferrow::test::writeText(dir / "empty", "");
    // 100 MB that read whole would cost as much: refused by its size.
    {
        const int fd = ::open((dir / "huge").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 100 * 1000 * 1000), 0);
        ::close(fd);
    }
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "at-limit", dir / "link");

    struct Case {
        const char* name;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"at-limit", std::string(limit, 'a')},
        {"link", std::string(limit, 'a')},
        {"empty", std::string()},
        {"one-over", std::nullopt},
        {"huge", std::nullopt},
        {"fifo", std::nullopt},  // no writer: a read would wait forever
        {"folder", std::nullopt},
        {"missing", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WholeFile::contentsOf(dir / c.name, limit), c.expected);
    }
}
