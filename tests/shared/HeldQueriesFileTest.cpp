// The file of query batches a stop could not write: what it keeps, read back
// a line at a time; what it refuses as damage; a file of the earlier format;
// and a full disk under its write.

#include "shared/HeldQueriesFile.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/FileContents.h"
#include "support/TempDir.h"

namespace {

using ferrow::shared::BlockedDomain;
using ferrow::shared::Date;
using ferrow::shared::HeldQueriesFile;
using ferrow::shared::HeldQueryBatches;
using ferrow::shared::QueryBatch;
using ferrow::shared::QueryStatus;
using ferrow::test::TempDir;
using State = HeldQueriesFile::State;
using namespace std::chrono;

Date at(int64_t unixSeconds) { return ferrow::shared::dateFromUnixSeconds(unixSeconds); }

// Batches of two hours: `names` distinct blocked names and `rows` query-log rows in the first.
HeldQueryBatches batchesOf(size_t names, size_t rows) {
    HeldQueryBatches batches;
    QueryBatch first;
    first.total = first.blocked = static_cast<int64_t>(names);
    for (size_t i = 0; i < names; ++i) {
        if (i % 2 == 0) {
            first.blockedDomains["n" + std::to_string(i) + ".example"] = {1, {"ads"}};
        } else {
            first.blockedCounts.emplace_back("n" + std::to_string(i) + ".example", 1);
        }
    }
    first.categories = {{"ads", static_cast<int64_t>(names)}};
    first.categoriesAt = at(36000);
    for (size_t i = 0; i < rows; ++i) first.entries.push_back({"r" + std::to_string(i) + ".example", QueryStatus::cacheHit, std::nullopt});
    batches.add(std::move(first), at(36000));
    QueryBatch second;
    second.total = 3, second.allowed = 2, second.failed = 1;
    second.entries = {{"x.example", QueryStatus::failed, std::nullopt}, {"y.example", QueryStatus::blocked, "ads"}};
    batches.add(std::move(second), at(40000));
    return batches;
}

std::string write(const HeldQueriesFile& file, const std::vector<std::pair<std::vector<std::string>, HeldQueryBatches>>& parts) {
    HeldQueriesFile::Writer writer(file);
    for (const auto& [ids, batches] : parts) {
        writer.beginPart(ids, batches.queries);
        for (const auto& line : HeldQueriesFile::encode(batches)) writer.rawLine(line);
        writer.endPart();
    }
    return writer.commit();
}

// What a part's lines add up to, read back.
HeldQueryBatches readBack(HeldQueriesFile::Reader& reader, const HeldQueriesFile::Part& part, size_t* lines = nullptr) {
    HeldQueryBatches batches;
    HeldQueriesFile::Reader::Cursor cursor;
    EXPECT_TRUE(reader.forEachLine(part, cursor, [&](const HeldQueriesFile::Line& line, std::string_view raw) {
        EXPECT_LE(raw.size(), HeldQueriesFile::maxLineBytes);
        EXPECT_LE(line.items, HeldQueriesFile::linePortion);
        batches.add(line.batch, line.at);
        return true;
    })) << reader.error();
    if (lines) *lines = cursor.line;
    return batches;
}

void expectSame(const HeldQueryBatches& a, const HeldQueryBatches& b) {
    EXPECT_EQ(a.queries, b.queries);
    ASSERT_EQ(a.hours.size(), b.hours.size());
    for (auto x = a.hours.begin(), y = b.hours.begin(); x != a.hours.end(); ++x, ++y) {
        EXPECT_EQ(x->first, y->first);
        EXPECT_EQ(x->second.total, y->second.total);
        EXPECT_EQ(x->second.blocked, y->second.blocked);
        EXPECT_EQ(x->second.allowed, y->second.allowed);
        EXPECT_EQ(x->second.failed, y->second.failed);
        EXPECT_EQ(x->second.blockedDomains.size(), y->second.blockedDomains.size());
        EXPECT_EQ(x->second.blockedCounts, y->second.blockedCounts);
        EXPECT_EQ(x->second.categories, y->second.categories);
    }
    EXPECT_EQ(a.entryCount, b.entryCount);
}

// Parts written a line at a time are read back as they were, in lines of at
// most linePortion names or rows, and a part can be read on from where a
// cursor stopped.
TEST(HeldQueriesFileTest, PartsAreReadBackALineAtATime) {
    TempDir dir;
    const HeldQueriesFile file(dir.path());
    const auto big = batchesOf(1000, 3000);
    const auto small = batchesOf(2, 1);
    ASSERT_EQ(write(file, {{{"a", "b"}, big}, {{"c"}, small}}), "");
    struct stat info {};
    ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(file.temporaryPath()));

