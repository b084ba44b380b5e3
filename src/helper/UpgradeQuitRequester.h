#pragma once

#include <chrono>
#include <sys/types.h>
#include <vector>

#include "helper/HelperPaths.h"
#include "platform/Logger.h"

namespace ferrow::helper {

// Asks every running Ferrow to quit before the package is replaced: for each
// `/run/user/<uid>/ferrow/upgrade.port` that belongs to that uid (folder and
// file owned by it, file 0600, no links) it sends "UPGRADE <token>\n" and
// counts the uid when "OK\n" comes back, then waits a while for those
// applications to close their listeners.
class UpgradeQuitRequester {
public:
    static constexpr size_t maxPortFileSize = 128;
    static constexpr std::chrono::milliseconds exchangeLimit{2000};
    static constexpr std::chrono::milliseconds exitLimit{10000};

    UpgradeQuitRequester(HelperPaths paths, platform::Logger logger);

    // The uids whose application agreed to quit, in ascending order.
    std::vector<uid_t> run();

private:
    HelperPaths paths_;
    platform::Logger logger_;
};

}  // namespace ferrow::helper
