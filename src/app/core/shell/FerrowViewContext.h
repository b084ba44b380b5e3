#pragma once

#include <QObject>

namespace ferrow::app {

// Where a shared view is drawn; views outside both roots read `popover`.
class FerrowViewContext {
    Q_GADGET
public:
    enum Value { popover, window };
    Q_ENUM(Value)

    static constexpr Value defaultValue = popover;
};

}  // namespace ferrow::app
