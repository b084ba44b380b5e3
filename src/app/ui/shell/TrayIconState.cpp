/*
 * Keeps the tray icon's state and flash flag and renders the icon from both on request; false from
 * a setter tells the caller that the image it already has still fits.
 */
#include "app/ui/shell/TrayIconState.h"

#include <QPixmap>

namespace ferrow::app {

bool TrayIconState::set(MenuBarIconState state) {
    if (state_ == state) return false;
    state_ = state;
    return true;
}

bool TrayIconState::setFlashing(bool flashing) {
    if (flashing_ == flashing) return false;
    flashing_ = flashing;
    return true;
}

QIcon TrayIconState::icon() const {
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap = QPixmap::fromImage(MenuBarIconPainter::render(state_, flashing_, scale));
        pixmap.setDevicePixelRatio(1);  // both sizes offered as they are
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace ferrow::app
