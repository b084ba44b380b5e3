#pragma once

#include <QObject>
#include <functional>
#include <optional>

#include "shared/BlocklistPreset.h"
#include "shared/BlocklistUserConfig.h"

namespace ferrow::app {

// A choice of one category preset over the user's current configuration.
// Observers hear of the preset only when its identity changes (a preset
// with the same id replaces the stored one silently) and of the
// configuration only when it differs. No screen shows it. Main thread only.
class PresetSelectorModel : public QObject {
    Q_OBJECT
public:
    using Apply = std::function<void(const shared::BlocklistPreset&)>;

    PresetSelectorModel(shared::BlocklistUserConfig config, Apply onApply, QObject* parent = nullptr)
        : QObject(parent), currentConfig_(std::move(config)), onApply_(std::move(onApply)) {}

    const std::optional<shared::BlocklistPreset>& selectedPreset() const { return selectedPreset_; }
    void setSelectedPreset(std::optional<shared::BlocklistPreset> preset) {
        const bool same = preset.has_value() == selectedPreset_.has_value() && (!preset || *preset == *selectedPreset_);
        selectedPreset_ = std::move(preset);
        if (!same) emit selectedPresetChanged();
    }
    const shared::BlocklistUserConfig& currentConfig() const { return currentConfig_; }
    void setCurrentConfig(shared::BlocklistUserConfig config) {
        const bool same = config == currentConfig_;
        currentConfig_ = std::move(config);
        if (!same) emit currentConfigChanged();
    }
    // Hands the selected preset to the owner's action (nothing when none is selected).
    void apply() {
        if (selectedPreset_ && onApply_) onApply_(*selectedPreset_);
    }

signals:
    void selectedPresetChanged();
    void currentConfigChanged();

private:
    std::optional<shared::BlocklistPreset> selectedPreset_;
    shared::BlocklistUserConfig currentConfig_;
    Apply onApply_;
};

}  // namespace ferrow::app