    HeldQueriesFile::Reader reader(file.path());
    ASSERT_EQ(reader.state(), State::ok) << reader.error();
    ASSERT_EQ(reader.parts().size(), 2u);
    EXPECT_EQ(reader.parts()[0].ids, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(reader.parts()[0].queries, big.queries);
    // Two hour lines, 1000 names in 4 lines of names, 3000 + 2 rows in 12 + 1 lines of rows.
    EXPECT_EQ(reader.parts()[0].lines, 2u + 4u + 12u + 1u);
    expectSame(readBack(reader, reader.parts()[0]), big);
    expectSame(readBack(reader, reader.parts()[1]), small);

    // Three lines at a time, from where the last call stopped.
    HeldQueryBatches inSlices;
    HeldQueriesFile::Reader::Cursor cursor;
    size_t calls = 0;
    while (cursor.line < reader.parts()[0].lines) {
        size_t taken = 0;
        ASSERT_TRUE(reader.forEachLine(reader.parts()[0], cursor, [&](const HeldQueriesFile::Line& line, auto) {
            inSlices.add(line.batch, line.at);
            return ++taken < 3;
        }));
        ++calls;
    }
    EXPECT_EQ(calls, 7u);
    expectSame(inSlices, big);
    // From a line number alone (a restart that knows how far stats.db got).
    HeldQueriesFile::Reader::Cursor resumed{reader.parts()[0].lines - 1, 0};
    size_t rest = 0;
    ASSERT_TRUE(reader.forEachLine(reader.parts()[0], resumed, [&](const HeldQueriesFile::Line&, auto) {
        ++rest;
        return true;
    }));
    EXPECT_EQ(rest, 1u);
}

// Anything else than a whole file of this format is damage: said, with the
// file's parts not read.
TEST(HeldQueriesFileTest, AFileThatIsNotWholeOrNotOfThisFormatIsDamaged) {
    const std::string good = "{\"format\":2}\n{\"part\":{\"ids\":[\"a\"],\"queries\":3}}\n"
                             "{\"hour\":{\"at\":36000,\"total\":3,\"blocked\":1,\"allowed\":1,\"failed\":1,"
                             "\"categories\":{\"ads\":1}}}\n"
                             "{\"rows\":{\"at\":36000,\"rows\":[[\"a.example\",0,\"ads\"]]}}\n"
                             "{\"partEnd\":{\"lines\":2}}\n{\"fileEnd\":{\"parts\":1}}\n";
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const struct {
        const char* name;
        std::string contents;
    } cases[] = {
        {"cut before its end", good.substr(0, good.find("{\"fileEnd\""))},
        {"cut within a line", good.substr(0, good.size() - 5)},
        {"lines after its end", good + "{\"fileEnd\":{\"parts\":1}}\n"},
        {"a part's line missing", replaced("{\"partEnd\":{\"lines\":2}}", "{\"partEnd\":{\"lines\":3}}")},
        {"a part missing", replaced("{\"fileEnd\":{\"parts\":1}}", "{\"fileEnd\":{\"parts\":2}}")},
        {"counts that do not add up", replaced("\"total\":3", "\"total\":4")},
        {"a negative count", replaced("\"blocked\":1", "\"blocked\":-1")},
        {"an unknown query status", replaced("\"a.example\",0", "\"a.example\",7")},
        {"an empty name", replaced("\"a.example\"", "\"\"")},
        {"a line of another kind", replaced("{\"rows\"", "{\"sums\"")},
        {"another format", replaced("{\"format\":2}", "{\"format\":3}")},
        {"not JSON", replaced("{\"partEnd\"", "partEnd")},
        {"a part without ids", replaced("\"ids\":[\"a\"]", "\"ids\":[]")},
        {"a line longer than a line may be",
         replaced("[\"a.example\",0,\"ads\"]", "[\"" + std::string(HeldQueriesFile::maxLineBytes, 'a') + "\",0,null]")},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const HeldQueriesFile file(dir.path());
        {
            std::ofstream(file.path()) << c.contents;
        }
        HeldQueriesFile::Reader reader(file.path());
        EXPECT_EQ(reader.state(), State::damaged);
        EXPECT_FALSE(reader.error().empty());
        EXPECT_TRUE(reader.parts().empty());
    }
    TempDir dir;
    const HeldQueriesFile file(dir.path());
    std::ofstream(file.path()) << good;
    EXPECT_EQ(HeldQueriesFile::Reader(file.path()).state(), State::ok);
    // A link at the name is not followed.
    std::filesystem::rename(file.path(), dir.path() / "elsewhere");
    std::filesystem::create_symlink(dir.path() / "elsewhere", file.path());
    HeldQueriesFile::Reader linked(file.path());
    EXPECT_EQ(linked.state(), State::damaged);
    EXPECT_NE(linked.error().find("symbolic link"), std::string::npos) << linked.error();
    // Past the size limit, nothing of it is read.
    std::filesystem::remove(file.path());
    {
        std::ofstream large(file.path());
        large << good;
        large.seekp(static_cast<std::streamoff>(HeldQueriesFile::sizeLimit) + 1);
        large << "\n";
    }
    HeldQueriesFile::Reader large(file.path());
    EXPECT_EQ(large.state(), State::damaged);
    EXPECT_NE(large.error().find("larger than"), std::string::npos) << large.error();
    EXPECT_EQ(HeldQueriesFile::Reader(dir.path() / "missing").state(), State::missing);
}

// A file of format 1, as earlier versions left it (one document, a part per
// stop with one id each), is read as parts of one id each.
// Parts added in place of the file's end line read back as its parts, marked
// as added (a reader of whole files passes the mark over). A kill within an
// addition, at any byte of it, leaves the parts before it: the addition is
// left out and said (tornBytes), the file is not damage. An addition to a
// file that is not as it was left is refused.
TEST(HeldQueriesFileTest, AdditionsInPlaceReadBackAndOneCutShortLeavesTheEarlierOnes) {
    TempDir dir;
    const HeldQueriesFile file(dir.path());
    HeldQueriesFile::Writer writer(file);
    writer.beginPart({"whole"}, 3);
    const std::string rowLine = R"({"rows":{"at":36000,"rows":[["a.example",0,"ads"]]}})";
    writer.rawLine(rowLine);
    writer.endPart();
    ASSERT_EQ(writer.commit(), "");
    auto identity = writer.identity();
    uint64_t end = writer.endOffset();
    size_t parts = writer.parts();
    ASSERT_EQ(file.append(identity, end, parts, {"added-1"}, 2, {rowLine, rowLine}), "");
    const auto before = ferrow::test::readText(file.path());
    const uint64_t endBefore = end;
    ASSERT_EQ(file.append(identity, end, parts, {"added-2"}, 1, {rowLine}), "");
    const auto after = ferrow::test::readText(file.path());
    {
        HeldQueriesFile::Reader reader(file.path());
        ASSERT_EQ(reader.state(), State::ok) << reader.error();
        ASSERT_EQ(reader.parts().size(), 3u);
        EXPECT_FALSE(reader.parts()[0].added);
        EXPECT_TRUE(reader.parts()[1].added);
        EXPECT_EQ(reader.parts()[1].ids, std::vector<std::string>{"added-1"});
        EXPECT_EQ(reader.parts()[1].lines, 2u);
        EXPECT_EQ(reader.parts()[2].queries, 1);
        EXPECT_EQ(reader.tornBytes(), 0u);
    }
    // The second addition cut after each of its bytes (the rest of the end
    // line it replaced still there while it had not reached past it).
    const size_t added = after.size() - endBefore;
    for (size_t cut = 1; cut < added; ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(added) + " bytes");
        std::string torn = after.substr(0, endBefore + cut);
        if (endBefore + cut < before.size()) torn += before.substr(endBefore + cut);
        {
            std::ofstream(file.path(), std::ios::trunc) << torn;
        }
        HeldQueriesFile::Reader reader(file.path());
        ASSERT_EQ(reader.state(), State::ok) << reader.error();
        // Its part whole, only its end line cut: the part is read. Its
        // first bytes the same as the end line's: the file as it was.
        const size_t partBytes = after.find(R"({"fileEnd")", endBefore) - endBefore;
        if (torn == before) {
            EXPECT_EQ(reader.parts().size(), 2u);
            EXPECT_EQ(reader.tornBytes(), 0u);
            continue;
        }
        const bool partWhole = cut >= partBytes;
        EXPECT_EQ(reader.parts().size(), partWhole ? 3u : 2u);
        EXPECT_EQ(reader.tornBytes(), torn.size() - endBefore - (partWhole ? partBytes : 0));
        EXPECT_FALSE(reader.error().empty());
        // Said as it is: the part lost (with what it held, once its header
        // is whole), or only the end line after it.
        EXPECT_EQ(reader.tornPartLost(), !partWhole);
        const bool headerWhole = !partWhole && endBefore + cut > after.find('\n', endBefore);
        EXPECT_EQ(reader.tornQueries(), headerWhole ? std::optional<int64_t>(1) : std::nullopt);
        EXPECT_EQ(reader.tornIds(), headerWhole ? std::vector<std::string>{"added-2"} : std::vector<std::string>{});
        HeldQueriesFile::Reader temporary(file.path(), false);
        EXPECT_EQ(temporary.state(), State::damaged) << "a temporary is written whole, never added to";
    }
    // Not the file as it was left: refused, nothing written.
    {
        std::ofstream(file.path(), std::ios::trunc) << after;
    }
    uint64_t staleEnd = endBefore;
    size_t staleParts = 2;
    EXPECT_NE(file.append(identity, staleEnd, staleParts, {"x"}, 1, {rowLine}), "");
    EXPECT_EQ(ferrow::test::readText(file.path()), after);
    EXPECT_EQ(staleEnd, endBefore);
}

