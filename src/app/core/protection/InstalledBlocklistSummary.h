#pragma once

#include <QString>

#include "shared/InstalledBlocklistInfo.h"

namespace ferrow::app {

// The installed list's one-line summary ("V4 · 2026.12.13 · 14.2 MB ·
// 13 Dec 2026 09:12") with its size and date in the in-app locale of the
// moment, or "Not downloaded yet" in the in-app language.
class InstalledBlocklistSummary {
public:
    static QString text(const shared::InstalledBlocklistInfo& info);
    // An abbreviated date ("Mar 1, 2025", "1. März 2025") and a short time:
    // the locale's long date without the weekday, the month shortened.
    static QString abbreviatedDateTime(shared::InstalledBlocklistInfo::Date date);
};

}  // namespace ferrow::app
