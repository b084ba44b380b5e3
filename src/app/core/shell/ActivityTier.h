#pragma once

#include <QObject>
#include <QString>

namespace ferrow::app {

// How much attention the user pays, from most to least.
class ActivityTier {
    Q_GADGET
public:
    enum Value { activeUI = 1, foreground = 2, background = 3 };
    Q_ENUM(Value)

    static QString description(Value tier);
};

}  // namespace ferrow::app
