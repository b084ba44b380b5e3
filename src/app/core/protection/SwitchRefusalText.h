#pragma once

#include <QString>

namespace ferrow::app {

class Localizer;

// What a refused switch of protection says, kept in English as the daemon
// or the application wrote it and translated where it is shown: the
// daemon's reason where the catalogs know it (the back-off's wait written
// with the language's digits), any other reason as the daemon wrote it.
class SwitchRefusalText {
public:
    // The English text of a refusal: "Invalid PIN" for a wrong or missing
    // PIN, the daemon's own reason otherwise, and without one (the daemon
    // unreachable and the fallback failed) that the switch failed.
    static QString message(const QString& daemonText, bool enabling);
    // The text in the in-app language, or the platform's (notifications).
    static QString localized(const Localizer& localizer, const QString& text, bool platform = false);
};

}  // namespace ferrow::app
