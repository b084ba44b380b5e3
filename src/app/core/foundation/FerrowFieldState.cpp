/*
 * Maps a name to a state by exact, case-sensitive match; the message is kept for "error" and
 * dropped otherwise.
 */
#include "app/core/foundation/FerrowFieldState.h"

namespace ferrow::app {

FerrowFieldState FerrowFieldState::fromName(const QString& name, std::optional<QString> message) {
    if (name == QLatin1String("error")) return error(std::move(message));
    if (name == QLatin1String("success")) return success();
    if (name == QLatin1String("disabled")) return disabled();
    return normal();
}

}  // namespace ferrow::app
