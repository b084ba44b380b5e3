#include "app/core/devices/PasskeyError.h"

#include <QCoreApplication>

namespace ferrow::app {

// Fixes the what() text at construction, in the language active then; `canceled` gets an
// untranslated fallback, since it has no description.
PasskeyError::PasskeyError(Kind kind) : kind_(kind) {
    const std::optional<QString> text = errorDescription();
    what_ = text ? text->toStdString() : std::string("The passkey operation was canceled.");
}

// Translates anew on each call; nullopt tells the caller there is nothing to show.
std::optional<QString> PasskeyError::errorDescription() const {
    switch (kind_) {
        case Kind::canceled: return std::nullopt;
        case Kind::noCredential: return QCoreApplication::translate("PasskeyError", "No passkey credential was returned.");
        case Kind::invalidServerResponse:
            return QCoreApplication::translate("PasskeyError", "The server returned an invalid passkey challenge.");
    }
    return std::nullopt;
}

}  // namespace ferrow::app
