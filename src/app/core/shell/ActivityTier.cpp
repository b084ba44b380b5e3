/*
 * Gives each tier its enumerator's name, used in log lines; a value outside the enum yields a null
 * string.
 */
#include "app/core/shell/ActivityTier.h"

namespace ferrow::app {

QString ActivityTier::description(Value tier) {
    switch (tier) {
        case activeUI: return QStringLiteral("activeUI");
        case foreground: return QStringLiteral("foreground");
        case background: return QStringLiteral("background");
    }
    return {};
}

}  // namespace ferrow::app
