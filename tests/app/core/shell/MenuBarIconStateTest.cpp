#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/core/shell/MenuBarIconState.h"

using ferrow::app::BlocklistDownloadStatus;
using ferrow::app::MenuBarIconState;
using ferrow::app::ProtectionState;

namespace {

struct IconCase {
    const char* name;
    std::optional<MenuBarIconState> override;
    ProtectionState::Kind protection;
    BlocklistDownloadStatus::Kind download;
    bool needsAttention;
    MenuBarIconState expected;
    // What the icon says to a screen reader and in its tooltip.
    const char* label;
};

}  // namespace

class MenuBarIconStateTest : public testing::TestWithParam<IconCase> {};

// The state and its words, from the protection state, the download and the
// notices: a notice while protection works is not a failure, a failure is
// said whatever else asks for the user.
TEST_P(MenuBarIconStateTest, DerivesTheStateAndItsWords) {
    const IconCase& c = GetParam();
    const MenuBarIconState state =
        ferrow::app::deriveMenuBarIconState(c.override, c.protection, c.download, c.needsAttention);
    EXPECT_STREQ(ferrow::app::name(state), ferrow::app::name(c.expected));
    EXPECT_EQ(ferrow::app::accessibilityLabel(state).toStdString(), c.label);
}

using DK = BlocklistDownloadStatus::Kind;
using S = MenuBarIconState;
using P = ProtectionState::Kind;
INSTANTIATE_TEST_SUITE_P(
    Table, MenuBarIconStateTest,
    testing::Values(
        IconCase{"pausedDominates", std::nullopt, P::paused, DK::downloading, true, S::paused,
                 "Ferrow: Protection paused"},
        IconCase{"pausedWhenReady", std::nullopt, P::paused, DK::ready, false, S::paused, "Ferrow: Protection paused"},
        IconCase{"preparingBeforeAttention", std::nullopt, P::active, DK::failed, true, S::preparing,
                 "Ferrow: Downloading blocklist"},
        IconCase{"preparingWaitingForNetwork", std::nullopt, P::active, DK::waitingForNetwork, false, S::preparing,
                 "Ferrow: Downloading blocklist"},
        IconCase{"attention", std::nullopt, P::active, DK::ready, true, S::attention,
                 "Ferrow: Protection active, something needs your attention"},
        IconCase{"normal", std::nullopt, P::active, DK::ready, false, S::normal, "Ferrow: Protection active"},
        IconCase{"overrideWins", S::normal, P::paused, DK::downloading, true, S::normal, "Ferrow: Protection active"},
        IconCase{"overrideAttention", S::attention, P::active, DK::ready, false, S::attention,
                 "Ferrow: Protection active, something needs your attention"},
        // Not known yet: neither the paused slash nor a download.
        IconCase{"checking", std::nullopt, P::checking, DK::downloading, true, S::checking,
                 "Ferrow: Checking protection"},
        // On and protecting nothing (waiting for approval, unreadable;
        // failed: stopped, not answering, not installed): the failure,
        // whatever else asks for the user.
        IconCase{"unavailableIsAFailure", std::nullopt, P::unavailable, DK::ready, false, S::failed,
                 "Ferrow: Protection not working"},
        IconCase{"failedIsAFailure", std::nullopt, P::failed, DK::downloading, false, S::failed,
                 "Ferrow: Protection not working"},
        IconCase{"failedOverAnUpdate", std::nullopt, P::failed, DK::ready, true, S::failed,
                 "Ferrow: Protection not working"},
        IconCase{"unavailableOverAnUpdate", std::nullopt, P::unavailable, DK::ready, true, S::failed,
                 "Ferrow: Protection not working"},
        // A notice asks only while protection works.
        IconCase{"noticeWhilePaused", std::nullopt, P::paused, DK::ready, true, S::paused, "Ferrow: Protection paused"},
        IconCase{"overrideFailed", S::failed, P::active, DK::ready, false, S::failed, "Ferrow: Protection not working"},
        IconCase{"overrideWhileChecking", S::normal, P::checking, DK::ready, false, S::normal,
                 "Ferrow: Protection active"}),
    [](const testing::TestParamInfo<IconCase>& info) { return std::string(info.param.name); });

// Every state has words of its own: none says what another says.
TEST(MenuBarIconStateTest, EveryStateHasWordsOfItsOwn) {
    std::set<std::string> seen;
    for (S state : {S::normal, S::attention, S::paused, S::preparing, S::checking, S::failed}) {
        const std::string label = ferrow::app::accessibilityLabel(state).toStdString();
        EXPECT_EQ(label.rfind("Ferrow: ", 0), 0u) << label;
        EXPECT_TRUE(seen.insert(label).second) << ferrow::app::name(state) << " says what another says: " << label;
    }
}
