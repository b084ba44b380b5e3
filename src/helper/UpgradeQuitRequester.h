#pragma once

#include <chrono>
#include <sys/types.h>
#include <vector>

#include "helper/HelperPaths.h"
#include "platform/Logger.h"

namespace ferrow::helper {

// Asks every running Ferrow to quit before the package is replaced. A
// Ferrow listens in `<runtime folder>/ferrow/`: `/run/user/<uid>` normally;
// without $XDG_RUNTIME_DIR, `/tmp/runtime-<name>` (Qt's), or when that is
// another user's, `<home>/.cache/Ferrow/runtime-<host>` (the application's
// own). For each such `ferrow/` of a uid (every folder below /run/user,
// /tmp or the home owned by it and no link, the last one 0700) holding
// `upgrade.token` (owned by it, 0600, no link) and the socket
// `upgrade.sock` (owned by it, no link; reached through the opened inode,
// so a link swapped in later is not followed) it sends "UPGRADE <token>\n"
// and counts the uid when "OK\n" comes back (an application busy starting
// may take a few seconds to answer), then waits a while for those
// applications to close their listeners. Every folder is asked at once,
// all within one exchange limit, so folders that never answer (or many of
// them) cost that limit once: the whole run ends within the exchange limit
// and the exit limit. The accounts come from the system's user database
// (below another root, its /etc/passwd).
class UpgradeQuitRequester {
public:
    static constexpr size_t maxTokenFileSize = 128;
    static constexpr std::chrono::milliseconds exchangeLimit{10000};
    static constexpr std::chrono::milliseconds exitLimit{10000};

    struct Limits {
        // For every exchange together, from the first connection.
        std::chrono::milliseconds exchange = exchangeLimit;
        // For the applications that agreed to close their listeners.
        std::chrono::milliseconds exit = exitLimit;
    };

    UpgradeQuitRequester(HelperPaths paths, platform::Logger logger);
    UpgradeQuitRequester(HelperPaths paths, platform::Logger logger, Limits limits);

    // The uids whose application agreed to quit, in ascending order.
    std::vector<uid_t> run();

private:
    HelperPaths paths_;
    platform::Logger logger_;
    Limits limits_;
};

}  // namespace ferrow::helper
