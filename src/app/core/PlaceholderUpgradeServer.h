#pragma once

#include "app/core/UpgradeServer.h"

namespace ferrow::app {

// Stands in until the hand-off listener is built: nothing listens.
class PlaceholderUpgradeServer : public UpgradeServer {
    Q_OBJECT
public:
    using UpgradeServer::UpgradeServer;

    bool isUpgrading() const override { return false; }
    void start() override {}
    void stop() override {}
};

}  // namespace ferrow::app
