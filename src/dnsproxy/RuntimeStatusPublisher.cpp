#include "dnsproxy/RuntimeStatusPublisher.h"

#include "shared/ProxyRuntimeStatus.h"

namespace ferrow::dnsproxy {

bool RuntimeStatusPublisher::publish(const filter::BlocklistFilter::LoadedArtifactInfo& info) {
    std::lock_guard lock(mutex_);
    return shared::ProxyRuntimeStatus::publish(supportDir_, info.formatVersion, info.buildInfo);
}

}  // namespace ferrow::dnsproxy
