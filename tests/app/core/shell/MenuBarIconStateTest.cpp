#include "app/core/shell/MenuBarIconState.h"

#include <gtest/gtest.h>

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
};

}  // namespace

class MenuBarIconStateTest : public testing::TestWithParam<IconCase> {};

TEST_P(MenuBarIconStateTest, DerivesTheState) {
    const IconCase& c = GetParam();
    EXPECT_EQ(ferrow::app::deriveMenuBarIconState(c.override, c.protection, c.download, c.needsAttention),
              c.expected);
}

using DK = BlocklistDownloadStatus::Kind;
using S = MenuBarIconState;
using P = ProtectionState::Kind;
INSTANTIATE_TEST_SUITE_P(
    Table, MenuBarIconStateTest,
    testing::Values(IconCase{"pausedDominates", std::nullopt, P::paused, DK::downloading, true, S::paused},
                    IconCase{"pausedWhenReady", std::nullopt, P::paused, DK::ready, false, S::paused},
                    IconCase{"preparingBeforeAttention", std::nullopt, P::active, DK::failed, true, S::preparing},
                    IconCase{"preparingWaitingForNetwork", std::nullopt, P::active, DK::waitingForNetwork, false,
                             S::preparing},
                    IconCase{"attention", std::nullopt, P::active, DK::ready, true, S::attention},
                    IconCase{"normal", std::nullopt, P::active, DK::ready, false, S::normal},
                    IconCase{"overrideWins", S::normal, P::paused, DK::downloading, true, S::normal},
                    IconCase{"overrideAttention", S::attention, P::active, DK::ready, false, S::attention},
                    // Not known yet: neither the paused slash nor a download.
                    IconCase{"checking", std::nullopt, P::checking, DK::downloading, true, S::checking},
                    // On and protecting nothing (waiting for approval, unreadable;
                    // failed: stopped, not answering, not installed): the failure,
                    // whatever else asks for the user.
                    IconCase{"unavailableIsAFailure", std::nullopt, P::unavailable, DK::ready, false, S::failed},
                    IconCase{"failedIsAFailure", std::nullopt, P::failed, DK::downloading, false, S::failed},
                    IconCase{"failedOverAnUpdate", std::nullopt, P::failed, DK::ready, true, S::failed},
                    IconCase{"unavailableOverAnUpdate", std::nullopt, P::unavailable, DK::ready, true, S::failed},
                    // A notice asks only while protection works.
                    IconCase{"noticeWhilePaused", std::nullopt, P::paused, DK::ready, true, S::paused},
                    IconCase{"overrideFailed", S::failed, P::active, DK::ready, false, S::failed},
                    IconCase{"overrideWhileChecking", S::normal, P::checking, DK::ready, false, S::normal}),
    [](const testing::TestParamInfo<IconCase>& info) { return std::string(info.param.name); });

// Each state its own words: a notice while protection works is not a failure.
TEST(MenuBarIconStateTest, Labels) {
    EXPECT_EQ(ferrow::app::accessibilityLabel(S::normal), "Ferrow: Protection active");
    EXPECT_EQ(ferrow::app::accessibilityLabel(S::attention), "Ferrow: Protection active, something needs your attention");
    EXPECT_EQ(ferrow::app::accessibilityLabel(S::paused), "Ferrow: Protection paused");
    EXPECT_EQ(ferrow::app::accessibilityLabel(S::preparing), "Ferrow: Downloading blocklist");
    EXPECT_EQ(ferrow::app::accessibilityLabel(S::checking), "Ferrow: Checking protection");
    EXPECT_EQ(ferrow::app::accessibilityLabel(S::failed), "Ferrow: Protection not working");
}
