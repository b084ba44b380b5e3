#include "platform/FlowAdmission.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/CaptureLogSink.h"
#include "platform/SubordinateIds.h"
#include "support/TempDir.h"

#include <fstream>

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
// which an account new to the filter may take 2 places.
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
        {newcomer, 5, 2},     // an account new to the filter: a few places in the reserve
        {root, 40, 30},       // root: the rest of the reserve, up to the bound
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

}  // namespace
}  // namespace ferrow::platform