TEST(HeldQueriesFileTest, AFileOfTheEarlierFormatIsReadAsItsParts) {
    TempDir dir;
    const HeldQueriesFile file(dir.path());
    std::ofstream(file.path())
        << R"({"format":1,"parts":[{"id":"old-1","body":{"hours":[{"at":36000,"total":5,"blocked":3,"allowed":1,)"
        << R"("failed":1,"blockedDomains":[["a.example",2,["ads","tracking"]]],"blockedCounts":[["d.example",1]],)"
        << R"("categories":{"ads":2,"tracking":2}}],"entries":[{"at":36100,"rows":[["a.example",0,"ads"],)"
        << R"(["b.example",1,null]]}]}},{"id":"old-2","body":{"hours":[],"entries":[]}}]})";
    HeldQueriesFile::Reader reader(file.path());
    ASSERT_EQ(reader.state(), State::ok) << reader.error();
    EXPECT_TRUE(reader.legacy());
    ASSERT_EQ(reader.parts().size(), 2u);
    EXPECT_EQ(reader.parts()[0].ids, std::vector<std::string>{"old-1"});
    EXPECT_EQ(reader.parts()[1].ids, std::vector<std::string>{"old-2"});
    const auto batches = readBack(reader, reader.parts()[0]);
    EXPECT_EQ(batches.queries, 5);
    ASSERT_EQ(batches.hours.size(), 1u);
    EXPECT_EQ(batches.hours.begin()->second.blockedDomains.at("a.example").count, 2);
    EXPECT_EQ(batches.hours.begin()->second.blockedCounts.at("d.example"), 1);
    EXPECT_EQ(batches.entryCount, 2u);
    EXPECT_EQ(readBack(reader, reader.parts()[1]).queries, 0);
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
    ASSERT_EQ(write(file, {{{"part-0"}, batchesOf(2, 2)}}), "");
    {
        std::ofstream filler(support / "filler", std::ios::binary);
        const std::string chunk(4096, 'f');
        while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
        }
    }
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(support.c_str(), &volume), 0);
    ASSERT_EQ(volume.f_bavail, 0u);

    const std::string failure = write(file, {{{"part-1"}, batchesOf(2000, 4000)}});
    EXPECT_NE(failure.find(std::strerror(ENOSPC)), std::string::npos) << failure;
    {
        HeldQueriesFile::Reader reader(file.path());
        ASSERT_EQ(reader.state(), State::ok) << reader.error();
        ASSERT_EQ(reader.parts().size(), 1u);
        EXPECT_EQ(reader.parts()[0].ids, std::vector<std::string>{"part-0"});
        EXPECT_FALSE(std::filesystem::exists(file.temporaryPath()));
    }

    // An addition: written as far as the last page the file has, then cut
    // back to the file as it was.
    const std::string before = ferrow::test::readText(file.path());
    struct stat info {};
    ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
    const HeldQueriesFile::Identity identity{info.st_dev, info.st_ino};
    uint64_t end = before.size() - HeldQueriesFile::fileEnd(1).size() - 1;
    size_t parts = 1;
    bool inFile = true;
    const std::string addFailure = file.append(identity, end, parts, {"part-2"}, 4000,
                                               HeldQueriesFile::encode(batchesOf(2000, 4000)), {}, &inFile);
    EXPECT_NE(addFailure.find(std::strerror(ENOSPC)), std::string::npos) << addFailure;
    EXPECT_FALSE(inFile);
    EXPECT_EQ(parts, 1u);
    EXPECT_EQ(ferrow::test::readText(file.path()), before) << "not cut back to its last whole part";
    HeldQueriesFile::Reader reader(file.path());
    ASSERT_EQ(reader.state(), State::ok) << reader.error();
    EXPECT_EQ(reader.parts().size(), 1u);
    EXPECT_EQ(reader.tornBytes(), 0u);
}

