/*
 * Rethrows a stored failure to sort it by type, then takes the text that type offers. The handlers
 * are tried from top to bottom, so the specific types must stay above std::exception.
 */
#include "app/core/account/AccountErrorText.h"

#include "app/core/account/AuthError.h"
#include "app/core/account/NetworkError.h"
#include "app/core/devices/DeviceError.h"
#include "app/core/devices/PasskeyError.h"
#include "app/core/foundation/Localizer.h"

namespace ferrow::app {

std::optional<QString> AccountErrorText::describe(std::exception_ptr error, const Localizer& localizer) {
    try {
        // Needs a real exception: rethrowing a null pointer is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const PasskeyError& e) {
        if (e.kind() == PasskeyError::Kind::canceled) return std::nullopt;
        return localizer.localized(e.errorDescription().value_or(QString::fromUtf8(e.what())));
    } catch (const AuthError& e) {
        return e.localizedDescription(localizer);
    } catch (const DeviceError& e) {
        return e.errorDescription();
    } catch (const NetworkError& e) {
        return localizer.localized(e.errorDescription());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        // Something thrown that is not a std::exception has no message to read, so a general
        // sentence stands in.
        return localizer.localized(QStringLiteral("Something went wrong. Please try again."));
    }
}

}  // namespace ferrow::app
