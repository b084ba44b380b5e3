#include "dnsproxy/RuntimeStatusPublisher.h"

#include "shared/ProxyRuntimeStatus.h"

namespace ferrow::dnsproxy {

bool RuntimeStatusPublisher::publish(const filter::BlocklistFilter::LoadedArtifactInfo& info) {
    std::lock_guard lock(mutex_);
    const bool written = shared::ProxyRuntimeStatus::publish(supportDir_, info.formatVersion, info.buildInfo);
    const std::string facts =
        "format=" + std::to_string(info.formatVersion) + ", build=" + info.buildInfo.value_or("V3");
    if (written) {
        logger_.write(platform::LogLevel::info, "Runtime status published: " + facts);
    } else {
        logger_.write(platform::LogLevel::warning,
                      "Runtime status not published (" + (supportDir_ / shared::ProxyRuntimeStatus::fileName).string() +
                          " cannot be written): " + facts);
    }
    return written;
}

}  // namespace ferrow::dnsproxy
