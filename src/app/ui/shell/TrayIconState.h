#pragma once

#include <QColor>
#include <QIcon>

#include "app/core/shell/MenuBarIconState.h"
#include "app/ui/shell/MenuBarIconPainter.h"

namespace ferrow::app {

// What the tray icon shows: the state and the flash overlay. A
// setter returns whether the image must be replaced (a repeated value
// changes nothing); icon() draws it at 1× and 2×.
class TrayIconState {
public:
    bool set(MenuBarIconState state);
    bool setFlashing(bool flashing);
    bool isFlashing() const { return flashing_; }
    QIcon icon() const;

private:
    MenuBarIconState state_ = MenuBarIconState::checking;
    bool flashing_ = false;
};

}  // namespace ferrow::app
