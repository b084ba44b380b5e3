/*
 * Maps the account regions to their stored codes and display names. Parsing searches allCases()
 * through rawValue(), so both directions share one table of codes.
 */
#include "app/core/AuthRegion.h"

namespace ferrow::app {

QList<AuthRegion> AuthRegion::allCases() { return {eu, us, apac}; }

std::optional<AuthRegion> AuthRegion::fromRawValue(const QString& raw) {
    // The match is exact and case-sensitive: "eu" gives a region, "EU" gives nullopt. A region
    // left out of allCases() could not be parsed.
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

QString AuthRegion::displayName() const {
    switch (value_) {
        case eu: return QStringLiteral("Europe (GDPR)");
        case us: return QStringLiteral("United States");
        case apac: return QStringLiteral("Asia-Pacific");
    }
    return {};
}

}  // namespace ferrow::app
