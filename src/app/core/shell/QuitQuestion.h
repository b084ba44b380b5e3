#pragma once

#include <functional>

#include "app/core/protection/ProtectionState.h"

class QObject;

namespace ferrow::app {

class AppState;
class WiFiDetector;

// What the quit question says quitting leaves, by the protection state the
// surfaces show when it is asked: the DNS proxy and the content filter are
// system services and go on without the application, so quitting changes
// what protects the computer only where the application itself holds
// something: a trusted network's pause, which quitting ends (the switch back
// on runs before the application exits). The texts are English keys of the
// catalogs.
class QuitQuestion {
public:
    enum class Situation {
        // Filtering on and the proxy running.
        active,
        // Paused by the user.
        paused,
        // Paused while on a trusted Wi-Fi network.
        trustedPause,
        // On, and the proxy stopped, not answering, not installed or waiting for approval.
        unavailable,
        // The first check has not returned yet.
        checking,
        // The set-up has not completed and nothing protects yet.
        notSetUp,
    };

    static Situation situation(ProtectionState::Kind state, bool setupCompleted, bool trustedPause);
    // As the application's state and the Wi-Fi detector (may be null) show it now.
    static Situation situation(const AppState& state, const WiFiDetector* wifi);
    // Calls `changed` (in `context`) whenever that situation may have changed.
    static void follow(const AppState& state, const WiFiDetector* wifi, QObject* context, std::function<void()> changed);
    // The box's first line: what quitting leaves of protection.
    static const char* leaves(Situation situation);
    // Its second line: what goes with the application until it runs again.
    static const char* until(bool withTray);
};

}  // namespace ferrow::app
