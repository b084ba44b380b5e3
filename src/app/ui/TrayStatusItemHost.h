#pragma once

#include <QPointer>
#include <memory>

#include "app/core/StatusItemHost.h"

class QMenu;
class QSystemTrayIcon;

namespace ferrow::app {

class StatusMenuModel;

// The status item as a QSystemTrayIcon (StatusNotifierItem on Linux
// desktops): a shield drawn for each icon state, a primary click that
// toggles the popover, and a QMenu that mirrors the status menu model.
class TrayStatusItemHost : public StatusItemHost {
    Q_OBJECT
public:
    explicit TrayStatusItemHost(QObject* parent = nullptr);
    ~TrayStatusItemHost() override;

    // Whether the desktop offers a tray (under Xvfb or offscreen it does not).
    static bool isAvailable();
    void show() override;
    void setIcon(MenuBarIconState state, const QString& accessibilityLabel, std::optional<IconTint> tint) override;
    void setMenu(StatusMenuModel* menu) override;

private:
    void rebuildMenu();

    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_ = nullptr;
    QPointer<StatusMenuModel> model_;
};

}  // namespace ferrow::app
