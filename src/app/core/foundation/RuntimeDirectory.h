#pragma once

#include <QString>

#include "platform/Logger.h"

namespace ferrow::app {

// The user's runtime folder, for the single-instance lock and the sockets:
// Qt's choice ($XDG_RUNTIME_DIR, else <temp>/runtime-<user>) when it is a
// folder of this user; otherwise (no $XDG_RUNTIME_DIR and another user made
// <temp>/runtime-<user> first) a private folder in the user's cache folder,
// `<cache>/Ferrow/runtime-<host>` (0700). Empty when none can be had.
class RuntimeDirectory {
public:
    static QString locate(const platform::Logger& logger);

    // The private folder below `cacheDirectory`, made or checked: a folder
    // (not a link) of this user, 0700. Empty when it cannot be.
    static QString privateFolder(const QString& cacheDirectory, const platform::Logger& logger);
};

}  // namespace ferrow::app
