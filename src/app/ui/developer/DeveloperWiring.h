#pragma once

#include <functional>
#include <memory>

namespace ferrow::app {

struct AppServices;
class AccessController;
class AccountService;
class BlocklistVersionModel;
class DaemonBlocklistUpdateService;
class DeveloperModeManager;
class DeveloperModels;
class OnboardingManager;
class ParentalLockManager;
class SessionManager;
class WiFiDetector;

// The developer mode (stored, following the parental lock) and the developer
// pages' models.
class DeveloperWiring {
public:
    // What the developer pages show and drive.
    struct Features {
        AccountService* account = nullptr;
        SessionManager* session = nullptr;
        AccessController* access = nullptr;
        OnboardingManager* onboarding = nullptr;
        WiFiDetector* wifi = nullptr;
        BlocklistVersionModel* versions = nullptr;
        DaemonBlocklistUpdateService* updates = nullptr;
    };

    // `updates`: the blocklist update service, made later (null before).
    DeveloperWiring(const AppServices& services, ParentalLockManager& lock,
                    std::function<DaemonBlocklistUpdateService*()> updates);
    ~DeveloperWiring();
    DeveloperWiring(const DeveloperWiring&) = delete;
    DeveloperWiring& operator=(const DeveloperWiring&) = delete;

    // The pages' models, shared with the QML types.
    void makeModels(Features features);
    // The models go (after the windows whose pages use them).
    void releaseModels();

    DeveloperModeManager* mode() const { return developerMode_.get(); }

private:
    const AppServices& services_;
    ParentalLockManager& lock_;
    std::unique_ptr<DeveloperModeManager> developerMode_;
    std::unique_ptr<DeveloperModels> developerModels_;
};

}  // namespace ferrow::app
