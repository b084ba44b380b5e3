#pragma once

#include <functional>
#include <memory>

class QObject;

namespace ferrow::app {

struct AppServices;
class AccountService;
class AppState;
class BlocklistManager;
class BlocklistsNavigation;
class BlocklistsScreenModel;
class BlocklistVersionModel;
class CategoryApplyController;
class DaemonBlocklistUpdateService;
class HomeTilesModel;
class ParentalLockManager;
class ProtectionModels;
class ProtectionStatusBarModel;
class TodayStatsProvider;
class WiFiDetector;

// The blocklist side (the daemon first, the administrator-authorised helper
// when it cannot be reached), its updates and installed versions, and the
// home, blocklists and status bar models handed to the pages.
class ProtectionWiring {
public:
    ProtectionWiring(const AppServices& services, ParentalLockManager& lock, WiFiDetector* wifi);
    ~ProtectionWiring();
    ProtectionWiring(const ProtectionWiring&) = delete;
    ProtectionWiring& operator=(const ProtectionWiring&) = delete;

    // The status bar over the application state (and the account, when there
    // is one) and the pages' shared models; `unlockPad` makes the unlock pad.
    void makeModels(AppState& appState, AccountService* account, TodayStatsProvider* todayStats,
                    std::function<QObject*(QObject* owner)> unlockPad);
    // The pages' models go (after the windows whose pages use them).
    void releaseModels();

    BlocklistManager* manager() const;
    DaemonBlocklistUpdateService* updates() const { return blocklistUpdates_.get(); }
    BlocklistVersionModel* versions() const { return blocklistVersion_.get(); }

private:
    const AppServices& services_;
    ParentalLockManager& lock_;
    WiFiDetector* wifi_;
    std::unique_ptr<BlocklistManager> blocklist_;
    std::unique_ptr<DaemonBlocklistUpdateService> blocklistUpdates_;
    std::unique_ptr<BlocklistVersionModel> blocklistVersion_;
    std::unique_ptr<CategoryApplyController> categoryApply_;
    std::unique_ptr<BlocklistsNavigation> blocklistsNavigation_;
    std::unique_ptr<HomeTilesModel> homeTiles_;
    std::unique_ptr<BlocklistsScreenModel> blocklistsScreen_;
    std::unique_ptr<ProtectionStatusBarModel> statusBar_;
    std::unique_ptr<ProtectionModels> protectionModels_;
};

}  // namespace ferrow::app
