#pragma once

#include <QJsonValue>

namespace ferrow::app {

// Whether a request to quit is granted, decided over the state of the
// moment; the first rule that applies decides: an application update, an
// installer upgrade, an uninstall (all three release the always-on agent
// first when always-on is set), the end of the session, the parental lock,
// always-on mode (windows close instead), quit protection (ask first).
class QuitPolicy {
public:
    enum class Reply { terminateNow, cancel, terminateLater };

    struct Inputs {
        bool performingUpdate = false;
        bool upgrading = false;
        bool uninstalling = false;
        // Log out, shut down or restart (logind, the session manager, SIGTERM).
        bool sessionEnding = false;
        bool parentalControlEnabled = false;
        bool parentalControlLocked = false;
        // The stored preferences as found: only a Boolean counts.
        QJsonValue alwaysOnEnabled;
        QJsonValue quitProtectionEnabled;
    };

    struct Decision {
        Reply reply = Reply::terminateNow;
        bool releaseAlwaysOn = false;
        bool closeWindows = false;
        bool askForConfirmation = false;
        const char* logLine = nullptr;  // none for a plain quit

        bool operator==(const Decision&) const = default;
    };

    static Decision decide(const Inputs& inputs);
    // "alwaysOnEnabled": true only when it holds the Boolean true.
    static bool isAlwaysOnEnabled(const QJsonValue& stored) { return stored.isBool() && stored.toBool(); }
    // "quitProtectionEnabled": true unless it holds the Boolean false.
    static bool isQuitProtectionEnabled(const QJsonValue& stored) { return !stored.isBool() || stored.toBool(); }
};

}  // namespace ferrow::app
