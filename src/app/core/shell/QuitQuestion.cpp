#include "app/core/shell/QuitQuestion.h"

#include <QtGlobal>

namespace ferrow::app {

QuitQuestion::Situation QuitQuestion::situation(ProtectionState::Kind state, bool setupCompleted, bool trustedPause) {
    // Before the set-up has completed only a proxy already running protects.
    if (!setupCompleted && state != ProtectionState::Kind::active) return Situation::notSetUp;
    if (trustedPause) return Situation::trustedPause;
    switch (state) {
        case ProtectionState::Kind::active: return Situation::active;
        case ProtectionState::Kind::paused: return Situation::paused;
        case ProtectionState::Kind::checking: return Situation::checking;
        case ProtectionState::Kind::unavailable:
        case ProtectionState::Kind::failed: return Situation::unavailable;
    }
    return Situation::checking;
}

const char* QuitQuestion::leaves(Situation situation) {
    switch (situation) {
        case Situation::active:
            return QT_TRANSLATE_NOOP("Ferrow",
                                     "Protection stays on: the DNS proxy and the content filter keep running as "
                                     "system services.");
        case Situation::paused:
            return QT_TRANSLATE_NOOP("Ferrow",
                                     "Protection stays paused: quitting does not switch it back on. Open Ferrow again "
                                     "to enable it.");
        case Situation::trustedPause:
            return QT_TRANSLATE_NOOP("Ferrow",
                                     "Protection stays paused for this trusted Wi-Fi network, and does not come back "
                                     "on when you leave it until you open Ferrow again.");
        case Situation::unavailable:
            return QT_TRANSLATE_NOOP("Ferrow",
                                     "Protection is not working now, and quitting leaves it so. Open Ferrow again to "
                                     "repair it.");
        case Situation::checking:
            return QT_TRANSLATE_NOOP("Ferrow",
                                     "Ferrow has not finished checking protection. The DNS proxy and the content "
                                     "filter run as system services: quitting leaves them as they are.");
        case Situation::notSetUp:
            return QT_TRANSLATE_NOOP("Ferrow",
                                     "Nothing protects this computer yet: Ferrow's set-up is not complete. Open "
                                     "Ferrow again to finish it.");
    }
    return "";
}

const char* QuitQuestion::until(bool withTray) {
    return withTray ? QT_TRANSLATE_NOOP("Ferrow",
                                        "Until you open Ferrow again, it shows no tray icon or notifications, and "
                                        "trusted Wi-Fi networks do not pause filtering.")
                    : QT_TRANSLATE_NOOP("Ferrow",
                                        "Until you open Ferrow again, it shows no notifications, and trusted Wi-Fi "
                                        "networks do not pause filtering.");
}

}  // namespace ferrow::app