// A part says what the query log owes for it (negative for rows and names
// of counts before it), written whole or added, and reads back so; a header
// without it (every earlier file) owes nothing.
TEST(HeldQueriesFileTest, WhatAPartOwesReadsBackAndAPartWithoutItOwesNothing) {
    TempDir dir;
    const HeldQueriesFile file(dir.path());
    HeldQueriesFile::Writer writer(file);
    const std::string rowLine = R"({"rows":{"at":36000,"rows":[["a.example",0,"ads"]]}})";
    writer.beginPart({"owing"}, 3, {2, 1});
    writer.rawLine(rowLine);
    writer.endPart();
    writer.beginPart({"plain"}, 1);
    writer.rawLine(rowLine);
    writer.endPart();
    ASSERT_EQ(writer.commit(), "");
    auto identity = writer.identity();
    uint64_t end = writer.endOffset();
    size_t parts = writer.parts();
    ASSERT_EQ(file.append(identity, end, parts, {"bringing"}, 0, {rowLine, rowLine}, {-2, -1}), "");
    HeldQueriesFile::Reader reader(file.path());
    ASSERT_EQ(reader.state(), State::ok) << reader.error();
    ASSERT_EQ(reader.parts().size(), 3u);
    EXPECT_EQ(reader.parts()[0].owed.rows, 2);
    EXPECT_EQ(reader.parts()[0].owed.names, 1);
    EXPECT_TRUE(reader.parts()[1].owed.none());
    EXPECT_EQ(reader.parts()[2].owed.rows, -2);
    EXPECT_EQ(reader.parts()[2].owed.names, -1);
    EXPECT_TRUE(reader.parts()[2].added);
    EXPECT_EQ(HeldQueriesFile::partHeader({"plain"}, 1), R"({"part":{"ids":["plain"],"queries":1}})");
    std::ofstream(file.path(), std::ios::trunc) << "{\"format\":2}\n{\"part\":{\"ids\":[\"a\"],\"owed\":{\"names\":0,"
                                                  "\"rows\":\"x\"},\"queries\":1}}\n{\"partEnd\":{\"lines\":0}}\n"
                                                  "{\"fileEnd\":{\"parts\":1}}\n";
    EXPECT_EQ(HeldQueriesFile::Reader(file.path()).state(), State::damaged);
}

