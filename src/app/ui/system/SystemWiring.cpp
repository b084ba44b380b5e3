/*
 * Builds the objects that control the DNS proxy and the content filter, and connects them. Both
 * proxy managers share one network store, which works through the helper; the unit status sources
 * read from one system bus connection. The extension manager, the orchestrator and the health
 * checker are built on top of these. The objects keep to a strict order: each is made after those
 * it is given and destroyed before them.
 */
#include "app/ui/system/SystemWiring.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include "app/core/foundation/Preferences.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/shell/AppArguments.h"
#include "app/core/system/AppProxyManager.h"
#include "app/core/system/DNSProxyManager.h"
#include "app/core/system/ExtensionHealthChecker.h"
#include "app/core/system/ExtensionManager.h"
#include "app/core/system/NEManagerOrchestrator.h"
#include "app/core/system/ProxyLiveness.h"
#include "app/core/system/ProxyProcessScan.h"
#include "app/linux/HelperExtensionBackend.h"
#include "app/linux/HelperNetworkConfigurationStore.h"
#include "app/linux/HelperRunner.h"
#include "app/linux/SystemdUnitStatusSource.h"
#include "app/ui/shell/AppServices.h"
#include "shared/DebugLogService.h"
#include "shared/ProxyRuntimeStatus.h"
#include "shared/SharedConfig.h"

namespace ferrow::app {

// The helper and what services points to are passed on by reference, so they must outlive this
// object.
SystemWiring::SystemWiring(const AppServices& services, HelperRunner& helper) {
    const platform::Logger& logger = services.logger;
    const AppArguments& arguments = services.arguments;
    TimerScheduler& scheduler = *services.scheduler;
    shared::SharedConfig& config = *services.sharedConfig;
    extensionBackend_ = std::make_unique<HelperExtensionBackend>(helper, logger.withCategory("ExtensionManager"));
    networkStore_ = std::make_unique<HelperNetworkConfigurationStore>(helper, logger.withCategory("NetworkConfiguration"));
    dnsProxy_ = std::make_unique<DNSProxyManager>(*networkStore_, scheduler, logger.withCategory("DNSProxyManager"),
                                                  services.debugLog);
    // The units' states live on the system bus (the one given for tests and the demo).
    const QDBusConnection systemBus =
        arguments.systemBus ? QDBusConnection::connectToBus(*arguments.systemBus, QStringLiteral("ferrow-system"))
                            : QDBusConnection::systemBus();
    // One source for each unit: this one goes to the app proxy manager, the next one to the
    // liveness check of the DNS proxy.
    unitStatus_ = std::make_unique<SystemdUnitStatusSource>(
        systemBus, QString::fromLatin1(SystemdUnitStatusSource::contentFilterUnit), logger.withCategory("AppProxyManager"));
    dnsUnitStatus_ = std::make_unique<SystemdUnitStatusSource>(
        systemBus, QString::fromLatin1(SystemdUnitStatusSource::dnsProxyUnit), logger.withCategory("ExtensionManager"));
    // The liveness check gets several signs to judge by: the status file and its age limit, a scan
    // of the running processes, the unit file and the unit's state on the bus.
    ProxyLiveness::Options liveness;
    liveness.statusFile = services.supportDir / shared::ProxyRuntimeStatus::fileName;
    liveness.staleAfter = shared::ProxyRuntimeStatus::staleAfter;
    // Without the unit's answer a stale file is a stopped proxy unless its process is there.
    const std::filesystem::path supportDir = services.supportDir;
    // Captures a copy of the path, so the callback does not depend on services after the
    // constructor.
    liveness.processFound = [supportDir] {
        return ProxyProcessScan::found("/proc", QString::fromLatin1(ExtensionManager::dnsProxyBundleID), supportDir);
    };
    // Without a unitDirectory argument this is the DNS proxy's unit name under
    // /etc/systemd/system.
    liveness.unitFile =
        std::filesystem::path(arguments.unitDirectory.value_or(QStringLiteral("/etc/systemd/system")).toStdString()) /
        SystemdUnitStatusSource::dnsProxyUnit;
    // Made before the extension manager, whose options take a plain pointer to it.
    liveness_ = std::make_unique<ProxyLiveness>(liveness, scheduler, dnsUnitStatus_.get(),
                                                logger.withCategory("ExtensionManager"));
    appProxy_ = std::make_unique<AppProxyManager>(*networkStore_, scheduler, logger.withCategory("AppProxyManager"),
                                                  services.debugLog, unitStatus_.get());
    ExtensionManager::Options extensionOptions;
    extensionOptions.applicationPath = QCoreApplication::applicationFilePath();
    extensionOptions.installDirectory = QString::fromStdString(services.installFolder.string());
    extensionOptions.liveness = liveness_.get();
    extensions_ = std::make_unique<ExtensionManager>(extensionOptions, *extensionBackend_, *dnsProxy_,
                                                     *services.preferences, scheduler,
                                                     logger.withCategory("ExtensionManager"));
    NEManagerOrchestrator::Options orchestration;
    // Reads the configuration anew at each call instead of keeping a copy from start-up. The
    // captured reference needs the shared config to outlive the orchestrator; the health checker's
    // callback below has the same need.
    orchestration.readConfig = [&config] { return config.readConfig(); };
    // An empty callback: a flush asked for by the orchestrator does nothing here.
    orchestration.flushDNSCache = [] {};
    orchestrator_ = std::make_unique<NEManagerOrchestrator>(orchestration, *dnsProxy_, *appProxy_, *networkStore_,
                                                            *services.preferences,
                                                            logger.withCategory("NEManagerOrchestrator"));
    health_ = std::make_unique<ExtensionHealthChecker>(*extensions_, *dnsProxy_, *appProxy_,
                                                       [&config] { return config.readConfig(); }, scheduler,
                                                       logger.withCategory("ExtensionHealthChecker"));
}

// Users go before what they use: the health checker and the orchestrator first, then the extension
// manager before liveness_, liveness_ before dnsUnitStatus_, and appProxy_ before unitStatus_ and
// networkStore_. A new member has to be placed by the same rule. The body stands here because the
// header only forward-declares the types, and unique_ptr needs them complete to delete them.
SystemWiring::~SystemWiring() {
    health_.reset();
    orchestrator_.reset();
    extensions_.reset();
    liveness_.reset();
    appProxy_.reset();
    dnsProxy_.reset();
    networkStore_.reset();
    extensionBackend_.reset();
    unitStatus_.reset();
    dnsUnitStatus_.reset();
}

}  // namespace ferrow::app
