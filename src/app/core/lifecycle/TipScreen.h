#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace ferrow::app {

// The screens that carry a dismissible tip.
class TipScreen {
    Q_GADGET
public:
    enum Value { blocklists, statistics, settings };
    Q_ENUM(Value)

    static QString rawValue(Value screen);
    static std::optional<Value> fromRawValue(const QString& raw);
    // "onboarding.tipDismissed." followed by the raw value.
    static QString defaultsKey(Value screen);
};

}  // namespace ferrow::app
