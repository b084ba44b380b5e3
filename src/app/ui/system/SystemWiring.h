#pragma once

#include <memory>

namespace ferrow::app {

struct AppServices;
class AppProxyManager;
class DNSProxyManager;
class ExtensionBackend;
class ExtensionHealthChecker;
class ExtensionManager;
class HelperRunner;
class NEManagerOrchestrator;
class NetworkConfigurationStore;
class ProxyLiveness;
class SystemdUnitStatusSource;

// The filter's control: the DNS proxy and the content filter (through the
// helper and systemd's unit state), whether the proxy's process runs, their
// extensions, the orchestration of both and the health check.
class SystemWiring {
public:
    SystemWiring(const AppServices& services, HelperRunner& helper);
    ~SystemWiring();
    SystemWiring(const SystemWiring&) = delete;
    SystemWiring& operator=(const SystemWiring&) = delete;

    DNSProxyManager& dnsProxy() const { return *dnsProxy_; }
    AppProxyManager& appProxy() const { return *appProxy_; }
    ExtensionManager& extensions() const { return *extensions_; }
    NEManagerOrchestrator& orchestrator() const { return *orchestrator_; }
    ExtensionHealthChecker& health() const { return *health_; }

private:
    std::unique_ptr<ExtensionBackend> extensionBackend_;
    std::unique_ptr<NetworkConfigurationStore> networkStore_;
    std::unique_ptr<DNSProxyManager> dnsProxy_;
    std::unique_ptr<SystemdUnitStatusSource> unitStatus_;
    std::unique_ptr<SystemdUnitStatusSource> dnsUnitStatus_;
    std::unique_ptr<AppProxyManager> appProxy_;
    std::unique_ptr<ProxyLiveness> liveness_;
    std::unique_ptr<ExtensionManager> extensions_;
    std::unique_ptr<NEManagerOrchestrator> orchestrator_;
    std::unique_ptr<ExtensionHealthChecker> health_;
};

}  // namespace ferrow::app
