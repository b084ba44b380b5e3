#pragma once

#include <filesystem>
#include <mutex>

#include "filter/BlocklistFilter.h"

namespace ferrow::dnsproxy {

// Writes proxy-status.json after each blocklist load; publications are
// serialised so that the last load is the one the file shows.
class RuntimeStatusPublisher {
public:
    explicit RuntimeStatusPublisher(std::filesystem::path supportDir) : supportDir_(std::move(supportDir)) {}

    // Returns whether the file was written.
    bool publish(const filter::BlocklistFilter::LoadedArtifactInfo& info);

private:
    std::filesystem::path supportDir_;
    std::mutex mutex_;
};

}  // namespace ferrow::dnsproxy
