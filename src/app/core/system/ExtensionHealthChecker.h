#pragma once

#include <QObject>
#include <functional>

#include "app/core/foundation/CancellationToken.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/system/ExtensionHealthReport.h"
#include "platform/Logger.h"
#include "shared/SharedConfig.h"

namespace ferrow::app {

class AppProxyManager;
class DNSProxyManager;
class ExtensionManager;

// Whether protection is really in place: both extensions active and both
// configurations on (unless filtering is off or a trusted network active),
// looked at twice one second apart; a first look that fails is final. Its
// pause ends early when its token is cancelled. Main thread only.
class ExtensionHealthChecker : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds doubleCheckDelay{1000};

    ExtensionHealthChecker(ExtensionManager& extensions, DNSProxyManager& dnsProxy, AppProxyManager& appProxy,
                           std::function<shared::SharedConfig::Config()> readConfig, Scheduler& scheduler,
                           platform::Logger logger, QObject* parent = nullptr);

    void checkHealth(CancellationToken token, std::function<void(ExtensionHealthReport)> completion);

private:
    void collectReport(std::function<void(ExtensionHealthReport)> completion);

    ExtensionManager& extensions_;
    DNSProxyManager& dnsProxy_;
    AppProxyManager& appProxy_;
    std::function<shared::SharedConfig::Config()> readConfig_;
    Scheduler& scheduler_;
    platform::Logger logger_;
};

}  // namespace ferrow::app
