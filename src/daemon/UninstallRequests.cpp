/*
 * Tests an uninstall request step by step and passes an accepted one to the clean-up. Retention
 * level, parental lock, presence of the clean-up service and application path are tested in that
 * order; the first failing test sends the reply itself and ends the call. An accepted request
 * posts the filtering change and then moves the reply into performCleanup, which answers later
 * from its own queue.
 */
#include "daemon/UninstallRequests.h"

#include "shared/UninstallRetention.h"

namespace ferrow::daemon {

using Code = shared::TolvaneDaemonError::Code;
using Names = shared::DarwinNotificationCenter::Name;

UninstallRequests::UninstallRequests(SettingsAccess& access, ParentalLockGate& gate, UninstallCleanupService* uninstall)
    : access_(access), gate_(gate), uninstall_(uninstall) {}

void UninstallRequests::performUninstallCleanup(int64_t retentionLevel, std::string appPath,
                                                Protocol::OutcomeReply reply) {
    access_.log.info("performUninstallCleanup called with retentionLevel=" + std::to_string(retentionLevel) +
                     ", appPath=" + appPath);
    auto level = shared::uninstallRetentionFromRawValue(retentionLevel);
    if (!level) {
        access_.log.error("Invalid retention level: " + std::to_string(retentionLevel));
        reply(false, SettingsAccess::text(Code::invalidInput));
        return;
    }
    {
        // Held for the lock test alone, so neither the posting nor the clean-up runs under the
        // settings mutex. The gate is asked only while the settings are locked.
        std::lock_guard lock(access_.mutex);
        if (SettingsAccess::isLocked(access_.configs.loadConfig()) && !gate_.takeRecentValidation()) {
            access_.log.info("Operation rejected: parental controls are locked");
            reply(false, SettingsAccess::text(Code::settingsLocked));
            return;
        }
    }
    if (!uninstall_) {
        reply(false, "Uninstall is not available");
        return;
    }
    // performCleanup relies on its caller for this test. The exact reason goes to the log; the
    // client gets just the invalid-input text.
    if (auto problem = uninstall_->appPathProblem(appPath)) {
        access_.log.error("Refused uninstall of " + appPath + ": " + *problem);
        reply(false, SettingsAccess::text(Code::invalidInput));
        return;
    }
    // The uninstall switched filtering off first; its observers re-read the
    // state on the daemon's word (the application cannot post in the run folder).
    access_.post(Names::filteringStateChanged);
    uninstall_->performCleanup(*level, appPath, std::move(reply));
}

}  // namespace ferrow::daemon
