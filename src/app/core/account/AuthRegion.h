#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace ferrow::app {

// The data region a user chooses when registering.
class AuthRegion {
public:
    enum Value { eu, us, apac };

    static QList<AuthRegion> allCases();
    // Exact raw values only ("eu", "us", "apac").
    static std::optional<AuthRegion> fromRawValue(const QString& raw);

    constexpr AuthRegion(Value value) : value_(value) {}
    Value value() const { return value_; }
    QString rawValue() const;
    // Not localised.
    QString displayName() const;

    bool operator==(const AuthRegion&) const = default;
    // By display name.
    bool operator<(const AuthRegion& other) const { return displayName() < other.displayName(); }

private:
    Value value_;
};

}  // namespace ferrow::app
