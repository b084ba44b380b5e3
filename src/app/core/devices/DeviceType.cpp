/*
 * Maps device kinds to their raw texts and back, with rawValue as the one table behind both
 * directions.
 */
#include "app/core/devices/DeviceType.h"

namespace ferrow::app {

std::optional<DeviceType> DeviceType::fromRawValue(const QString& raw) {
    // A new kind has to be listed here too, or its text is not recognized.
    for (DeviceType type : {DeviceType(mac), DeviceType(ios), DeviceType(ipad), DeviceType(linux)}) {
        if (type.rawValue() == raw) return type;
    }
    return std::nullopt;
}

QString DeviceType::rawValue() const {
    switch (value_) {
        case mac: return QStringLiteral("mac");
        case ios: return QStringLiteral("ios");
        case ipad: return QStringLiteral("ipad");
        case linux: return QStringLiteral("linux");
    }
    return {};
}

}  // namespace ferrow::app
