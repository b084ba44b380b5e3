#pragma once

#include <QString>

#include "app/core/foundation/FailureReason.h"
#include "platform/Logger.h"

namespace ferrow::app {

// Launch at login: an XDG autostart entry of our own,
// `<config>/autostart/ferrow.desktop`, that starts `Ferrow --autostart`.
// Registering writes the whole entry atomically (a symbolic link at that
// path is replaced, not followed); unregistering removes it. Nothing else
// is touched. Main thread.
class LoginItemService {
public:
    static constexpr const char* entryName = "ferrow.desktop";

    struct Options {
        QString configDirectory;  // $XDG_CONFIG_HOME, else ~/.config
        QString executable;       // the installed Ferrow
    };

    LoginItemService(Options options, platform::Logger logger);

    QString entryPath() const;
    QString entry() const;
    // An entry of ours stands at the path (a regular file).
    bool isRegistered() const;

    // Registers (true) or unregisters (false); false with the reason in
    // `error`, which is also logged ("Failed to set launch at login: ...").
    bool setRegistered(bool enabled, FailureReason& error);

private:
    Options options_;
    platform::Logger logger_;
};

}  // namespace ferrow::app
