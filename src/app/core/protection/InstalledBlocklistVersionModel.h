#pragma once

#include <filesystem>

#include "app/core/protection/BlocklistVersionModel.h"

namespace ferrow::shared {
class SharedConfig;
}

namespace ferrow::app {

// The version model over the support folder: config.json, proxy-status.json
// (a missing or damaged file, or one without the loaded format, leaves the
// loaded version unknown) and the V4 manifest (absent when it does not
// decode). Reads only; refreshes at construction and on request.
class InstalledBlocklistVersionModel : public BlocklistVersionModel {
    Q_OBJECT
public:
    InstalledBlocklistVersionModel(shared::SharedConfig& config, std::filesystem::path supportDir,
                                   QObject* parent = nullptr);

    void refresh() override;

private:
    shared::SharedConfig& config_;
    std::filesystem::path supportDir_;
};

}  // namespace ferrow::app
