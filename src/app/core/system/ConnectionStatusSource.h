#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "app/core/system/VpnConnectionStatus.h"

namespace ferrow::app {

// Where the content filter's connection status comes from as it changes.
class ConnectionStatusSource {
public:
    using Changed = std::function<void(VpnConnectionStatus)>;

    virtual ~ConnectionStatusSource() = default;

    // A registration that hands every later status change to `changed`, on
    // the main thread, until it is destroyed.
    virtual std::unique_ptr<QObject> observe(Changed changed) = 0;
};

}  // namespace ferrow::app
