#include "app/core/shell/MenuBarIconState.h"

#include <gtest/gtest.h>

using ferrow::app::BlocklistDownloadStatus;
using ferrow::app::IconTint;
using ferrow::app::MenuBarIconState;

namespace {

struct IconCase {
    const char* name;
    std::optional<MenuBarIconState> override;
    bool protectionActive;
    BlocklistDownloadStatus::Kind download;
    bool needsAttention;
    MenuBarIconState expected;
};

}  // namespace

class MenuBarIconStateTest : public testing::TestWithParam<IconCase> {};

TEST_P(MenuBarIconStateTest, DerivesTheState) {
    const IconCase& c = GetParam();
    EXPECT_EQ(ferrow::app::deriveMenuBarIconState(c.override, c.protectionActive, c.download, c.needsAttention),
              c.expected);
}

using DK = BlocklistDownloadStatus::Kind;
using S = MenuBarIconState;
INSTANTIATE_TEST_SUITE_P(
    Table, MenuBarIconStateTest,
    testing::Values(IconCase{"pausedDominates", std::nullopt, false, DK::downloading, true, S::paused},
                    IconCase{"pausedWhenReady", std::nullopt, false, DK::ready, false, S::paused},
                    IconCase{"preparingBeforeAttention", std::nullopt, true, DK::failed, true, S::preparing},
                    IconCase{"preparingWaitingForNetwork", std::nullopt, true, DK::waitingForNetwork, false,
                             S::preparing},
                    IconCase{"attention", std::nullopt, true, DK::ready, true, S::attention},
                    IconCase{"normal", std::nullopt, true, DK::ready, false, S::normal},
                    IconCase{"overrideWins", S::normal, false, DK::downloading, true, S::normal},
                    IconCase{"overrideAttention", S::attention, true, DK::ready, false, S::attention}),
    [](const testing::TestParamInfo<IconCase>& info) { return std::string(info.param.name); });

TEST(MenuBarIconStateTest, LabelsAndTint) {
    EXPECT_EQ(ferrow::app::accessibilityLabel(S::normal), "Ferrow: Protection active");
    EXPECT_EQ(ferrow::app::accessibilityLabel(S::attention), "Ferrow: Action needed");
    EXPECT_EQ(ferrow::app::accessibilityLabel(S::paused), "Ferrow: Protection paused");
    EXPECT_EQ(ferrow::app::accessibilityLabel(S::preparing), "Ferrow: Downloading blocklist");
    EXPECT_EQ(ferrow::app::iconTint(S::attention), (IconTint{0.9, 0.6, 0.1, 0.35}));
    for (S state : {S::normal, S::paused, S::preparing}) EXPECT_FALSE(ferrow::app::iconTint(state));
}
