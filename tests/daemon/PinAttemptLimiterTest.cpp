#include "daemon/PinAttemptLimiter.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <set>

#include "DaemonTestSupport.h"
#include "daemon/PinCallers.h"
#include "support/TempDir.h"

using namespace ferrow::daemon;
using namespace ferrow::test;
using namespace std::chrono_literals;

namespace {

struct PinAttemptLimiterTest : ::testing::Test {
    TempDir dir;
    CapturedDaemonLog captured;
    ManualClock clock;
};

TEST_F(PinAttemptLimiterTest, PauseStartsAtTheFifthWrongPinAndDoublesToFifteenMinutes) {
    const std::vector<std::pair<int, std::chrono::seconds>> table = {
        {1, 0s}, {4, 0s}, {5, 30s}, {6, 60s}, {7, 120s}, {8, 240s}, {9, 480s}, {10, 900s}, {11, 900s}, {40, 900s},
    };
    for (auto [failures, pause] : table) {
        EXPECT_EQ(PinAttemptLimiter::pauseAfter(failures), pause) << failures;
    }
}

constexpr uid_t child = 1001;
constexpr uid_t parent = 1000;

TEST_F(PinAttemptLimiterTest, PauseRunsOutAndTheNextFailureDoublesIt) {
    PinAttemptLimiter limiter(dir.path(), captured.log, clock.function());
    for (int i = 0; i < 4; ++i) limiter.recordFailure(child);
    EXPECT_FALSE(limiter.pauseRemaining(child));
    limiter.recordFailure(child);
    EXPECT_EQ(limiter.pauseRemaining(child), 30s);
    EXPECT_TRUE(captured.sink->contains("PIN entered wrong 5 times by uid 1001; its PIN checks paused for 30 seconds"));
    clock.now += 29s;
    EXPECT_EQ(limiter.pauseRemaining(child), 1s);
    clock.now += 1s;
    EXPECT_FALSE(limiter.pauseRemaining(child));
    limiter.recordFailure(child);
    EXPECT_EQ(limiter.pauseRemaining(child), 60s);
}

// Each account counts its own wrong PINs: one account's pause holds up no
// other (nor calls made in-process), and a right PIN clears only its own.
TEST_F(PinAttemptLimiterTest, EachAccountHasItsOwnCountAndPause) {
    PinAttemptLimiter limiter(dir.path(), captured.log, clock.function());
    for (int i = 0; i < 6; ++i) limiter.recordFailure(child);
    for (int i = 0; i < 3; ++i) limiter.recordFailure(parent);
    EXPECT_EQ(limiter.pauseRemaining(child), 60s);
    EXPECT_FALSE(limiter.pauseRemaining(parent));
    EXPECT_FALSE(limiter.pauseRemaining(std::nullopt));
    EXPECT_EQ(limiter.failedAttempts(parent), 3);
    limiter.recordSuccess(parent);
    EXPECT_EQ(limiter.failedAttempts(parent), 0);
    EXPECT_EQ(limiter.failedAttempts(child), 6);
    for (int i = 0; i < 5; ++i) limiter.recordFailure(std::nullopt);
    EXPECT_EQ(limiter.pauseRemaining(std::nullopt), 30s);
    EXPECT_EQ(limiter.pauseRemaining(child), 60s);
}

TEST_F(PinAttemptLimiterTest, StateSurvivesARestartAndSuccessClearsIt) {
    {
        PinAttemptLimiter limiter(dir.path(), captured.log, clock.function());
        for (int i = 0; i < 6; ++i) limiter.recordFailure(child);
        limiter.recordFailure(parent);
    }
    clock.now += 10s;
    PinAttemptLimiter restarted(dir.path(), captured.log, clock.function());
    EXPECT_EQ(restarted.failedAttempts(child), 6);
    EXPECT_EQ(restarted.pauseRemaining(child), 50s);
    EXPECT_EQ(restarted.failedAttempts(parent), 1);
    EXPECT_EQ(fileMode(dir / PinAttemptLimiter::fileName), 0600u);

    clock.now += 50s;
    restarted.recordSuccess(child);
    PinAttemptLimiter again(dir.path(), captured.log, clock.function());
    EXPECT_EQ(again.failedAttempts(child), 0);
    EXPECT_FALSE(again.pauseRemaining(child));
    EXPECT_EQ(again.failedAttempts(parent), 1);
}

// The administrator's reset runs in another process and clears the file:
// the running limiter reads it again before its next check, and every
// pause is over at once.
TEST_F(PinAttemptLimiterTest, TheAdministratorsResetEndsEveryPauseAtOnce) {
    PinAttemptLimiter daemon(dir.path(), captured.log, clock.function());
    for (int i = 0; i < 10; ++i) daemon.recordFailure(child);
    for (int i = 0; i < 5; ++i) daemon.recordFailure(parent);
    ASSERT_EQ(daemon.pauseRemaining(child), PinAttemptLimiter::longestPause);

    EXPECT_TRUE(PinAttemptLimiter(dir.path(), captured.log, clock.function()).clear());
    EXPECT_FALSE(std::filesystem::exists(dir / PinAttemptLimiter::fileName));
    EXPECT_FALSE(daemon.pauseRemaining(child));
    EXPECT_FALSE(daemon.pauseRemaining(parent));
    daemon.recordFailure(child);
    EXPECT_EQ(daemon.failedAttempts(child), 1) << "counted afresh";
    EXPECT_EQ(daemon.failedAttempts(parent), 0);
    // A clear with no file there is no failure either.
    EXPECT_TRUE(PinAttemptLimiter(dir.path() / "none", captured.log, clock.function()).clear());
}

TEST_F(PinAttemptLimiterTest, ClockTurnedBackNeverPausesLongerThanTheLongestPause) {
    PinAttemptLimiter limiter(dir.path(), captured.log, clock.function());
    for (int i = 0; i < 5; ++i) limiter.recordFailure(child);
    clock.now -= std::chrono::hours(24 * 365);
    EXPECT_EQ(limiter.pauseRemaining(child), PinAttemptLimiter::longestPause);
}

// A damaged record pauses every account once (it cannot tell whose failures
// it held); a record of the earlier form, which counted for all accounts
// together, keeps its running pause for every account until it ends.
TEST_F(PinAttemptLimiterTest, DamagedAndEarlierRecordsPauseEveryAccount) {
    writeFile(dir / PinAttemptLimiter::fileName, "{\"failedAttempts\": \"many\"}");
    {
        PinAttemptLimiter limiter(dir.path(), captured.log, clock.function());
        EXPECT_EQ(limiter.pauseRemaining(child), PinAttemptLimiter::firstPause);
        EXPECT_EQ(limiter.pauseRemaining(parent), PinAttemptLimiter::firstPause);
        EXPECT_TRUE(captured.sink->contains(ferrow::platform::LogLevel::error, "Failed to read"));
    }
    const double until =
        std::chrono::duration<double>((clock.now + 100s).time_since_epoch()).count();
    writeFile(dir / PinAttemptLimiter::fileName,
              "{\"failedAttempts\": 7, \"pausedUntil\": " + std::to_string(until) + "}");
    PinAttemptLimiter limiter(dir.path(), captured.log, clock.function());
    EXPECT_EQ(limiter.pauseRemaining(child), 100s);
    EXPECT_EQ(limiter.pauseRemaining(parent), 100s);
    limiter.recordFailure(parent);
    clock.now += 100s;
    EXPECT_FALSE(limiter.pauseRemaining(child));
    EXPECT_EQ(limiter.failedAttempts(parent), 1);
    PinAttemptLimiter restarted(dir.path(), captured.log, clock.function());
    EXPECT_FALSE(restarted.pauseRemaining(child));
    EXPECT_EQ(restarted.failedAttempts(parent), 1);
}

// The person a caller's uid counts as: an account's subordinate uid as the
// account, an account's uid as itself, any other uid as one shared person.
TEST_F(PinAttemptLimiterTest, SubordinateUidsCountAsTheirAccountAndUnknownUidsAsOne) {
    writeFile(dir / "subuid", "1001:200000:65536\n# a comment\nbroken line\n");
    const std::set<uid_t> accounts = {0, 1000, 1001};
    PinCallers callers(dir / "subuid", [&](uid_t uid) { return accounts.count(uid) > 0; });
    const std::vector<std::pair<uid_t, uid_t>> table = {
        {1000, 1000}, {1001, 1001}, {0, 0},
        {200000, 1001}, {265535, 1001}, {265536, PinAttemptLimiter::noAccount},
        {70000, PinAttemptLimiter::noAccount}, {199999, PinAttemptLimiter::noAccount},
    };
    for (auto [uid, person] : table) EXPECT_EQ(callers.personOf(uid), person) << uid;
    EXPECT_TRUE(PinCallers::hasAccount(0));

    PinAttemptLimiter limiter(dir.path(), captured.log, clock.function(),
                              [&](uid_t uid) { return callers.personOf(uid); });
    // Five uids of the child's range, one wrong PIN each: the child's own count.
    for (uid_t uid = 200000; uid < 200005; ++uid) limiter.recordFailure(uid);
    EXPECT_EQ(limiter.failedAttempts(child), 5);
    EXPECT_EQ(limiter.pauseRemaining(child), 30s);
    EXPECT_EQ(limiter.pauseRemaining(uid_t{265535}), 30s);
    EXPECT_TRUE(captured.sink->contains(
        "PIN entered wrong 5 times by uid 1001 (as uid 200004 of its subordinate range); its PIN checks paused"));
    EXPECT_FALSE(limiter.pauseRemaining(parent));
    for (uid_t uid = 70000; uid < 70005; ++uid) limiter.recordFailure(uid);
    EXPECT_EQ(limiter.failedAttempts(uid_t{80000}), 5) << "every uid of no account counts as one";
    EXPECT_TRUE(captured.sink->contains("by uid 70004, of no account (counted with every such uid)"));
    EXPECT_FALSE(limiter.pauseRemaining(parent));
    EXPECT_EQ(limiter.entryCount(), 2u);
}

// An entry goes once its pause has ended and it has been quiet for a day:
// the count starts afresh then; one still paused, or quiet for less, stays,
// in the file too.
TEST_F(PinAttemptLimiterTest, QuietEntriesAreForgotten) {
    PinAttemptLimiter limiter(dir.path(), captured.log, clock.function());
    for (int i = 0; i < 10; ++i) limiter.recordFailure(child);  // paused 900 s
    for (int i = 0; i < 5; ++i) limiter.recordFailure(parent);  // paused 30 s
    clock.now += 30s + PinAttemptLimiter::keptQuiet - 1s;
    EXPECT_EQ(limiter.failedAttempts(parent), 5) << "quiet for less than a day after its pause";
    clock.now += 1s;
    EXPECT_EQ(limiter.failedAttempts(parent), 0);
    EXPECT_EQ(limiter.failedAttempts(child), 10) << "paused until 900 s, quiet since then for less";
    limiter.recordFailure(uid_t{1002});
    const auto written = nlohmann::json::parse(readFile(dir / PinAttemptLimiter::fileName));
    EXPECT_FALSE(written["accounts"].contains("1000")) << written.dump();
    EXPECT_TRUE(written["accounts"].contains("1001")) << written.dump();
    clock.now += 899s;
    PinAttemptLimiter restarted(dir.path(), captured.log, clock.function());
    EXPECT_EQ(restarted.entryCount(), 1u) << "1002 is quiet for less than a day";
    EXPECT_EQ(restarted.failedAttempts(child), 0);
    restarted.recordFailure(child);
    EXPECT_EQ(restarted.failedAttempts(child), 1);
    EXPECT_FALSE(restarted.pauseRemaining(child));
}

// A person's count, and with it the length of their next pause, outlives a
// quiet quarter of an hour and a quiet 23 hours, a restart too: their next
// wrong PIN meets the doubled pause at once. After a quiet day it starts over:
// four free wrong PINs, then the first pause.
TEST_F(PinAttemptLimiterTest, TheEscalationOutlivesAnyQuietShorterThanADay) {
    struct Row {
        std::chrono::seconds quiet;
        bool restart;
        int countAfter;
        std::chrono::seconds nextPause;
    };
    const std::vector<Row> rows = {
        {15min, false, 6, 120s},
        {15min, true, 6, 120s},
        {23h, true, 6, 120s},
        {PinAttemptLimiter::keptQuiet - 1s, false, 6, 120s},
        {PinAttemptLimiter::keptQuiet, false, 0, 0s},
        {PinAttemptLimiter::keptQuiet, true, 0, 0s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.quiet.count()) + " s quiet" + (row.restart ? ", restarted" : ""));
        std::filesystem::remove(dir / PinAttemptLimiter::fileName);
        auto limiter = std::make_unique<PinAttemptLimiter>(dir.path(), captured.log, clock.function());
        for (int i = 0; i < 6; ++i) limiter->recordFailure(child);
        ASSERT_EQ(limiter->pauseRemaining(child), 60s);
        clock.now += 60s + row.quiet;
        if (row.restart) limiter = std::make_unique<PinAttemptLimiter>(dir.path(), captured.log, clock.function());
        EXPECT_EQ(limiter->failedAttempts(child), row.countAfter);
        EXPECT_FALSE(limiter->pauseRemaining(child));
        limiter->recordFailure(child);
        EXPECT_EQ(limiter->pauseRemaining(child).value_or(0s), row.nextPause);
        if (row.countAfter == 0) {
            for (int i = 0; i < 3; ++i) limiter->recordFailure(child);
            EXPECT_FALSE(limiter->pauseRemaining(child));
            limiter->recordFailure(child);
            EXPECT_EQ(limiter->pauseRemaining(child), PinAttemptLimiter::firstPause);
        } else {
            // The pause after that one doubles again.
            clock.now += row.nextPause;
            limiter->recordFailure(child);
            EXPECT_EQ(limiter->pauseRemaining(child), row.nextPause * 2);
        }
    }
}

