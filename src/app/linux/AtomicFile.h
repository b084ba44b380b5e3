#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

#include "app/core/foundation/FailureReason.h"

namespace ferrow::app {

// Whole-file writes and removals of the user's own desktop files. A write
// goes to a fresh temporary file beside the target, is flushed to disk and
// renamed over the target, so readers see the old or the new content and
// never a part; whatever stands at the path (a symbolic link included) is
// replaced, never followed. The folder is created when missing.
class AtomicFile {
public:
    // False with why in `error` (its detail "<path>: <the system's error>");
    // nothing is left behind.
    static bool write(const QString& path, const QByteArray& contents, mode_t mode, FailureReason& error);
    // Removes the entry itself (a link, not its target); absent is success.
    // `removed` tells whether something was there.
    static bool remove(const QString& path, bool& removed, FailureReason& error);
};

}  // namespace ferrow::app
