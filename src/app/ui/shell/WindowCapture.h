#pragma once

class QObject;
class QString;

namespace ferrow::app {

struct AppServices;

// --screenshot-dir: the main window (or the set-up window), then the popover,
// saved as PNG files in a folder; the main window's first frame is logged.
class WindowCapture {
public:
    // `context` holds the first frame's connection.
    static void capture(const AppServices& services, const QString& directory, QObject& context);
};

}  // namespace ferrow::app
