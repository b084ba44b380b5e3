#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "filter/BlocklistFilter.h"
#include "platform/Logger.h"

namespace ferrow::dnsproxy {

// Writes proxy-status.json after each blocklist load and logs the outcome;
// publications are serialised so that the last load is the one the file shows.
// While the proxy runs, renew() keeps the file fresh for its readers.
class RuntimeStatusPublisher {
public:
    RuntimeStatusPublisher(std::filesystem::path supportDir, platform::Logger logger)
        : supportDir_(std::move(supportDir)), logger_(std::move(logger)) {}

    // Returns whether the file was written.
    bool publish(const filter::BlocklistFilter::LoadedArtifactInfo& info);
    // Renews the file's modification time; a file that is missing or cannot
    // be renewed is written again from the last load. A failure is logged
    // when it starts and when it ends, not at every renewal.
    bool renew();

private:
    bool write(const filter::BlocklistFilter::LoadedArtifactInfo& info);

    std::filesystem::path supportDir_;
    platform::Logger logger_;
    std::mutex mutex_;
    std::optional<filter::BlocklistFilter::LoadedArtifactInfo> last_;
    bool renewalFailing_ = false;
};

}  // namespace ferrow::dnsproxy
