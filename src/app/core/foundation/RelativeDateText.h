#pragma once

#include <QDateTime>
#include <QString>

namespace ferrow::app {

// How long ago (or ahead, for a clock that runs late) a moment lies from
// `now`, in the largest whole unit that fits: "3 hr. ago", "in 2 days"
// (short) or "3h ago", "in 2d" (abbreviated). Under a second reads "now".
class RelativeDateText {
public:
    enum class Style { shortUnits, abbreviated };

    static QString format(const QDateTime& moment, const QDateTime& now, Style style);
};

}  // namespace ferrow::app
