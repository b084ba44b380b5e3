/*
 * Turns an updater record, plus whether a blocklist is installed and a network path exists, into
 * the one state to show. The first matching test wins, so their order sets the priority.
 */
#include "app/core/protection/BlocklistDownloadStatus.h"

#include <algorithm>

#include "shared/BlocklistUpdaterStatus.h"

namespace ferrow::app {

double BlocklistDownloadStatus::fraction(const shared::BlocklistUpdaterStatus& status) {
    // Covers zero and negative totals before the division. Otherwise 30 of 120 bytes gives 0.25.
    if (status.bytesExpected < 1) return 0.0;
    // A damaged record may hold negative or oversized counts.
    return std::clamp(double(status.bytesReceived) / double(status.bytesExpected), 0.0, 1.0);
}

BlocklistDownloadStatus BlocklistDownloadStatus::indicator(const shared::BlocklistUpdaterStatus& status,
                                                           bool blocklistReady, bool hasNetworkPath) {
    using Phase = shared::BlocklistUpdaterStatus::Phase;
    using FailureKind = shared::BlocklistUpdaterStatus::FailureKind;
    if (blocklistReady) return ready();
    // Tested before the network path, so an active run keeps showing its progress without one.
    if (status.isActive()) return downloading(fraction(status));
    if (!hasNetworkPath) return waitingForNetwork();
    if (status.phase == Phase::failed && status.failureKind) {
        if (*status.failureKind == FailureKind::network) return waitingForNetwork();
        // The first two failures of a non-network kind fall through to a download at 0.
        if (status.consecutiveFailures >= 3) {
            const QString kind = QString::fromUtf8(shared::BlocklistUpdaterStatus::rawValue(*status.failureKind).data());
            return failed(kind, status.failureMessage ? QString::fromStdString(*status.failureMessage) : kind);
        }
    }
    return downloading(0.0);
}

}  // namespace ferrow::app