// The record never grows past what it is read back with: quiet entries go
// first, the longest quiet first; a running pause that does not fit pauses
// everyone instead. What was written always reads back.
TEST_F(PinAttemptLimiterTest, TheRecordStaysWithinWhatItIsReadWith) {
    constexpr size_t limit = 2048;
    {
        PinAttemptLimiter limiter(dir.path(), captured.log, clock.function(), {}, limit);
        for (int i = 0; i < 9; ++i) limiter.recordFailure(child);
        for (uid_t uid = 5000; uid < 5040; ++uid) {
            clock.now += 1s;
            limiter.recordFailure(uid);
            ASSERT_LE(std::filesystem::file_size(dir / PinAttemptLimiter::fileName), limit) << uid;
        }
        EXPECT_TRUE(captured.sink->contains(ferrow::platform::LogLevel::error, "would pass its 2048 bytes"));
        EXPECT_EQ(limiter.failedAttempts(uid_t{5039}), 1) << "the newest stays";
    }
    PinAttemptLimiter restarted(dir.path(), captured.log, clock.function(), {}, limit);
    EXPECT_EQ(restarted.failedAttempts(child), 9) << "a running pause outlives quiet entries";
    EXPECT_TRUE(restarted.pauseRemaining(child));
    EXPECT_FALSE(restarted.pauseRemaining(parent));
    EXPECT_EQ(restarted.failedAttempts(uid_t{5000}), 0) << "the oldest went first";
    EXPECT_FALSE(captured.sink->contains("Failed to read"));

    // Only running pauses: those that do not fit pause everyone until the latest of them ends.
    for (uid_t uid = 6000; uid < 6024; ++uid) {
        for (int i = 0; i < 5; ++i) restarted.recordFailure(uid);
    }
    ASSERT_LE(std::filesystem::file_size(dir / PinAttemptLimiter::fileName), limit);
    EXPECT_TRUE(captured.sink->contains("running pauses, which now pause every caller"));
    PinAttemptLimiter again(dir.path(), captured.log, clock.function(), {}, limit);
    EXPECT_EQ(again.pauseRemaining(parent), PinAttemptLimiter::firstPause);
    EXPECT_EQ(again.pauseRemaining(uid_t{6023}), PinAttemptLimiter::firstPause);
}

