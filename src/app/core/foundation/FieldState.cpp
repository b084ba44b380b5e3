/*
 * Turns a state's kind into its text name; the return after the switch serves a value outside the
 * enumerators.
 */
#include "app/core/foundation/FieldState.h"

namespace ferrow::app {

QString FieldState::name() const {
    switch (kind) {
        case Kind::normal: return QStringLiteral("normal");
        case Kind::error: return QStringLiteral("error");
        case Kind::success: return QStringLiteral("success");
        case Kind::disabled: return QStringLiteral("disabled");
    }
    return QStringLiteral("normal");
}

}  // namespace ferrow::app