// An addition written in full whose sync fails is in the file: the caller is
// told both (the part is there, and not known to be on the disk).
TEST(HeldQueriesFileTest, AnAdditionWrittenInFullIsInTheFileWhenItsSyncFails) {
    TempDir dir;
    const HeldQueriesFile file(dir.path());
    ASSERT_EQ(write(file, {{{"part-0"}, batchesOf(2, 2)}}), "");
    const std::string before = ferrow::test::readText(file.path());
    struct stat info {};
    ASSERT_EQ(::stat(file.path().c_str(), &info), 0);
    uint64_t end = before.size() - HeldQueriesFile::fileEnd(1).size() - 1;
    size_t parts = 1;
    bool inFile = false;
    HeldQueriesFile::setAppendSync([](int) {
        errno = EIO;
        return -1;
    });
    const std::string failure = file.append({info.st_dev, info.st_ino}, end, parts, {"part-1"}, 3,
                                            HeldQueriesFile::encode(batchesOf(2, 1)), {}, &inFile);
    HeldQueriesFile::setAppendSync(nullptr);
    EXPECT_EQ(failure, std::string("it could not be synced: ") + std::strerror(EIO));
    EXPECT_TRUE(inFile);
    EXPECT_EQ(parts, 2u);
    EXPECT_EQ(end + HeldQueriesFile::fileEnd(2).size() + 1, std::filesystem::file_size(file.path()));
    HeldQueriesFile::Reader reader(file.path());
    ASSERT_EQ(reader.state(), State::ok) << reader.error();
    ASSERT_EQ(reader.parts().size(), 2u);
    EXPECT_EQ(reader.parts()[1].ids, std::vector<std::string>{"part-1"});
    EXPECT_EQ(reader.parts()[1].queries, 3);
}

}  // namespace
