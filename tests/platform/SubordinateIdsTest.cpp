#include "platform/SubordinateIds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "support/TempDir.h"

namespace ferrow::platform {
namespace {

using namespace std::chrono_literals;

// Whether `owner` holds `uid` within a bounded time (the table's own thread
// swaps it in).
bool ownedEventually(const SubordinateIds& ids, uint32_t uid, uint32_t owner) {
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        if (ids.ownerOf(uid) == owner) return true;
        std::this_thread::sleep_for(5ms);
    }
    return ids.ownerOf(uid) == owner;
}

// A range whose owner's name the user database does not know when the file
// is read (a directory service not answering yet, an account made after its
// range) counts for nobody until a later look resolves the name, without
// the file changing; the ranges around it keep their place and their order.
TEST(SubordinateIdsTest, ANameNotResolvedAtFirstIsLookedUpAgain) {
    test::TempDir dir;
    const auto file = dir.path() / "subuid";
    std::ofstream(file) << "alice:100000:65536\nbob:200000:65536\ncarol:100000:10\n";
    std::mutex mutex;
    std::set<std::string> known = {"carol"};
    const auto resolver = [&](const std::string& name) -> std::optional<uint32_t> {
        std::lock_guard lock(mutex);
        if (!known.count(name)) return std::nullopt;
        return name == "alice" ? 1500 : name == "bob" ? 1600 : 1700;
    };
    SubordinateIds ids(file, resolver, 10ms);
    EXPECT_EQ(ids.ownerOf(100001), 1700u) << "the range of the name that resolved";
    EXPECT_EQ(ids.ownerOf(100020), 100020u);
    EXPECT_EQ(ids.ownerOf(200001), 200001u);

    {
        std::lock_guard lock(mutex);
        known.insert("alice");
    }
    ASSERT_TRUE(ownedEventually(ids, 100020, 1500));
    EXPECT_EQ(ids.ownerOf(100001), 1500u) << "the file's first range holding a uid counts";
    EXPECT_EQ(ids.ownerOf(200001), 200001u);
    {
        std::lock_guard lock(mutex);
        known.insert("bob");
    }
    EXPECT_TRUE(ownedEventually(ids, 265535, 1600));
    EXPECT_EQ(ids.ownerOf(100020), 1500u);
}

// Each account's uids for rules that count them as one: its own and its
// ranges', merged where they meet or overlap; a change of the file is told.
TEST(SubordinateIdsTest, AccountsGatherTheirOwnUidAndTheirRangesAndAChangeIsTold) {
    test::TempDir dir;
    const auto file = dir.path() / "subuid";
    std::ofstream(file) << "1500:100000:65536\n1600:200000:10\n1500:165536:10\n1500:100010:5\n1600:1601:4\n";
    SubordinateIds ids(file, {}, 10ms);
    using Intervals = SubordinateIds::Intervals;
    const std::map<uint32_t, Intervals> expected = {
        {1500, {{1500, 1500}, {100000, 165545}}},
        {1600, {{1600, 1604}, {200000, 200009}}},
    };
    EXPECT_EQ(ids.accounts(), expected);

    std::mutex mutex;
    std::map<uint32_t, Intervals> told;
    ids.setOnChange([&] {
        std::lock_guard lock(mutex);
        told = ids.accounts();
        return true;
    });
    std::ofstream(file) << "1500:100000:65536\n1700:300000:65536\n";
    const std::map<uint32_t, Intervals> changed = {
        {1500, {{1500, 1500}, {100000, 165535}}},
        {1700, {{1700, 1700}, {300000, 365535}}},
    };
    bool seen = false;
    for (auto until = std::chrono::steady_clock::now() + 30s; !seen && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(5ms);
        std::lock_guard lock(mutex);
        seen = told == changed;
    }
    EXPECT_TRUE(seen);
    ids.setOnChange({});
}

// A change its receiver could not apply is told again at each recheck,
// though the file stays as it is, until it is applied; then no more.
TEST(SubordinateIdsTest, AChangeNotAppliedIsToldAgainAtTheNextRecheck) {
    test::TempDir dir;
    const auto file = dir.path() / "subuid";
    // A name nobody has: looked up again at each recheck, which counts them.
    std::ofstream(file) << "1500:100000:65536\nghost:400000:10\n";
    std::atomic<int> looks{0};
    SubordinateIds ids(
        file,
        [&](const std::string&) -> std::optional<uint32_t> {
            ++looks;
            return std::nullopt;
        },
        10ms);
    std::atomic<int> calls{0};
    ids.setOnChange([&] { return ++calls > 3; });
    std::ofstream(file) << "1500:100000:65536\n1600:200000:10\nghost:400000:10\n";
    auto waitFor = [](const std::function<bool()>& done) {
        for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return done();
    };
    EXPECT_TRUE(waitFor([&] { return calls >= 4; })) << calls << " calls";
    const int applied = looks;
    EXPECT_TRUE(waitFor([&] { return looks >= applied + 3; })) << looks << " looks";
    EXPECT_EQ(calls, 4);
    ids.setOnChange({});
}

// The user database's own answer: a name it has, and one it has not.
TEST(SubordinateIdsTest, TheUserDatabaseResolvesNames) {
    EXPECT_EQ(SubordinateIds::userId("root"), std::optional<uint32_t>(0));
    EXPECT_EQ(SubordinateIds::userId("no-such-user-of-ferrow"), std::nullopt);
}

}  // namespace
}  // namespace ferrow::platform
