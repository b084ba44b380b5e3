#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/foundation/CancellationToken.h"
#include "app/core/foundation/Clock.h"
#include "app/core/system/ControlError.h"
#include "app/core/system/ToggleResult.h"
#include "platform/Logger.h"
#include "shared/SharedConfig.h"

namespace ferrow::app {

class AppProxyManager;
class DNSProxyManager;
class NetworkConfigurationStore;
class Preferences;
class Scheduler;

// Switches the DNS-proxy and the transparent-proxy configurations together:
// both are wanted on exactly while filtering is on and no trusted network is
// active. A newer switch cancels the running one and waits for it to end
// before it starts its own; `isToggling` stays true until the newest ends.
// Each completed switch reports each manager's error and reaches the DNS
// cache flush (ferrow-helper flushes with every resolver change; the hook
// is kept for that point). Main thread only.
class NEManagerOrchestrator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isToggling READ isToggling NOTIFY isTogglingChanged)
public:
    using ToggleCompletion = std::function<void(ControlResult<ToggleResult>)>;

    struct Options {
        // The shared configuration (filteringEnabled, trustedNetworkActive).
        std::function<shared::SharedConfig::Config()> readConfig;
        // Runs after every completed switch.
        std::function<void()> flushDNSCache;
    };

    NEManagerOrchestrator(Options options, DNSProxyManager& dnsProxy, AppProxyManager& appProxy,
                          NetworkConfigurationStore& store, Preferences& preferences, platform::Logger logger,
                          QObject* parent = nullptr);

    bool isToggling() const { return isToggling_; }
    uint64_t toggleGeneration() const { return toggleGeneration_; }

    // Never fails.
    void reconcileOnStartup(std::function<void()> done);
    // Fails only with the cancellation, when a newer call superseded it.
    void setAllManagersEnabled(bool enabled, ToggleCompletion completion);
    void enableManagersInBackground();
    void disableManagersInBackground();
    // Runs `done` once no switch runs any more, or after `limit` on the
    // scheduler, whichever comes first (at once when none runs).
    void whenSettled(Scheduler& scheduler, Clock::Duration limit, std::function<void()> done);

signals:
    void isTogglingChanged();

private:
    struct Toggle {
        uint64_t generation = 0;
        CancellationToken token;
        bool ended = false;
        std::vector<std::function<void()>> whenEnded;
    };

    void runToggle(const std::shared_ptr<Toggle>& toggle, bool enabled, ToggleCompletion completion);
    void endToggle(const std::shared_ptr<Toggle>& toggle);
    void cleanUpOrphanedFilterManager(std::function<void()> done);
    void setToggling(bool value);

    Options options_;
    DNSProxyManager& dnsProxy_;
    AppProxyManager& appProxy_;
    NetworkConfigurationStore& store_;
    Preferences& preferences_;
    platform::Logger logger_;
    bool isToggling_ = false;
    uint64_t toggleGeneration_ = 0;
    std::shared_ptr<Toggle> currentToggle_;
};

}  // namespace ferrow::app
