/*
 * Turns the updater's failure kind into a failed activity whose reason is a fixed catalog
 * sentence, with the updater's own message carried along as the detail.
 */
#include "app/core/protection/BlocklistUpdateActivity.h"

namespace ferrow::app {

BlocklistUpdateActivity BlocklistUpdateActivity::failed(const QString& failureKind, const QString& message) {
    // Stays in place when no branch below matches, so an empty or unknown kind still yields a
    // reason.
    const char* reason = QT_TRANSLATE_NOOP("Ferrow", "Update failed");
    if (failureKind == QLatin1String("network")) {
        reason = QT_TRANSLATE_NOOP("Ferrow", "The download server could not be reached.");
    } else if (failureKind == QLatin1String("server")) {
        reason = QT_TRANSLATE_NOOP("Ferrow", "The download server answered with an error.");
    } else if (failureKind == QLatin1String("integrity")) {
        reason = QT_TRANSLATE_NOOP("Ferrow", "The downloaded blocklist was damaged.");
    } else if (failureKind == QLatin1String("disk")) {
        reason = QT_TRANSLATE_NOOP("Ferrow", "The blocklist could not be saved.");
    }
    return failed(FailureReason{QString::fromUtf8(reason), message});
}

}  // namespace ferrow::app
