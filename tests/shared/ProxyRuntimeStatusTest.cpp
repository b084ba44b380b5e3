/*
 * Checks the proxy's status record from JSON text to the file on disk. Decoding fills absent or
 * null fields with defaults and rejects wrong types; reading a directory's file turns any such
 * failure into the defaults; publishing merges new blocklist details into the record already
 * there. The current time is passed in throughout, which makes the timestamps exact.
 */
#include "shared/ProxyRuntimeStatus.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>
#include "shared/DecodingError.h"
#include <nlohmann/json.hpp>

#include "support/TempDir.h"

namespace {

using ferrow::shared::DecodingError;
using ferrow::shared::ProxyRuntimeStatus;
using namespace std::chrono;

const ProxyRuntimeStatus::Date now = sys_days(2025y / 1 / 31) + 8h + 30s + 250ms;

TEST(ProxyRuntimeStatusTest, EmptyObjectDecodesToDefaults) {
    const auto status = ProxyRuntimeStatus::decode("{}", now);
    EXPECT_FALSE(status.isPaused);
    EXPECT_FALSE(status.pauseReason);
    // An absent timestamp takes the time passed in, fraction included, since it never went through
    // the text form.
    EXPECT_EQ(status.timestamp, now);
    EXPECT_EQ(status.queryCount, 0);
    EXPECT_EQ(status.successCount, 0);
    EXPECT_EQ(status.failureCount, 0);
    EXPECT_EQ(status.blocklistFormatLoaded, 3);
    EXPECT_FALSE(status.blocklistBuildInfo);
    EXPECT_EQ(status, ProxyRuntimeStatus::defaults(now));
}

TEST(ProxyRuntimeStatusTest, MissingAndNullKeysTakeDefaults) {
    auto status = ProxyRuntimeStatus::decode(R"({"blocklistFormatLoaded":4})", now);
    auto expected = ProxyRuntimeStatus::defaults(now);
    expected.blocklistFormatLoaded = 4;
    EXPECT_EQ(status, expected);

    // Null counts as absent, and an unknown key is ignored whatever its value.
    status = ProxyRuntimeStatus::decode(
        R"({"isPaused":null,"pauseReason":null,"timestamp":null,"queryCount":null,"blocklistFormatLoaded":null,"unknown":[1]})",
        now);
    EXPECT_EQ(status, ProxyRuntimeStatus::defaults(now));
}

TEST(ProxyRuntimeStatusTest, WrongTypesDoNotDecode) {
    // Nothing is converted to fit: 1 is no boolean, "5" no number, and 4.5 is not cut to 4. The
    // error's path names the offending key.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"timestamp":"yesterday"})", "timestamp"},
        {R"({"timestamp":760000000})", "timestamp"},
        {R"({"isPaused":1})", "isPaused"},
        {R"({"queryCount":"5"})", "queryCount"},
        {R"({"blocklistFormatLoaded":4.5})", "blocklistFormatLoaded"},
        {R"({"pauseReason":false})", "pauseReason"},
        {R"([])", ""},
    };
    for (const auto& [json, path] : cases) {
        try {
            ProxyRuntimeStatus::decode(json, now);
            ADD_FAILURE() << "decoded " << json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.path(), path) << json;
        }
    }
}

TEST(ProxyRuntimeStatusTest, EncodingLeavesOutMissingOptionalsAndRoundTrips) {
    auto status = ProxyRuntimeStatus::defaults(now);
    status.queryCount = 12;
    status.blocklistFormatLoaded = 4;
    const auto json = nlohmann::json::parse(status.encode());
    // Six fields are written at all times; pauseReason and blocklistBuildInfo join them only when
    // set, which makes the eight at the end of this test.
    EXPECT_EQ(json.size(), 6u);
    EXPECT_EQ(json["timestamp"], "2025-01-31T08:00:30Z");
    EXPECT_FALSE(json.contains("pauseReason"));
    EXPECT_FALSE(json.contains("blocklistBuildInfo"));

    // Decoded with a time one hour later, so a timestamp that was lost and replaced by the default
    // could not pass for the stored one.
    auto back = ProxyRuntimeStatus::decode(status.encode(), now + 1h);
    auto expected = status;
    expected.timestamp = floor<seconds>(now);
    EXPECT_EQ(back, expected);

    status.isPaused = true;
    status.pauseReason = "trusted network";
    status.blocklistBuildInfo = "build 42";
    // A negative count makes the round trip unchanged: the codec does no range check.
    status.failureCount = -1;
    back = ProxyRuntimeStatus::decode(status.encode(), now + 1h);
    expected = status;
    expected.timestamp = floor<seconds>(now);
    EXPECT_EQ(back, expected);
    EXPECT_EQ(nlohmann::json::parse(status.encode()).size(), 8u);
}

