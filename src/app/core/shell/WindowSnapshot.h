#pragma once

#include <QString>

namespace ferrow::app {

// One top-level window of the application at one moment.
struct WindowSnapshot {
    QString objectName;  // "main" for the main window; empty for unnamed ones
    QString title;
    bool visible = false;    // on screen: shown and not minimised
    bool key = false;        // the focus window
    bool statusBar = false;  // the popover

    bool operator==(const WindowSnapshot&) const = default;
};

}  // namespace ferrow::app
