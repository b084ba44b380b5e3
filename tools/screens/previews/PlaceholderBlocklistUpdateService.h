#pragma once

#include "app/core/protection/BlocklistUpdateService.h"

namespace ferrow::app {

// Stands in until the update service is built: the download is ready and
// nothing is started.
class PlaceholderBlocklistUpdateService : public BlocklistUpdateService {
    Q_OBJECT
public:
    using BlocklistUpdateService::BlocklistUpdateService;

    BlocklistDownloadStatus downloadStatus() const override { return BlocklistDownloadStatus::ready(); }
    void start() override {}
    void triggerUpdate(bool, std::function<void()> done) override {
        if (done) done();
    }
};

}  // namespace ferrow::app
