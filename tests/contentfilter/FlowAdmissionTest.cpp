#include "platform/FlowAdmission.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/CaptureLogSink.h"
#include "platform/SubordinateIds.h"
#include "support/TempDir.h"

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace ferrow::platform {
namespace {

constexpr FlowAdmission::Account root = 0;
constexpr FlowAdmission::Account flooder = 1000;
constexpr FlowAdmission::Account second = 1001;
constexpr FlowAdmission::Account newcomer = 1002;
constexpr FlowAdmission::Account unknown = FlowAdmission::unknownAccount;

// A place under the bound and the account's, as a flow source takes them.
bool admit(FlowAdmission& admission, FlowAdmission::Account account) {
    if (!admission.take()) return false;
    if (admission.takeAccountPlace(account)) return true;
    admission.release(std::nullopt);
    return false;
}

// Bound 256: 128 an account, 8 for unknown accounts, a reserve of 32 of
// which an account new to the filter may take 2 places, and one under an
// even part of the bound (85 of 256 among three accounts) more while another
// carries more than that.
TEST(FlowAdmissionTest, SharesAndTheReserveKeptForRootAndNewAccounts) {
    auto sink = std::make_shared<CaptureLogSink>();
    FlowAdmission admission(256, FlowAdmission::accountShareFor(256, 0), Logger("test", "FlowSource", {sink}));
    const auto shares = admission.statistics();
    EXPECT_EQ(shares.accountShare, 128u);
    EXPECT_EQ(shares.unknownShare, 8u);
    EXPECT_EQ(shares.reserve, 32u);
    struct Step {
        FlowAdmission::Account account;
        int tries;
        int admitted;
    };
    const Step steps[] = {
        {unknown, 20, 8},     // flows whose owner is not found: a small share of their own
        {flooder, 200, 128},  // one account: its share
        {second, 200, 88},    // another: up to the reserve (256 - 32 - 8 - 128)
        {newcomer, 5, 5},     // an account new to the filter: places in the reserve
        {root, 40, 27},       // root: the rest of the reserve, up to the bound
        {second, 1, 0},
    };
    for (const auto& step : steps) {
        int admitted = 0;
        for (int i = 0; i < step.tries; ++i) admitted += admit(admission, step.account);
        EXPECT_EQ(admitted, step.admitted) << "account " << step.account;
    }
    EXPECT_EQ(admission.statistics().flows, 256u);
    EXPECT_TRUE(sink->contains(LogLevel::warning, "Flows of unknown accounts are at their share of 8 flows"));
    EXPECT_TRUE(sink->contains(LogLevel::warning, "uid 1000 is at its share of 128 flows"));
    EXPECT_TRUE(sink->contains(LogLevel::warning, "The accounts' flows are at 224 of the bound's 256"));
    // Root's flows that end give their places back to root and newcomers alone.
    for (int i = 0; i < 3; ++i) admission.release(root);
    EXPECT_FALSE(admit(admission, second));
    EXPECT_TRUE(admit(admission, root));
    EXPECT_TRUE(admit(admission, 1003));
    EXPECT_TRUE(admit(admission, 1003));
}

// Two accounts fill the bound up to the reserve; another that uses little
// (a browser's worth) still gets places while one of them carries more than
// an even part, until the bound, where it waits instead of being refused.
// Every refused account is named.
TEST(FlowAdmissionTest, AnAccountUnderAnEvenPartIsNotRefusedBesideAGreedyOne) {
    auto sink = std::make_shared<CaptureLogSink>();
    FlowAdmission admission(256, FlowAdmission::accountShareFor(256, 0), Logger("test", "FlowSource", {sink}));
    constexpr FlowAdmission::Account browser = 1005;
    auto admitMany = [&](FlowAdmission::Account account, int tries) {
        int admitted = 0;
        for (int i = 0; i < tries; ++i) admitted += admit(admission, account);
        return admitted;
    };
    EXPECT_EQ(admitMany(browser, 10), 10);
    EXPECT_EQ(admitMany(flooder, 200), 128);
    EXPECT_EQ(admitMany(second, 200), 86);  // up to the reserve: 256 - 32 - 10 - 128
    const auto refused = admission.statistics().refusedAtAccountShare;
    EXPECT_EQ(admitMany(browser, 20), 20);
    EXPECT_EQ(admission.statistics().refusedAtAccountShare, refused);
    // At the bound: it waits for a place.
    EXPECT_EQ(admitMany(browser, 20), 12);
    EXPECT_FALSE(admission.take());
    EXPECT_EQ(admission.statistics().refusedAtAccountShare, refused);
    EXPECT_TRUE(sink->contains(LogLevel::warning, "uid 1000 is at its share of 128 flows"));
    EXPECT_TRUE(sink->contains(LogLevel::warning, "uid 1001 is refused"));
    // A flow of the greedy account ends: the place goes to the browser, not to it.
    admission.release(flooder);
    EXPECT_FALSE(admit(admission, second));
    EXPECT_FALSE(admit(admission, flooder));
    EXPECT_TRUE(admit(admission, browser));
    EXPECT_TRUE(sink->contains(LogLevel::warning, "uid 1000 is refused"));
}

// Flows whose first bytes are unfinished: a bound of their own per account,
// well below its share, a smaller one for unknown accounts; places given back
// are taken again.
TEST(FlowAdmissionTest, UnfinishedFlowsHaveABoundOfTheirOwn) {
    auto sink = std::make_shared<CaptureLogSink>();
    FlowAdmission admission(256, FlowAdmission::accountShareFor(256, 0), Logger("test", "FlowSource", {sink}));
    const auto statistics = admission.statistics();
    EXPECT_EQ(statistics.unfinishedShare, 16u);
    struct Case {
        FlowAdmission::Account account;
        int taken;
    };
    for (const Case& c : {Case{flooder, 16}, Case{second, 16}, Case{unknown, 1}}) {
        int taken = 0;
        for (int i = 0; i < 40; ++i) taken += admission.takeUnfinishedPlace(c.account);
        EXPECT_EQ(taken, c.taken) << c.account;
    }
    EXPECT_EQ(admission.statistics().refusedUnfinished, 24u + 24u + 39u);
    admission.releaseUnfinishedPlace(flooder);
    EXPECT_TRUE(admission.takeUnfinishedPlace(flooder));
    EXPECT_FALSE(admission.takeUnfinishedPlace(flooder));
    EXPECT_TRUE(sink->contains(LogLevel::warning, "uid 1000 has 16 flows whose first bytes are unfinished"));
    EXPECT_TRUE(sink->contains(LogLevel::warning, "uid 1001 has 16 flows whose first bytes are unfinished"));
}

TEST(FlowAdmissionTest, SubordinateUidsCountAsTheirAccount) {
    test::TempDir dir;
    const auto file = dir.path() / "subuid";
    std::ofstream(file) << "# ranges\n1000:100000:65536\nbroken line\n0:200000:0\nnobody-such-user:300000:10\n";
    SubordinateIds ids(file);
    EXPECT_EQ(ids.ownerOf(100000), 1000u);
    EXPECT_EQ(ids.ownerOf(165535), 1000u);
    EXPECT_EQ(ids.ownerOf(165536), 165536u);
    EXPECT_EQ(ids.ownerOf(200000), 200000u);
    EXPECT_EQ(ids.ownerOf(300001), 300001u);
    EXPECT_EQ(ids.ownerOf(1000), 1000u);
    EXPECT_EQ(SubordinateIds(dir.path() / "missing").ownerOf(100000), 100000u);
}

// Names in the file are resolved on the table's own thread and the new table
// swapped in: while the user database is slow to answer, looking up an owner
// gets the table in force at once.
TEST(FlowAdmissionTest, SubordinateIdsResolveNamesOffTheLookUpPath) {
    test::TempDir dir;
    const auto file = dir.path() / "subuid";
    std::ofstream(file) << "alice:100000:65536\n";
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    int asked = 0;
    const auto resolver = [&](const std::string& name) -> std::optional<uint32_t> {
        std::unique_lock lock(mutex);
        ++asked;
        changed.notify_all();
        changed.wait(lock, [&] { return !holding; });
        if (name == "alice") return 1500;
        if (name == "bob") return 1600;
        return std::nullopt;
    };
    SubordinateIds ids(file, resolver, std::chrono::milliseconds(10));
    EXPECT_EQ(ids.ownerOf(100001), 1500u);
    {
        std::lock_guard lock(mutex);
        holding = true;
        asked = 0;
    }
    std::ofstream(file) << "bob:200000:10\nalice:100000:5\n";
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return asked > 0; }));
    }
    // The database holds the reload up; looking up answers from the old table.
    auto answer = std::async(std::launch::async, [&] { return std::pair(ids.ownerOf(100001), ids.ownerOf(200001)); });
    const bool answered = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    {
        std::lock_guard lock(mutex);
        holding = false;
    }
    changed.notify_all();
    ASSERT_TRUE(answered) << "a look-up waited for the user database";
    EXPECT_EQ(answer.get(), std::pair(1500u, 200001u));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ids.ownerOf(200001) != 1600u && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ids.ownerOf(200001), 1600u);
    EXPECT_EQ(ids.ownerOf(100004), 1500u);
    EXPECT_EQ(ids.ownerOf(100005), 100005u);
}

}  // namespace
}  // namespace ferrow::platform
