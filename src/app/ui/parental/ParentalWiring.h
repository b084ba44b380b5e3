#pragma once

#include <memory>

class QObject;

namespace ferrow::app {

struct AppServices;
class AdminUnlockManager;
class ParentalLockManager;

// The parental lock over the daemon, the administrator's unlock, and the
// unlock pad's model for the pages.
class ParentalWiring {
public:
    explicit ParentalWiring(const AppServices& services);
    ~ParentalWiring();
    ParentalWiring(const ParentalWiring&) = delete;
    ParentalWiring& operator=(const ParentalWiring&) = delete;

    ParentalLockManager& lock() const { return *parentalLock_; }
    AdminUnlockManager* adminUnlock() const { return adminUnlock_.get(); }
    // A pad owned by `owner`; null when the lock is not the daemon's.
    QObject* makeUnlockPad(QObject* owner) const;

private:
    const AppServices& services_;
    std::unique_ptr<ParentalLockManager> parentalLock_;
    std::unique_ptr<AdminUnlockManager> adminUnlock_;
};

}  // namespace ferrow::app
