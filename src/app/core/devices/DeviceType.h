#pragma once

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace ferrow::app {

// The kind of a device of the account, by its exact raw value.
class DeviceType {
public:
    enum Value { mac, ios, ipad, linux };

    constexpr DeviceType(Value value) : value_(value) {}
    // Exact, case-sensitive match; nothing for any other text.
    static std::optional<DeviceType> fromRawValue(const QString& raw);

    Value value() const { return value_; }
    QString rawValue() const;

    bool operator==(const DeviceType&) const = default;

private:
    Value value_;
};

inline size_t qHash(const DeviceType& type, size_t seed = 0) { return ::qHash(type.rawValue(), seed); }

}  // namespace ferrow::app
