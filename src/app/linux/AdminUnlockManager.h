#pragma once

#include <QObject>

#include "platform/Logger.h"

namespace ferrow::app {

// Whether the signed-in user is an administrator (a member of "sudo" or
// "wheel"), checked once at creation. Main thread.
class AdminUnlockManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY isAdminChanged)
public:
    explicit AdminUnlockManager(platform::Logger logger, QObject* parent = nullptr);

    bool isAdmin() const { return isAdmin_; }
    void checkAdminStatus();

signals:
    void isAdminChanged();

private:
    platform::Logger logger_;
    bool isAdmin_ = false;
};

}  // namespace ferrow::app
