#pragma once

#include <memory>

#include "app/ui/StatusItemHost.h"

class QMenu;
class QSystemTrayIcon;

namespace ferrow::app {

class Localizer;

// The status item as a QSystemTrayIcon (StatusNotifierItem on Linux
// desktops) with an "Open Ferrow" / "Quit Ferrow" menu.
class TrayStatusItemHost : public StatusItemHost {
    Q_OBJECT
public:
    explicit TrayStatusItemHost(const Localizer& localizer, QObject* parent = nullptr);
    ~TrayStatusItemHost() override;

    // Whether the desktop offers a tray (under Xvfb or offscreen it does not).
    static bool isAvailable();
    void show() override;

private:
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_ = nullptr;
};

}  // namespace ferrow::app
