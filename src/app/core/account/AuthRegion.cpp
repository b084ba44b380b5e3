/*
 * Lists the data regions and converts each to its raw value, back again, and to a display name.
 */
#include "app/core/account/AuthRegion.h"

namespace ferrow::app {

QList<AuthRegion> AuthRegion::allCases() { return {eu, us, apac}; }

std::optional<AuthRegion> AuthRegion::fromRawValue(const QString& raw) {
    // Searching through rawValue() keeps both directions in step; "EU" matches nothing and gives
    // nullopt.
    for (AuthRegion region : allCases()) {
        if (region.rawValue() == raw) return region;
    }
    return std::nullopt;
}

QString AuthRegion::rawValue() const {
    switch (value_) {
        case eu: return QStringLiteral("eu");
        case us: return QStringLiteral("us");
        case apac: return QStringLiteral("apac");
    }
    return {};
}

// Also the sort key of operator<, so the order is apac, eu, us.
QString AuthRegion::displayName() const {
    switch (value_) {
        case eu: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Europe (GDPR)"));
        case us: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "United States"));
        case apac: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Asia-Pacific"));
    }
    return {};
}

}  // namespace ferrow::app
