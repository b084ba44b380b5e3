/*
 * Declares the owner of the device, passkey and realtime objects, whose lifetimes are tied to this
 * one object. Construction wires them to the account service and destruction unhooks them, so the
 * account service must outlive it.
 */
#pragma once

#include <memory>

namespace ferrow::app {

struct AppServices;
struct BackendEndpoint;
class AccountService;
class DeviceIdentifier;
class DeviceIdentifierSource;
class DeviceService;
class InProcessNotificationCenter;
class NetworkClient;
class PasskeyCoordinator;
class QuickPasskeyPrompt;
class SecretStore;
class SoftwarePasskeyAuthenticator;
class WebSocketManager;

// The account's devices, the passkeys of this computer and the realtime
// connection, over the account's backend; the account service signs in with
// the passkeys while this lives.
class DevicesWiring {
public:
    DevicesWiring(const AppServices& services, AccountService& account, SecretStore& secrets, NetworkClient& client,
                  const BackendEndpoint& endpoint);
    // Defined in the source file, where the types declared above are complete; unique_ptr can't
    // delete an incomplete type.
    ~DevicesWiring();
    DevicesWiring(const DevicesWiring&) = delete;
    DevicesWiring& operator=(const DevicesWiring&) = delete;

    // The pointers handed out here are borrowed and valid only while this object lives.
    DeviceService* devices() const { return deviceService_.get(); }
    InProcessNotificationCenter* notifications() const { return inProcessNotifications_.get(); }
    WebSocketManager* realtime() const { return realtime_.get(); }

private:
    // Kept so that the destructor can detach the passkey coordinator.
    AccountService& account_;
    // Declared in the order they are built; keep this in step with the constructor and the
    // destructor.
    std::unique_ptr<InProcessNotificationCenter> inProcessNotifications_;
    std::unique_ptr<DeviceIdentifier> deviceIdentifier_;
    std::unique_ptr<DeviceIdentifierSource> deviceIds_;
    std::unique_ptr<DeviceService> deviceService_;
    std::unique_ptr<QuickPasskeyPrompt> passkeyPrompt_;
    std::unique_ptr<SoftwarePasskeyAuthenticator> passkeyAuthenticator_;
    std::unique_ptr<PasskeyCoordinator> passkeyCoordinator_;
    std::unique_ptr<WebSocketManager> realtime_;
};

}  // namespace ferrow::app
