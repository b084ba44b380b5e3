/*
 * Puts a shield icon in the desktop's tray and keeps its context menu in step with a
 * StatusMenuModel. Icons are painted on demand for a state and an optional tint. The model drives
 * the menu: its itemsChanged signal discards the entries and builds them again, and a chosen entry
 * goes back to the model as an id. The host owns the menu and the icon but only watches the model,
 * which may be destroyed first.
 */
#include "app/ui/TrayStatusItemHost.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

#include "app/core/StatusMenuModel.h"

namespace ferrow::app {

namespace {

// A shield in the brand's green, drawn rather than loaded; the paused
// variant is faded and struck through, the preparing one faded, the
// attention one carries an exclamation mark over an orange tint.
QIcon shieldIcon(MenuBarIconState state, std::optional<IconTint> tint) {
    QIcon icon;
    // Each size is painted on its own from fractions of the width, so the icon carries a drawing
    // made for each of these sizes instead of one scaled bitmap.
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal w = size;
        if (tint) {
            painter.setBrush(QColor::fromRgbF(tint->red, tint->green, tint->blue, tint->alpha));
            painter.setPen(Qt::NoPen);
            painter.drawRoundedRect(QRectF(0, 0, w, w), w * 0.2, w * 0.2);
        }
        QPainterPath path;
        path.moveTo(w * 0.5, w * 0.06);
        path.lineTo(w * 0.88, w * 0.2);
        path.cubicTo(w * 0.88, w * 0.6, w * 0.72, w * 0.82, w * 0.5, w * 0.95);
        path.cubicTo(w * 0.28, w * 0.82, w * 0.12, w * 0.6, w * 0.12, w * 0.2);
        path.closeSubpath();
        painter.setOpacity(state == MenuBarIconState::paused ? 0.65 : state == MenuBarIconState::preparing ? 0.55 : 1);
        painter.fillPath(path, QColor(0x2A, 0x85, 0x50));
        // Back to full opacity so that the strike or exclamation mark stays solid over a faded
        // shield.
        painter.setOpacity(1);
        // The pen grows with the icon, about 1.8 px at 16 and 7.1 px at 64.
        QPen pen(Qt::black, std::max(1.0, w / 9), Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        if (state == MenuBarIconState::paused) painter.drawLine(QPointF(w * 0.83, w * 0.17), QPointF(w * 0.17, w * 0.83));
        if (state == MenuBarIconState::attention) {
            painter.drawLine(QPointF(w * 0.5, w * 0.28), QPointF(w * 0.5, w * 0.6));
            painter.drawPoint(QPointF(w * 0.5, w * 0.75));
        }
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

TrayStatusItemHost::TrayStatusItemHost(QObject* parent) : StatusItemHost(parent), menu_(std::make_unique<QMenu>()) {
    icon_ = new QSystemTrayIcon(shieldIcon(MenuBarIconState::paused, std::nullopt), this);
    icon_->setToolTip(accessibilityLabel(MenuBarIconState::paused));
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is the plain click; other activation reasons, such as a double or middle click,
        // are ignored here.
        if (reason == QSystemTrayIcon::Trigger) emit activated();
    });
}

TrayStatusItemHost::~TrayStatusItemHost() {
    // The icon points at the menu, and as a child object it would otherwise outlive menu_, which
    // goes before QObject deletes its children.
    delete icon_;
    icon_ = nullptr;
}

bool TrayStatusItemHost::isAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayStatusItemHost::show() { icon_->show(); }

void TrayStatusItemHost::setIcon(MenuBarIconState state, const QString& label, std::optional<IconTint> tint) {
    icon_->setIcon(shieldIcon(state, tint));
    icon_->setToolTip(label);
}

void TrayStatusItemHost::setMenu(StatusMenuModel* menu) {
    // Without this a replaced model would go on rebuilding the menu from its own signal.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = menu;
    if (model_) connect(model_, &StatusMenuModel::itemsChanged, this, &TrayStatusItemHost::rebuildMenu);
    rebuildMenu();
}

void TrayStatusItemHost::rebuildMenu() {
    // Clearing deletes the actions the menu owns, and their connections with them; with no model
    // the menu then stays empty.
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
        // The handler holds the id and a guarded pointer by value, since the item belongs to the
        // loop and the model can be gone when the entry is chosen.
        const StatusMenuItem::Id id = item.id;
        QPointer<StatusMenuModel> model = model_;
        connect(action, &QAction::triggered, this, [model, id] {
            if (model) model->trigger(id);
        });
    }
}

}  // namespace ferrow::app
