#pragma once

#include <memory>

namespace ferrow::app {

struct AppServices;
class AccountService;
class AppState;
class BlocklistUpdateService;
class DeveloperModeManager;
class ExceptionsModel;
class LoginItemService;
class ParentalLockManager;
class SettingsScreenModel;
class TrustedNetworksModel;
class WiFiDetector;

// The settings page's model and its two sub-pages' models (the trusted
// networks, the exceptions), handed to the windows' shell.
class SettingsWiring {
public:
    // What the settings page shows and drives.
    struct Features {
        ParentalLockManager* lock = nullptr;
        WiFiDetector* wifi = nullptr;
        AccountService* account = nullptr;
        AppState* appState = nullptr;
        BlocklistUpdateService* blocklistUpdates = nullptr;
        DeveloperModeManager* developerMode = nullptr;
    };

    // The daemon's answers land only while `alive` is.
    SettingsWiring(const AppServices& services, Features features, std::weak_ptr<void> alive);
    ~SettingsWiring();
    SettingsWiring(const SettingsWiring&) = delete;
    SettingsWiring& operator=(const SettingsWiring&) = delete;

private:
    std::unique_ptr<LoginItemService> loginItems_;
    std::unique_ptr<TrustedNetworksModel> trustedNetworks_;
    std::unique_ptr<ExceptionsModel> exceptions_;
    std::unique_ptr<SettingsScreenModel> settingsScreen_;
};

}  // namespace ferrow::app
