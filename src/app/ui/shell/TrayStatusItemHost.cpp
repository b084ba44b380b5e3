/*
 * Shows the status item as a system tray icon whose context menu mirrors a StatusMenuModel. State
 * and flash changes go through image_, and the icon is replaced only when a setter there reports a
 * change. The model's itemsChanged rebuilds the whole menu, and a triggered action goes back to
 * the model by its item's id.
 */
#include "app/ui/shell/TrayStatusItemHost.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/core/shell/StatusMenuModel.h"

namespace ferrow::app {

TrayStatusItemHost::TrayStatusItemHost(QObject* parent) : StatusItemHost(parent), menu_(std::make_unique<QMenu>()) {
    icon_ = new QSystemTrayIcon(image_.icon(), this);
    icon_->setToolTip(accessibilityLabel(MenuBarIconState::checking));
    // QSystemTrayIcon does not take ownership of the menu; menu_ keeps it.
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Context (the menu) is the host's business; only a primary click toggles.
        if (reason != QSystemTrayIcon::Trigger) return;
        // A StatusNotifierItem host tells no geometry; the pointer clicked the icon.
        clickedAt_ = QCursor::pos();
        // Emitted after clickedAt_ is stored, so a slot that asks for geometry() gets this click.
        emit activated();
    });
}

TrayStatusItemHost::~TrayStatusItemHost() {
    // Left to the QObject parent, the icon would be deleted only after the member menu_, whose
    // menu it still points to.
    delete icon_;
    icon_ = nullptr;
}

bool TrayStatusItemHost::isAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayStatusItemHost::show() { icon_->show(); }

void TrayStatusItemHost::setIcon(MenuBarIconState state, const QString& label) {
    // Set even when the state is the same, as the label can change by itself.
    icon_->setToolTip(label);
    if (image_.set(state)) applyIcon();
}

void TrayStatusItemHost::setFlashing(bool flashing) {
    if (image_.setFlashing(flashing)) applyIcon();
}

void TrayStatusItemHost::applyIcon() {
    icon_->setIcon(image_.icon());
    ++iconSwaps_;
}

std::optional<QRect> TrayStatusItemHost::geometry() const {
    const QRect rect = icon_->geometry();
    // An empty rectangle means the tray reports no position; before any primary click the fallback
    // has none either.
    if (!rect.isEmpty()) return rect;
    return iconAround(clickedAt_);
}

std::optional<QRect> TrayStatusItemHost::iconAround(std::optional<QPoint> click) {
    if (!click) return std::nullopt;
    QRect icon(QPoint(0, 0), QSize(clickedIconSize, clickedIconSize));
    icon.moveCenter(*click);
    return icon;
}

void TrayStatusItemHost::setMenu(StatusMenuModel* menu) {
    // Without this, the former model would go on rebuilding the menu.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = menu;
    if (model_) connect(model_, &StatusMenuModel::itemsChanged, this, &TrayStatusItemHost::rebuildMenu);
    rebuildMenu();
}

void TrayStatusItemHost::rebuildMenu() {
    // Deletes the actions the menu owns, and their connections with them.
    menu_->clear();
    if (!model_) return;
    for (const StatusMenuItem& item : model_->items()) {
        if (item.separatorBefore) menu_->addSeparator();
        QAction* action = menu_->addAction(item.title);
        action->setVisible(item.visible);
        action->setEnabled(item.enabled);
        action->setCheckable(item.checkable);
        action->setChecked(item.checked);
        if (!item.shortcut.isEmpty()) action->setShortcut(QKeySequence(item.shortcut));
        action->setToolTip(item.accessibilityLabel);
        const StatusMenuItem::Id id = item.id;
        // The guarded pointer turns null if the model is destroyed while its actions remain; the
        // id is copied because `item` lasts only for this pass.
        QPointer<StatusMenuModel> model = model_;
        connect(action, &QAction::triggered, this, [model, id] {
            if (model) model->trigger(id);
        });
    }
}

}  // namespace ferrow::app
