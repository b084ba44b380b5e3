#pragma once

// The extension and network-configuration control of the application over
// scripted stand-ins, on a manual clock: the real managers, a daemon client
// whose socket does not exist, the debug log, and recording fakes of the
// services of later work.

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/core/daemon/DaemonClient.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/system/AppProxyManager.h"
#include "app/core/system/DNSProxyManager.h"
#include "app/core/system/ExtensionManager.h"
#include "app/core/system/NEManagerOrchestrator.h"
#include "app/core/system/ProxyLiveness.h"
#include "shared/DebugLogService.h"
#include "shared/SharedConfig.h"
#include "support/AppFakes.h"
#include "support/ControlFakes.h"
#include "support/TempPreferences.h"

namespace ferrow::test {

struct ControlWorld {
    static constexpr const char* bothActive =
        "quenmark.Tolvane2.extension (1.0.0/5) [activated enabled]\n"
        "quenmark.Tolvane2.contentfilter (1.0.0/5) [activated enabled]\n";
    static constexpr const char* dnsActive = "quenmark.Tolvane2.extension (1.0.0/5) [activated enabled]\n";

    ControlWorld() {
        std::filesystem::create_directories(supportDir());
        dns = std::make_unique<app::DNSProxyManager>(store, clock, log.logger);
        appProxy = std::make_unique<app::AppProxyManager>(store, clock, log.logger);
        // The proxy's process as its unit reports it: running until told otherwise.
        app::ProxyLiveness::Options livenessOptions;
        livenessOptions.statusFile = supportDir() / "proxy-status.json";
        livenessOptions.staleAfter = std::chrono::seconds(6);
        // Looked at every second; absent until a test writes it.
        livenessOptions.unitFile = unitFile();
        liveness = std::make_unique<app::ProxyLiveness>(livenessOptions, clock, &dnsUnit, log.logger);
        extensions = std::make_unique<app::ExtensionManager>(
            app::ExtensionManager::Options{"/usr/lib/ferrow/Ferrow", "/usr/lib/ferrow", liveness.get()}, backend, *dns,
            *prefs.preferences, clock, log.logger);
        app::NEManagerOrchestrator::Options options;
        options.readConfig = [this] { return config; };
        options.flushDNSCache = [] {};
        orchestrator = std::make_unique<app::NEManagerOrchestrator>(options, *dns, *appProxy, store, *prefs.preferences,
                                                                    log.logger);
        daemon = std::make_unique<app::DaemonClient>(dir.path() / "no-daemon.sock", clock, log.logger);
        // The debug log reads its level from a configuration of its own, so
        // the support folder's config.json stays the test's to write.
        std::filesystem::create_directories(dir.path() / "debug-support");
        std::ofstream(dir.path() / "debug-support" / "config.json") << "{\"loggingLevel\": 2}";
        sharedConfig = std::make_unique<shared::SharedConfig>(dir.path() / "debug-support", log.logger);
        debugLog = std::make_unique<shared::DebugLogService>(*sharedConfig, log.logger);
        clock.advance(std::chrono::milliseconds(0));
    }

    std::filesystem::path supportDir() const { return dir.path() / "support"; }
    std::filesystem::path configPath() const { return supportDir() / "config.json"; }
    std::filesystem::path unitFile() const { return dir.path() / "units" / "quenmark.Tolvane2.extension.service"; }

    // Both extensions active, both configurations stored on.
    void setHealthy() {
        backend.listing = QByteArray(bothActive);
        store.put(shared::NetworkConfigurationRecord::dnsProxyDefault());
        store.put(shared::NetworkConfigurationRecord::transparentProxyDefault());
    }
    void setRecord(shared::NetworkConfigurationRecord::Kind kind, bool enabled) {
        auto record = kind == shared::NetworkConfigurationRecord::Kind::dnsProxy
                          ? shared::NetworkConfigurationRecord::dnsProxyDefault()
                          : shared::NetworkConfigurationRecord::transparentProxyDefault();
        record.enabled = enabled;
        store.put(record);
    }
    bool debugContains(const std::string& text) const {
        for (const auto& entry : debugLog->entries()) {
            if (entry.message.find(text) != std::string::npos) return true;
        }
        return false;
    }
    // Runs what is due now: the clock's work and the event loop's (the daemon
    // client answers through the event loop).
    void settle() {
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::processEvents();
            clock.advance(std::chrono::milliseconds(0));
        }
    }

    TempDir dir;
    app::ManualClock clock;
    TestLogger log;
    TempPreferences prefs;
    FakeNetworkConfigurationStore store{clock};
    FakeExtensionBackend backend{clock};
    FakeUnitStatusSource dnsUnit{app::VpnConnectionStatus::connected};
    shared::SharedConfig::Config config;
    Journal journal;
    FakeBlocklistManager blocklist{journal};
    FakeWiFiDetector wifi{journal};
    std::unique_ptr<app::DNSProxyManager> dns;
    std::unique_ptr<app::AppProxyManager> appProxy;
    std::unique_ptr<app::ProxyLiveness> liveness;
    std::unique_ptr<app::ExtensionManager> extensions;
    std::unique_ptr<app::NEManagerOrchestrator> orchestrator;
    std::unique_ptr<app::DaemonClient> daemon;
    std::unique_ptr<shared::SharedConfig> sharedConfig;
    std::unique_ptr<shared::DebugLogService> debugLog;
};

}  // namespace ferrow::test
