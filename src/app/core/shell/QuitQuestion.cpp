/*
 * Picks the situation that describes protection at the moment of quitting and supplies the
 * matching texts. The plain situation() holds the rules, the overload feeds it from the live
 * objects, and follow() tells a caller when to ask again.
 */
#include "app/core/shell/QuitQuestion.h"

#include <QObject>
#include <QtGlobal>

#include "app/core/networks/WiFiDetector.h"
#include "app/core/shell/AppState.h"

namespace ferrow::app {

QuitQuestion::Situation QuitQuestion::situation(ProtectionState::Kind state, bool setupCompleted, bool trustedPause) {
    // Before the set-up has completed only a proxy already running protects.
    if (!setupCompleted && state != ProtectionState::Kind::active) return Situation::notSetUp;
    // Comes before the switch because a trusted network's pause needs its own text, whatever state
    // is reported alongside it.
    if (trustedPause) return Situation::trustedPause;
    switch (state) {
        case ProtectionState::Kind::active: return Situation::active;
        case ProtectionState::Kind::paused: return Situation::paused;
        case ProtectionState::Kind::checking: return Situation::checking;
        case ProtectionState::Kind::unavailable:
        case ProtectionState::Kind::failed: return Situation::unavailable;
    }
    // There is no default case, so the compiler can warn about a new state; a value outside the
    // enum reads as checking.
    return Situation::checking;
}

// A trusted network alone is not a pause: the detector must also have disabled the extensions for
// it. Without a detector the answer is no.
QuitQuestion::Situation QuitQuestion::situation(const AppState& state, const WiFiDetector* wifi) {
    return situation(state.protectionState(), state.hasCompletedSetup(),
                     wifi && wifi->isTrustedNetwork() && wifi->extensionsDisabledForTrust());
}

// Does not call back at once, so the caller reads the first situation itself. The connections end
// with the context or the sender, and one change may call back more than once.
void QuitQuestion::follow(const AppState& state, const WiFiDetector* wifi, QObject* context,
                          std::function<void()> changed) {
    QObject::connect(&state, &AppState::protectionChanged, context, changed);
    if (!wifi) return;
    QObject::connect(wifi, &WiFiDetector::extensionsDisabledForTrustChanged, context, changed);
    QObject::connect(wifi, &WiFiDetector::networkChanged, context, changed);
}

// QT_TRANSLATE_NOOP only marks the text for the catalogs and returns the English key; the caller
// translates it in the context Ferrow. Rewording a text here changes its key, and existing
// translations no longer match.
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
                                     "Quitting switches protection back on: a trusted Wi-Fi network pauses it only "
                                     "while Ferrow runs.");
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

// The two variants are whole sentences, so translators need not join fragments.
const char* QuitQuestion::until(bool withTray) {
    return withTray ? QT_TRANSLATE_NOOP("Ferrow",
                                        "Until you open Ferrow again, it shows no tray icon or notifications, and "
                                        "trusted Wi-Fi networks do not pause filtering.")
                    : QT_TRANSLATE_NOOP("Ferrow",
                                        "Until you open Ferrow again, it shows no notifications, and trusted Wi-Fi "
                                        "networks do not pause filtering.");
}

}  // namespace ferrow::app
