/*
 * Keeps the proxy's status file in step with the loaded blocklist. publish writes the facts of a
 * load and remembers them; renew freshens the file and, if that fails, writes the remembered facts
 * again. Both hold mutex_ throughout, so a renewal cannot put older facts over a newer load.
 */
#include "dnsproxy/RuntimeStatusPublisher.h"

#include "shared/ProxyRuntimeStatus.h"

namespace ferrow::dnsproxy {

// Needs mutex_ held. The facts are stored before the attempt, so a later renew can make good a
// failed write.
bool RuntimeStatusPublisher::write(const filter::BlocklistFilter::LoadedArtifactInfo& info) {
    last_ = info;
    return shared::ProxyRuntimeStatus::publish(supportDir_, info.formatVersion, info.buildInfo);
}

bool RuntimeStatusPublisher::publish(const filter::BlocklistFilter::LoadedArtifactInfo& info) {
    std::lock_guard lock(mutex_);
    const bool written = write(info);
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

bool RuntimeStatusPublisher::renew() {
    std::lock_guard lock(mutex_);
    const bool renewed = shared::ProxyRuntimeStatus::renew(supportDir_) || (last_ && write(*last_));
    // Equal values mean a change: a failure (false) while not yet failing (false), or a success
    // (true) while failing (true). A repeated failure compares false with true and logs nothing.
    if (renewed == renewalFailing_) {
        renewalFailing_ = !renewed;
        const std::string file = (supportDir_ / shared::ProxyRuntimeStatus::fileName).string();
        if (renewed) {
            logger_.write(platform::LogLevel::info, "Runtime status renewed again: " + file);
        } else {
            logger_.write(platform::LogLevel::warning,
                          "Runtime status not renewed (" + file + " cannot be written): readers take the proxy for stopped");
        }
    }
    return renewed;
}

}  // namespace ferrow::dnsproxy
