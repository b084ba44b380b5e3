#pragma once

#include <QString>
#include <chrono>

#include "app/core/foundation/FailureReason.h"
#include "platform/Logger.h"

namespace ferrow::app {

// The always-on keep-alive agent: an XDG autostart entry and a systemd user
// unit (Restart=always, enabled where a user manager runs), both starting
// `Ferrow --autostart`. A second Ferrow started that way exits with
// `alreadyRunningExitStatus`, which the unit lists in
// RestartPreventExitStatus, so the unit never restarts in a loop.
class AlwaysOnAgent {
public:
    static constexpr const char* unitName = "quenmark.Tolvane.keepalive.service";
    static constexpr const char* autostartName = "quenmark.Tolvane.keepalive.desktop";
    static constexpr int alreadyRunningExitStatus = 3;

    struct Options {
        QString configDirectory;   // the user's configuration folder (~/.config)
        QString runtimeDirectory;  // the user's runtime folder; a user manager runs when it holds systemd/private
        QString executable;        // the Ferrow executable
        QString systemctl = QStringLiteral("/usr/bin/systemctl");
        std::chrono::milliseconds timeLimit{10000};
    };

    AlwaysOnAgent(Options options, platform::Logger logger);

    // Registers (true) or unregisters (false) both; true only when every step
    // worked. Failures are logged ("Failed to set always-on mode: ...").
    bool setAlwaysOnMode(bool enabled);
    // The same without logging a failure: its reason goes to `error`.
    bool setAlwaysOnMode(bool enabled, FailureReason& error);

    bool userManagerRuns() const;
    QString autostartPath() const;
    QString unitPath() const;
    QString autostartEntry() const;
    QString unitFile() const;
    // A quoted command word for Exec= of a desktop entry.
    static QString desktopWord(const QString& word);

private:
    bool systemctl(const QStringList& arguments, FailureReason& error) const;
    bool registerAgent(FailureReason& error);
    bool unregisterAgent(FailureReason& error);

    Options options_;
    platform::Logger logger_;
};

}  // namespace ferrow::app
