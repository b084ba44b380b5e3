#pragma once

#include <QString>
#include <exception>
#include <optional>

namespace ferrow::app {

class Localizer;

// The text an account page shows for a failed request: the account
// service's own texts in the application's language, a passkey or device
// failure's description, else the error's message. A cancelled passkey
// prompt has no text (nothing is shown).
struct AccountErrorText {
    static std::optional<QString> describe(std::exception_ptr error, const Localizer& localizer);
};

}  // namespace ferrow::app
