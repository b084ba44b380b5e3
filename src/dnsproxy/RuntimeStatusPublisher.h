#pragma once

#include <filesystem>
#include <mutex>

#include "filter/BlocklistFilter.h"
#include "platform/Logger.h"

namespace ferrow::dnsproxy {

// Writes proxy-status.json after each blocklist load and logs the outcome;
// publications are serialised so that the last load is the one the file shows.
class RuntimeStatusPublisher {
public:
    RuntimeStatusPublisher(std::filesystem::path supportDir, platform::Logger logger)
        : supportDir_(std::move(supportDir)), logger_(std::move(logger)) {}

    // Returns whether the file was written.
    bool publish(const filter::BlocklistFilter::LoadedArtifactInfo& info);

private:
    std::filesystem::path supportDir_;
    platform::Logger logger_;
    std::mutex mutex_;
};

}  // namespace ferrow::dnsproxy
