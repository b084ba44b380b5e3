#pragma once

#include <QObject>
#include <functional>

#include "platform/Logger.h"

namespace ferrow::app {

// Whether the signed-in user is an administrator, checked once at creation
// and again on request through `isAdmin` (on Linux: a member of "sudo" or
// "wheel"). Main thread.
class AdminUnlockManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY isAdminChanged)
public:
    AdminUnlockManager(std::function<bool()> isAdmin, platform::Logger logger, QObject* parent = nullptr);

    bool isAdmin() const { return isAdmin_; }
    void checkAdminStatus();

signals:
    void isAdminChanged();

private:
    std::function<bool()> check_;
    platform::Logger logger_;
    bool isAdmin_ = false;
};

}  // namespace ferrow::app
