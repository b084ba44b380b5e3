/*
 * Builds the device service's errors and their translated texts; only a server error carries its
 * own message instead of a fixed one.
 */
#include "app/core/devices/DeviceError.h"

#include <QCoreApplication>

namespace ferrow::app {

// what_ is computed from kind_ and message_, so both must stay declared before it.
DeviceError::DeviceError(Kind kind, QString message)
    : kind_(kind), message_(std::move(message)), what_(errorDescription().toStdString()) {}

QString DeviceError::errorDescription() const {
    switch (kind_) {
        case Kind::serverError: return message_;
        case Kind::networkError:
            return QCoreApplication::translate("DeviceError", "Network error. Please check your connection.");
        case Kind::deviceNotFound: return QCoreApplication::translate("DeviceError", "Device not found.");
        case Kind::unauthorized: return QCoreApplication::translate("DeviceError", "Please sign in to manage devices.");
    }
    return {};
}

}  // namespace ferrow::app
