// The preset selector model: which writes wake observers.

#include <gtest/gtest.h>

#include "app/core/protection/PresetSelectorModel.h"

using namespace ferrow;
using app::PresetSelectorModel;
using shared::BlocklistPreset;

// Drives one selector model through a series of writes and counts its two change signals, so that
// a write which changes nothing is shown to stay silent. The counters are never reset, so each
// expectation builds on the writes before it.
TEST(PresetSelectorModelTest, ObserversHearOnlyRealChanges) {
    std::vector<std::string> applied;
    shared::BlocklistUserConfig config;
    config.enabledCategories = {shared::BlocklistCategory::drugs};
    PresetSelectorModel model(config, [&](const BlocklistPreset& p) { applied.push_back(p.id); });
    int presets = 0, configs = 0;
    QObject::connect(&model, &PresetSelectorModel::selectedPresetChanged, [&] { ++presets; });
    QObject::connect(&model, &PresetSelectorModel::currentConfigChanged, [&] { ++configs; });

    BlocklistPreset strict{"strict", "Strict", "shield", "", {}, false, std::nullopt};
    BlocklistPreset renamed{"strict", "Very strict", "shield.fill", "", {}, false, std::nullopt};
    BlocklistPreset basic{"basic", "Basic", "shield", "", {}, true, std::nullopt};
    // Each number is the running total of signals after that write. `renamed` differs from
    // `strict` in name and icon but shares its id, so the total stays at 1; clearing the selection
    // counts as a change.
    const std::vector<std::pair<std::optional<BlocklistPreset>, int>> steps = {
        {std::nullopt, 0}, {strict, 1}, {renamed, 1}, {basic, 2}, {std::nullopt, 3}};
    for (const auto& [preset, expected] : steps) {
        model.setSelectedPreset(preset);
        EXPECT_EQ(presets, expected);
    }
    EXPECT_EQ(configs, 0);
    // The steps ended with no selection, so this write is the fourth change counted below.
    model.setSelectedPreset(renamed);
    EXPECT_EQ(model.selectedPreset()->nameKey, "Very strict");

    model.setCurrentConfig(config);
    EXPECT_EQ(configs, 0);
    // Differs from the current config only in its timestamp, which is enough to signal.
    auto later = config;
    later.lastModified = later.lastModified + std::chrono::seconds(1);
    model.setCurrentConfig(later);
    EXPECT_EQ(configs, 1);
    EXPECT_EQ(presets, 4);

    // The single entry also shows that none of the selections above ran the callback by
    // themselves.
    model.apply();
    EXPECT_EQ(applied, std::vector<std::string>{"strict"});
}