TEST(ProxyRuntimeStatusTest, EncodedFileIsPrettyPrintedWithSortedKeys) {
    const std::string text = ProxyRuntimeStatus::defaults(now).encode();
    EXPECT_NE(text.find("\n  \"blocklistFormatLoaded\""), std::string::npos);
    EXPECT_LT(text.find("blocklistFormatLoaded"), text.find("failureCount"));
    EXPECT_LT(text.find("failureCount"), text.find("isPaused"));
    EXPECT_LT(text.find("successCount"), text.find("timestamp"));
}

TEST(ProxyRuntimeStatusTest, ReadFallsBackToDefaults) {
    ferrow::testsupport::TempDir dir;
    // The directory is still empty: a missing file gives the defaults, not an error.
    EXPECT_EQ(ProxyRuntimeStatus::read(dir.path(), now), ProxyRuntimeStatus::defaults(now));
    // One bad field discards the whole record: the valid format 4 beside it must not survive. The
    // temporary stream closes at the end of the statement, so the text is on file before the read.
    std::ofstream(dir.file("proxy-status.json")) << R"({"timestamp":"not a date","blocklistFormatLoaded":4})";
    EXPECT_EQ(ProxyRuntimeStatus::read(dir.path(), now), ProxyRuntimeStatus::defaults(now));
    // A valid record padded past the bound is damage, not read.
    ProxyRuntimeStatus loaded = ProxyRuntimeStatus::defaults(now);
    loaded.blocklistFormatLoaded = 4;
    // Trailing spaces are valid JSON whitespace, so size alone can reject this file, being
    // maxFileBytes plus the record's length. Format 4 would give it away if it were read.
    std::ofstream(dir.file("proxy-status.json"))
        << loaded.encode() << std::string(ProxyRuntimeStatus::maxFileBytes, ' ');
    EXPECT_EQ(ProxyRuntimeStatus::read(dir.path(), now), ProxyRuntimeStatus::defaults(now));
}

TEST(ProxyRuntimeStatusTest, PublishKeepsOtherFieldsAndWritesMode0644) {
    ferrow::testsupport::TempDir dir;
    const auto supportDir = dir.path() / "support";  // created by the publication

    ASSERT_TRUE(ProxyRuntimeStatus::publish(supportDir, 4, "build 7", now));
    auto status = ProxyRuntimeStatus::read(supportDir, now + 1h);
    EXPECT_EQ(status.blocklistFormatLoaded, 4);
    EXPECT_EQ(status.blocklistBuildInfo, "build 7");
    EXPECT_EQ(status.timestamp, floor<seconds>(now));
    struct stat info{};
    ASSERT_EQ(::stat((supportDir / "proxy-status.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    // Opening the stream truncates the file, so this record fully replaces the published one,
    // "build 7" included. It stands for a status with fields that publish() is not given.
    std::ofstream(supportDir / "proxy-status.json")
        << R"({"isPaused":true,"pauseReason":"manual","queryCount":9,"timestamp":"2024-01-01T00:00:00Z"})";
    ::chmod((supportDir / "proxy-status.json").c_str(), 0600);
    // Format, build details and timestamp come from this call; the pause state, its reason and the
    // query count must be carried over from the file.
    ASSERT_TRUE(ProxyRuntimeStatus::publish(supportDir, 3, std::nullopt, now + 1h));
    status = ProxyRuntimeStatus::read(supportDir, now);
    EXPECT_TRUE(status.isPaused);
    EXPECT_EQ(status.pauseReason, "manual");
    EXPECT_EQ(status.queryCount, 9);
    EXPECT_EQ(status.blocklistFormatLoaded, 3);
    EXPECT_FALSE(status.blocklistBuildInfo);
    EXPECT_EQ(status.timestamp, floor<seconds>(now + 1h));
    ASSERT_EQ(::stat((supportDir / "proxy-status.json").c_str(), &info), 0);
    // The file was set to 0600 before the second publication, so 0644 has to be applied each time
    // and not just on creation.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    for (const auto& entry : std::filesystem::directory_iterator(supportDir)) {
        EXPECT_EQ(entry.path().filename(), "proxy-status.json");  // no temporary file left
    }
}

TEST(ProxyRuntimeStatusTest, PublishReportsAWriteFailure) {
    ferrow::testsupport::TempDir dir;
    std::ofstream(dir.file("file")) << "x";
    // The path given as the directory is a regular file, so no status file can be made below it.
    // The failure comes back as false, not as an exception.
    EXPECT_FALSE(ProxyRuntimeStatus::publish(dir.path() / "file", 4, std::nullopt, now));
}

}  // namespace
