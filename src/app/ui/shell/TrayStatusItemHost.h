#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <memory>
#include <optional>

#include "app/core/shell/StatusItemHost.h"
#include "app/ui/shell/TrayIconState.h"

class QMenu;
class QSystemTrayIcon;

namespace ferrow::app {

class StatusMenuModel;

// The status item as a QSystemTrayIcon (StatusNotifierItem on Linux
// desktops): the icon drawn for each state (and the flash) to read on any
// panel, a primary click that toggles the popover,
// and a QMenu that mirrors the status menu model. StatusNotifierItem hosts
// show the menu on a secondary click themselves, so it stays attached.
class TrayStatusItemHost : public StatusItemHost {
    Q_OBJECT
public:
    explicit TrayStatusItemHost(QObject* parent = nullptr);
    ~TrayStatusItemHost() override;

    // Whether the desktop offers a tray (under Xvfb or offscreen it does not).
    static bool isAvailable();
    void show() override;
    void setIcon(MenuBarIconState state, const QString& accessibilityLabel) override;
    void setMenu(StatusMenuModel* menu) override;
    // The flash overlay on (true) or off; a repeated value changes nothing.
    void setFlashing(bool flashing);
    // Where the icon is on screen: as the tray tells it, else around the
    // pointer of the last primary click (StatusNotifierItem hosts tell no
    // geometry); none before a click.
    std::optional<QRect> geometry() const;
    // A tray icon's square centred on a click.
    static constexpr int clickedIconSize = 24;
    static std::optional<QRect> iconAround(std::optional<QPoint> click);
    // How often the icon image was replaced.
    int iconSwaps() const { return iconSwaps_; }

private:
    void rebuildMenu();
    void applyIcon();

    TrayIconState image_;
    int iconSwaps_ = 0;
    std::optional<QPoint> clickedAt_;

    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_ = nullptr;
    QPointer<StatusMenuModel> model_;
};

}  // namespace ferrow::app
