/*
 * Bridges the process's notification centre to a Qt signal. The constructor observes each known
 * name, and an arrival is queued to this object's thread, where `received` is emitted with that
 * name; post() goes straight to the centre.
 */
#include "app/core/notifications/DarwinSystemNotifications.h"

#include <QMetaObject>
#include <QPointer>
#include <exception>

#include "shared/DarwinNotificationCenter.h"

namespace ferrow::app {

DarwinSystemNotifications::DarwinSystemNotifications(const std::filesystem::path& runDir, platform::Logger logger,
                                                     QObject* parent)
    : SystemNotifications(parent), logger_(std::move(logger)) {
    // A failure here is not fatal: `center_` stays null, which post() and the destructor check
    // for.
    try {
        // `logger_`, because the parameter `logger` was already moved from.
        center_ = std::make_unique<shared::DarwinNotificationCenter>(runDir, logger_);
    } catch (const std::exception& error) {
        logger_.error("Cannot watch the notifications in %s: %s", runDir.c_str(), error.what());
        return;
    }
    QPointer<DarwinSystemNotifications> self(this);
    for (const char* name : shared::DarwinNotificationCenter::allNames) {
        const QString text = QString::fromLatin1(name);
        center_->observe(name, [self, text] {
            // The centre's queue: only hand the name to the main thread.
            QMetaObject::invokeMethod(
                self.data(), [self, text] { if (self) emit self->received(text); }, Qt::QueuedConnection);
        });
    }
}

DarwinSystemNotifications::~DarwinSystemNotifications() {
    // Observers go first, while the centre they are registered with still exists.
    if (center_) center_->removeAllObservers();
    center_.reset();
}

void DarwinSystemNotifications::post(const QString& name) {
    if (!center_) {
        logger_.error("Cannot post %s: no notification folder", qPrintable(name));
        return;
    }
    center_->post(name.toStdString());
}

}  // namespace ferrow::app
