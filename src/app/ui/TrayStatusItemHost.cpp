#include "app/ui/TrayStatusItemHost.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

#include "app/core/Localizer.h"
#include "app/ui/Palette.h"

namespace ferrow::app {

namespace {

// A shield in the brand's green, drawn rather than loaded.
QIcon shieldIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal w = size;
        QPainterPath path;
        path.moveTo(w * 0.5, w * 0.06);
        path.lineTo(w * 0.88, w * 0.2);
        path.cubicTo(w * 0.88, w * 0.6, w * 0.72, w * 0.82, w * 0.5, w * 0.95);
        path.cubicTo(w * 0.28, w * 0.82, w * 0.12, w * 0.6, w * 0.12, w * 0.2);
        path.closeSubpath();
        painter.fillPath(path, QColor(0x2A, 0x85, 0x50));
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

TrayStatusItemHost::TrayStatusItemHost(const Localizer& localizer, QObject* parent)
    : StatusItemHost(parent), menu_(std::make_unique<QMenu>()) {
    QAction* open = menu_->addAction(localizer.localized(QStringLiteral("Open Ferrow")));
    menu_->addSeparator();
    QAction* quit = menu_->addAction(localizer.localized(QStringLiteral("Quit Ferrow")));
    connect(open, &QAction::triggered, this, &StatusItemHost::openRequested);
    connect(quit, &QAction::triggered, this, &StatusItemHost::quitRequested);
    icon_ = new QSystemTrayIcon(shieldIcon(), this);
    icon_->setToolTip(QStringLiteral("Ferrow"));
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) emit openRequested();
    });
}

TrayStatusItemHost::~TrayStatusItemHost() {
    delete icon_;
    icon_ = nullptr;
}

bool TrayStatusItemHost::isAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayStatusItemHost::show() { icon_->show(); }

}  // namespace ferrow::app