// A damaged record pauses every caller once: it is kept aside and written
// anew, so the next start after the pause pauses nobody, whether or not a
// PIN was checked meanwhile.
TEST_F(PinAttemptLimiterTest, ADamagedRecordPausesEveryoneOnceAndIsKeptAside) {
    const std::string big = "{\"accounts\": {}, \"pad\": \"" + std::string(4096, 'x') + "\"}";
    const std::vector<std::pair<std::string, std::function<void()>>> damages = {
        {"not JSON", [&] { writeFile(dir / PinAttemptLimiter::fileName, "{\"accounts\": {\"1001\": {\"fail"); }},
        {"empty", [&] { writeFile(dir / PinAttemptLimiter::fileName, ""); }},
        {"not an object", [&] { writeFile(dir / PinAttemptLimiter::fileName, "[1, 2]"); }},
        {"accounts of the wrong type", [&] { writeFile(dir / PinAttemptLimiter::fileName, "{\"accounts\": 7}"); }},
        {"over the limit", [&] { writeFile(dir / PinAttemptLimiter::fileName, big); }},
        {"a directory", [&] { std::filesystem::create_directory(dir / PinAttemptLimiter::fileName); }},
        // A link is not followed, so it would never read: kept aside, its target untouched.
        {"a symbolic link",
         [&] {
             writeFile(dir / "elsewhere.json", "{\"accounts\": {}}");
             std::filesystem::create_symlink(dir / "elsewhere.json", dir / PinAttemptLimiter::fileName);
         }},
        {"a dangling symbolic link",
         [&] { std::filesystem::create_symlink(dir / "nowhere.json", dir / PinAttemptLimiter::fileName); }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        damage();
        {
            PinAttemptLimiter limiter(dir.path(), captured.log, clock.function(), {}, 2048);
            EXPECT_EQ(limiter.pauseRemaining(child), PinAttemptLimiter::firstPause);
            EXPECT_EQ(limiter.pauseRemaining(std::nullopt), PinAttemptLimiter::firstPause);
            limiter.recordSuccess(child);
        }
        int keptAside = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            keptAside += entry.path().filename().string().starts_with("pin-attempts.json.corrupt-");
        }
        EXPECT_EQ(keptAside, 1);
        ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / PinAttemptLimiter::fileName)));
        if (std::filesystem::exists(dir / "elsewhere.json")) {
            EXPECT_EQ(readFile(dir / "elsewhere.json"), "{\"accounts\": {}}");
        }
        clock.now += 10s;
        EXPECT_EQ(PinAttemptLimiter(dir.path(), captured.log, clock.function(), {}, 2048).pauseRemaining(parent), 20s)
            << "the same pause, not a new one";
        clock.now += 20s;
        PinAttemptLimiter later(dir.path(), captured.log, clock.function(), {}, 2048);
        EXPECT_FALSE(later.pauseRemaining(parent));
        EXPECT_FALSE(later.pauseRemaining(child));
    }
}

