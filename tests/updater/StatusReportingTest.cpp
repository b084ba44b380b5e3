/*
 * Checks the status record an updater run leaves in updater-status.json, and the reporter that
 * keeps it current. One group of tests takes the record alone: its exact JSON text, what decoding
 * rejects, and how a load falls back on an unusable file. The other drives a reporter through
 * phases, progress and failures, and reads the file back to see what reached the disk. Reporters
 * built in one test share that file, which is how a failure count passes from one run to the next.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "shared/BlocklistUpdaterStatus.h"
#include "shared/DecodingError.h"
#include "shared/Iso8601Date.h"
#include "updater/UpdaterStatusReporter.h"
#include "UpdaterTestSupport.h"

using ferrow::shared::BlocklistUpdaterStatus;
using ferrow::updater::UpdaterStatusReporter;
using namespace ferrow::updater::testing;
using Phase = BlocklistUpdaterStatus::Phase;
using Kind = BlocklistUpdaterStatus::FailureKind;
using namespace std::chrono_literals;

namespace {

BlocklistUpdaterStatus::Date at(const char* text) { return *ferrow::shared::Iso8601Date::parse(text); }

}  // namespace

TEST(BlocklistUpdaterStatusTest, GoldenEncoding) {
    BlocklistUpdaterStatus status;
    status.phase = Phase::failed;
    status.formatVersion = 4;
    status.trigger = BlocklistUpdaterStatus::Trigger::launchd;
    status.bytesReceived = 1024;
    status.bytesExpected = 2048;
    status.consecutiveFailures = 3;
    status.startedAt = at("2025-03-01T12:00:00Z");
    status.updatedAt = at("2025-03-01T12:00:05Z");
    status.failureKind = Kind::network;
    status.failureMessage = "The request timed out.";
    // The text is compared byte for byte: keys in alphabetical order, two-space indentation and no
    // newline after the closing brace.
    EXPECT_EQ(status.encode(),
              "{\n"
              "  \"bytesExpected\": 2048,\n"
              "  \"bytesReceived\": 1024,\n"
              "  \"consecutiveFailures\": 3,\n"
              "  \"failureKind\": \"network\",\n"
              "  \"failureMessage\": \"The request timed out.\",\n"
              "  \"formatVersion\": 4,\n"
              "  \"phase\": \"failed\",\n"
              "  \"startedAt\": \"2025-03-01T12:00:00Z\",\n"
              "  \"trigger\": \"launchd\",\n"
              "  \"updatedAt\": \"2025-03-01T12:00:05Z\"\n"
              "}");

    // Optional fields that were never set are left out rather than written as null, while
    // counters, phase and format version appear with their defaults.
    BlocklistUpdaterStatus bare;
    bare.updatedAt = at("2025-03-01T12:00:05Z");
    EXPECT_EQ(bare.encode(),
              "{\n"
              "  \"bytesExpected\": 0,\n"
              "  \"bytesReceived\": 0,\n"
              "  \"consecutiveFailures\": 0,\n"
              "  \"formatVersion\": 4,\n"
              "  \"phase\": \"idle\",\n"
              "  \"updatedAt\": \"2025-03-01T12:00:05Z\"\n"
              "}");
    // Equality ignores updatedAt, so this round trip proves the other fields; the 2030 date is the
    // fallback decode would use for a record without its own updatedAt.
    EXPECT_EQ(BlocklistUpdaterStatus::decode(status.encode(), at("2030-01-01T00:00:00Z")), status);
}

TEST(BlocklistUpdaterStatusTest, ReadersFallBackOnAnyUndecodableValue) {
    auto now = at("2026-06-01T00:00:00Z");
    // Rejected in order: no document, a document that is not an object, an unknown phase, a phase
    // in the wrong case, a number given as a string, a fractional byte count, a time without a
    // zone, a time with fractional seconds, an unknown failure kind.
    std::vector<std::string> undecodable = {
        "",
        "[]",
        R"({"phase":"paused"})",
        R"({"phase":"Idle"})",
        R"({"formatVersion":"4"})",
        R"({"bytesReceived":1.5})",
        R"({"updatedAt":"2025-03-01T12:00:00"})",
        R"({"updatedAt":"2025-03-01T12:00:00.5Z"})",
        R"({"failureKind":"timeout"})",
    };
    for (const auto& text : undecodable) {
        SCOPED_TRACE(text);
        EXPECT_THROW(BlocklistUpdaterStatus::decode(text, now), std::exception);
        UpdaterHarness h;
        writeFile(h.file("updater-status.json"), text);
        auto loaded = BlocklistUpdaterStatus::load(h.file("updater-status.json"), now);
        EXPECT_EQ(loaded, BlocklistUpdaterStatus::fallback(now));
        EXPECT_EQ(loaded.updatedAt, now);
    }

    // An unknown key is ignored, a null counts as unset, and a record without updatedAt takes the
    // caller's time.
    auto partial = BlocklistUpdaterStatus::decode(R"({"phase":"downloading","extra":true,"startedAt":null})", now);
    EXPECT_EQ(partial.phase, Phase::downloading);
    EXPECT_EQ(partial.formatVersion, 4);
    EXPECT_FALSE(partial.startedAt.has_value());
    EXPECT_EQ(partial.updatedAt, now);
    auto offset = BlocklistUpdaterStatus::decode(R"({"updatedAt":"2025-03-01T14:00:00+02:00"})", now);
    EXPECT_EQ(offset.updatedAt, at("2025-03-01T12:00:00Z"));
}

// A record is read only up to maxFileBytes: a larger file, even a valid
// record padded out, counts as undecodable (a 100 MB one would otherwise be
// parsed whole by the updater, the daemon and the application).
TEST(BlocklistUpdaterStatusTest, ReadersReadNoMoreThanTheLimit) {
    const auto now = at("2026-06-01T00:00:00Z");
    BlocklistUpdaterStatus status = BlocklistUpdaterStatus::fallback(now);
    status.phase = Phase::failed;
    status.consecutiveFailures = 3;
    status.failureKind = Kind::network;
    status.failureMessage = "timed out";
    const std::string record = status.encode();
    for (const size_t size : {BlocklistUpdaterStatus::maxFileBytes, BlocklistUpdaterStatus::maxFileBytes + 1}) {
        SCOPED_TRACE(size);
        UpdaterHarness h;
        // Trailing spaces are legal JSON whitespace, so the padding changes the size and not the
        // record. The subtraction is unsigned and needs a record shorter than the limit.
        writeFile(h.file("updater-status.json"), record + std::string(size - record.size(), ' '));
        const auto loaded = BlocklistUpdaterStatus::load(h.file("updater-status.json"), now);
        // At exactly maxFileBytes the record loads; one byte more gives the fallback, although the
        // same JSON stands in front.
        EXPECT_EQ(loaded, size <= BlocklistUpdaterStatus::maxFileBytes ? status : BlocklistUpdaterStatus::fallback(now));
    }
}

TEST(BlocklistUpdaterStatusTest, EqualityIgnoresOnlyUpdatedAt) {
    BlocklistUpdaterStatus a = BlocklistUpdaterStatus::fallback(at("2025-01-01T00:00:00Z"));
    BlocklistUpdaterStatus b = BlocklistUpdaterStatus::fallback(at("2025-02-01T00:00:00Z"));
    EXPECT_EQ(a, b);
    b.startedAt = at("2025-02-01T00:00:00Z");
    EXPECT_NE(a, b);
}

TEST(BlocklistUpdaterStatusTest, WriteCreatesTheFolderAndLeavesNoTemporaryFile) {
    ferrow::test::TempDir dir;
    auto path = dir.path() / "missing" / "updater-status.json";
    BlocklistUpdaterStatus status = BlocklistUpdaterStatus::fallback(at("2025-01-01T00:00:00Z"));
    ASSERT_TRUE(status.write(path));
    EXPECT_EQ(readFile(path), status.encode());
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

class UpdaterStatusReporterTest : public ::testing::Test {
protected:
    std::filesystem::path path() const { return dir.path() / "updater-status.json"; }
    // Uses decode and not load, so a damaged file fails the test instead of quietly reading as the
    // fallback.
    BlocklistUpdaterStatus saved() const {
        return BlocklistUpdaterStatus::decode(readFile(path()), at("2030-01-01T00:00:00Z"));
    }
    // The last callback reads the fixture's steady member at call time, so a test moves the
    // reporter's time by adding to it. The reporter must not outlive the fixture.
    std::unique_ptr<UpdaterStatusReporter> reporter(std::optional<BlocklistUpdaterStatus::Trigger> trigger = {}) {
        return std::make_unique<UpdaterStatusReporter>(
            path(), 4, trigger, nullptr, [] { return std::chrono::system_clock::now(); }, [this] { return steady; });
    }

    ferrow::test::TempDir dir;
    std::chrono::steady_clock::time_point steady{std::chrono::hours(1)};
};

TEST_F(UpdaterStatusReporterTest, ProgressSavesOnPercentChangesAndEveryHalfSecond) {
    auto r = reporter();
    r->setPhase(Phase::downloading);
    struct Step {
        std::chrono::milliseconds advance;
        int64_t received;
        int64_t expected;
        bool saves;
    };
    // At 1000 expected bytes, 100 and 105 are both 10 %, so nothing more is saved until 110 makes
    // 11 %. The next save comes after 499 + 1 = 500 ms with the percentage unchanged. With an
    // expected size of 0 there is no percentage: the switch itself saves, then the half-second
    // rule does, after 100 + 400 ms.
    std::vector<Step> steps = {
        {0ms, 100, 1000, true},     // first known percentage
        {100ms, 101, 1000, false},  // 10 % again within 0.5 s
        {100ms, 105, 1000, false},
        {100ms, 110, 1000, true},   // 11 %
        {499ms, 111, 1000, false},
        {1ms, 112, 1000, true},     // half a second since the last save
        {0ms, 5000, 1000, true},    // capped at 100 %
        {0ms, 6000, 1000, false},   // still 100 %
        {0ms, 10, 0, true},         // unknown length
        {100ms, 20, 0, false},
        {400ms, 30, 0, true},
    };
    int64_t lastSaved = 100;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        steady += steps[i].advance;
        r->reportProgress(steps[i].received, steps[i].expected);
        if (steps[i].saves) lastSaved = steps[i].received;
        EXPECT_EQ(saved().bytesReceived, lastSaved);
        // The reporter's own status follows each call at once; it is the file that lags behind.
        EXPECT_EQ(r->status().bytesReceived, steps[i].received);
    }
    EXPECT_EQ(saved().bytesExpected, 0);
    EXPECT_EQ(saved().phase, Phase::downloading);

    // A new attempt zeroes the counters and forgets the last percentage.
    r->setPhase(Phase::downloading);
    EXPECT_EQ(saved().bytesReceived, 0);
    r->reportProgress(30, 1000);
    EXPECT_EQ(saved().bytesReceived, 30);
}

TEST_F(UpdaterStatusReporterTest, ConsecutiveFailuresAreCountedAndReset) {
    for (int run = 1; run <= 3; ++run) {
        // Each pass builds a new reporter, as a new process would, so the earlier count can only
        // come from the file. Starting a run keeps the count but drops the previous failure's
        // kind.
        auto r = reporter(BlocklistUpdaterStatus::Trigger::daemon);
        r->setPhase(Phase::checking);
        EXPECT_EQ(saved().phase, Phase::checking);
        EXPECT_EQ(saved().consecutiveFailures, run - 1);
        EXPECT_FALSE(saved().failureKind.has_value());
        r->fail(Kind::server, "HTTP 500");
        EXPECT_EQ(saved().consecutiveFailures, run);
        EXPECT_EQ(saved().failureKind, Kind::server);
        EXPECT_EQ(saved().failureMessage, "HTTP 500");
    }
    {
        auto r = reporter();
        r->setPhase(Phase::checking);
        r->setPhase(Phase::complete);
        EXPECT_EQ(saved().consecutiveFailures, 0);
        EXPECT_FALSE(saved().failureKind.has_value());
        // Searching the raw text shows that the failure keys are absent, not merely null. The key
        // consecutiveFailures has a capital F and does not match.
        EXPECT_EQ(readFile(path()).find("failure"), std::string::npos);
    }
    {
        auto r = reporter();
        r->setPhase(Phase::checking);
        r->fail(Kind::disk, "full");
        // Counting restarts from the 0 saved by the completed run; without that reset this would
        // be 4.
        EXPECT_EQ(saved().consecutiveFailures, 1);
    }
    writeFile(path(), "{ garbled");
    auto r = reporter();
    r->setPhase(Phase::checking);
    EXPECT_EQ(saved().consecutiveFailures, 0);
    EXPECT_TRUE(saved().startedAt.has_value());
}
