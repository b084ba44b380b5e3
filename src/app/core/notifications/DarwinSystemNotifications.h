#pragma once

#include <filesystem>
#include <memory>

#include "app/core/notifications/SystemNotifications.h"
#include "platform/Logger.h"

namespace ferrow::shared {
class DarwinNotificationCenter;
}

namespace ferrow::app {

// SystemNotifications over the notification files in <run-dir>/notify: every
// known name is observed once and handed to the main thread. Without a
// usable folder nothing is received and posts are dropped (logged).
class DarwinSystemNotifications : public SystemNotifications {
    Q_OBJECT
public:
    DarwinSystemNotifications(const std::filesystem::path& runDir, platform::Logger logger, QObject* parent = nullptr);
    ~DarwinSystemNotifications() override;

    void post(const QString& name) override;

private:
    platform::Logger logger_;
    std::unique_ptr<shared::DarwinNotificationCenter> center_;
};

}  // namespace ferrow::app