// Each value the record cannot take is named in the log; the entries that
// read are kept, and everyone is paused once for the one that did not.
TEST_F(PinAttemptLimiterTest, AWrongValueIsNamedAndTheRestKept) {
    const double later = std::chrono::duration<double>((clock.now + 100s).time_since_epoch()).count();
    const std::string kept = R"("1000": {"failedAttempts": 3})";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("1001": {"failedAttempts": 1e300})", "failedAttempts of 1001 is 1e+300, not a count of 0 or more"},
        {R"("1001": {"failedAttempts": -3})", "failedAttempts of 1001 is -3, not a count of 0 or more"},
        {R"("1001": {"failedAttempts": 2.5})", "failedAttempts of 1001 is 2.5, not a count of 0 or more"},
        {R"("1001": {"failedAttempts": "many"})", "failedAttempts of 1001 is \"many\", not a count of 0 or more"},
        {R"("1001": {})", "failedAttempts of 1001 is missing"},
        {R"("1001": {"failedAttempts": 6, "pausedUntil": "soon"})", "pausedUntil of 1001 is \"soon\", not a time"},
        {R"("1001": {"failedAttempts": 6, "lastFailure": 1e308})", "lastFailure of 1001 is 1e+308, not a time"},
        {R"("1001": [6])", "the entry of 1001 is [6], not an object"},
        {R"("alice": {"failedAttempts": 6})", "the entry \"alice\" names no caller"},
        {R"("4294967295": {"failedAttempts": 6})", "the entry \"4294967295\" names no caller"},
    };
    for (const auto& [entry, named] : cases) {
        SCOPED_TRACE(entry);
        captured.sink->clear();
        writeFile(dir / PinAttemptLimiter::fileName, "{\"accounts\": {" + kept + ", " + entry +
                                                         "}, \"everyonePausedUntil\": null}");
        PinAttemptLimiter limiter(dir.path(), captured.log, clock.function());
        EXPECT_TRUE(captured.sink->contains(ferrow::platform::LogLevel::error, named));
        EXPECT_FALSE(captured.sink->contains("negative"));
        EXPECT_EQ(limiter.failedAttempts(parent), 3);
        EXPECT_EQ(limiter.pauseRemaining(uid_t{1002}), PinAttemptLimiter::firstPause);
    }
    // Large whole counts are the most there can be, and a valid record reads without a word.
    captured.sink->clear();
    writeFile(dir / PinAttemptLimiter::fileName,
              R"({"accounts": {"1001": {"failedAttempts": 99999999999, "pausedUntil": )" + std::to_string(later) +
                  R"(}, "no-account": {"failedAttempts": 2}, "in-process": {"failedAttempts": 1}}})");
    PinAttemptLimiter limiter(dir.path(), captured.log, clock.function());
    EXPECT_EQ(limiter.failedAttempts(child), 1000);
    EXPECT_EQ(limiter.pauseRemaining(child), 100s);
    EXPECT_EQ(limiter.failedAttempts(std::nullopt), 1);
    EXPECT_FALSE(limiter.pauseRemaining(parent));
    EXPECT_FALSE(captured.sink->contains(ferrow::platform::LogLevel::error, "pin-attempts.json"));
}

// A damaged record kept aside on a full disk: its new form cannot be
// written, and the pauses read from it, everyone's included, hold all the
// same (said once), as does a wrong PIN counted meanwhile. Once there is room
// again, the next check writes the record, and a restart reads them back.
TEST_F(PinAttemptLimiterTest, PausesHoldUntilTheRecordCanBeWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::filesystem::path support = dir / "support";
    std::filesystem::create_directory(support);
    if (::mount("tmpfs", support.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    struct Unmount {
        std::filesystem::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{support};
    const double until = std::chrono::duration<double>((clock.now + 900s).time_since_epoch()).count();
    writeFile(support / PinAttemptLimiter::fileName,
              R"({"accounts": {"1001": {"failedAttempts": 10, "pausedUntil": )" + std::to_string(until) +
                  R"(}, "1000": {"failedAttempts": "many"}}})");
    const std::filesystem::path filler = support / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> chunk(4096, 'f');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    ::close(fd);
    struct statvfs volume {};
    ASSERT_EQ(::statvfs(support.c_str(), &volume), 0);
    ASSERT_EQ(volume.f_bavail, 0u);
    auto errorsSaying = [&](std::string_view text) {
        size_t count = 0;
        for (const auto& record : captured.sink->records()) {
            count += record.level == ferrow::platform::LogLevel::error && record.message.find(text) != std::string::npos;
        }
        return count;
    };

    PinAttemptLimiter limiter(support, captured.log, clock.function());
    ASSERT_TRUE(captured.sink->contains(ferrow::platform::LogLevel::error, "Kept the damaged pin-attempts.json aside"));
    ASSERT_FALSE(std::filesystem::exists(support / PinAttemptLimiter::fileName)) << "it could be written after all";
    EXPECT_EQ(errorsSaying("Failed to save PIN attempt state: "), 1u);
    clock.now += 10s;
    EXPECT_EQ(limiter.pauseRemaining(child), 890s);
    EXPECT_EQ(limiter.pauseRemaining(parent), 20s) << "everyone's pause, for the wrong value";
    EXPECT_EQ(limiter.failedAttempts(child), 10);
    limiter.recordFailure(uid_t{1002});
    EXPECT_EQ(limiter.failedAttempts(uid_t{1002}), 1);
    EXPECT_FALSE(std::filesystem::exists(support / PinAttemptLimiter::fileName));
    EXPECT_EQ(errorsSaying("Failed to save PIN attempt state: "), 1u);

    std::filesystem::remove(filler);
    EXPECT_EQ(limiter.pauseRemaining(child), 890s);
    ASSERT_TRUE(std::filesystem::is_regular_file(support / PinAttemptLimiter::fileName));
    EXPECT_TRUE(captured.sink->contains("Saved PIN attempt state to "));
    PinAttemptLimiter restarted(support, captured.log, clock.function());
    EXPECT_EQ(restarted.pauseRemaining(child), 890s);
    EXPECT_EQ(restarted.failedAttempts(child), 10);
    EXPECT_EQ(restarted.pauseRemaining(parent), 20s);
    EXPECT_EQ(restarted.failedAttempts(uid_t{1002}), 1);
}

// Pauses that cannot be written (a full disk) are kept in the held folder,
// another file system, with the stamp of the record they stand for, so that
// a restart takes them, not the older record: a child's tenth wrong PIN,
// held, still pauses their right one after a restart, and after another
// with no check between. What happened meanwhile decides the rest.
TEST_F(PinAttemptLimiterTest, PausesThatCannotBeWrittenOutliveRestarts) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& support, const std::filesystem::path& held)> meanwhile;
        std::optional<std::chrono::seconds> pause;  // the child's, after the restarts
        int failed;
        bool heldStays;
    };
    const std::filesystem::path filler = "filler";
    const std::vector<Case> cases = {
        {"nothing", [](const auto&, const auto&) {}, 890s, 10, true},
        // As ferrow-helper runs it: without the held folder.
        {"the administrator's reset",
         [&](const auto& support, const auto&) {
             EXPECT_TRUE(PinAttemptLimiter(support, captured.log, clock.function()).clear());
         },
         std::nullopt, 0, false},
        {"a held copy that does not read",
         [](const auto&, const auto& held) { writeFile(held / PinAttemptLimiter::heldFileName, "{\"accounts\": "); },
         30s, 9, true},
        {"room again", [&](const auto& support, const auto&) { std::filesystem::remove(support / filler); }, 890s, 10,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir caseDir;
        const std::filesystem::path support = caseDir / "support";
        const std::filesystem::path held = caseDir / "run";
        std::filesystem::create_directories(support);
        std::filesystem::create_directories(held);
        ASSERT_EQ(::mount("tmpfs", support.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755"), 0)
            << std::strerror(errno);
        struct Unmount {
            std::filesystem::path path;
            ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
        } unmount{support};
        const double last = std::chrono::duration<double>(clock.now.time_since_epoch()).count();
        writeFile(support / PinAttemptLimiter::fileName,
                  R"({"accounts": {"1001": {"failedAttempts": 9, "lastFailure": )" + std::to_string(last) + "}}}");
        const int fd = ::open((support / filler).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::vector<char> chunk(4096, 'f');
        while (::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        ::close(fd);
        auto limiterWithHeld = [&] {
            return std::make_unique<PinAttemptLimiter>(support, captured.log, clock.function(),
                                                       PinAttemptLimiter::PersonOf(),
                                                       ferrow::shared::WholeFile::settingsLimit, held);
        };
        {
            const auto limiter = limiterWithHeld();
            limiter->recordFailure(child);
            ASSERT_EQ(limiter->pauseRemaining(child), 900s);
            ASSERT_TRUE(std::filesystem::exists(held / PinAttemptLimiter::heldFileName)) << "it could be written";
            EXPECT_TRUE(captured.sink->contains(ferrow::platform::LogLevel::error, "for a restart meanwhile"));
        }
        clock.now += 10s;
        {
            EXPECT_EQ(limiterWithHeld()->pauseRemaining(child), 890s) << "the first restart";
        }
        c.meanwhile(support, held);
        const auto again = limiterWithHeld();
        EXPECT_EQ(again->pauseRemaining(child), c.pause);
        EXPECT_EQ(again->failedAttempts(child), c.failed);
        EXPECT_EQ(std::filesystem::exists(held / PinAttemptLimiter::heldFileName), c.heldStays);
    }
    EXPECT_TRUE(captured.sink->contains(ferrow::platform::LogLevel::error, "Failed to read "));
}

}  // namespace
