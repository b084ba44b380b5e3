#pragma once

#include <memory>

class QNetworkAccessManager;
class QObject;
class QString;

namespace ferrow::app {

struct AppServices;
struct BackendEndpoint;
class AccessController;
class AccountScreenModel;
class AccountSectionsModel;
class AccountService;
class DeviceService;
class InProcessNotificationCenter;
class NetworkClient;
class ParentalLockManager;
class PasskeySetupPromotionManager;
class SecretStore;
class SessionManager;

// The account: the backend of the command line (or the build's defaults),
// the request signing, the secret store, the session and the account service
// over them, and later the account page's models, handed to the windows' shell.
class AccountWiring {
public:
    AccountWiring(const AppServices& services, const QString& stateDirectory);
    ~AccountWiring();
    AccountWiring(const AccountWiring&) = delete;
    AccountWiring& operator=(const AccountWiring&) = delete;

    // The account page's models; `context` holds the link routing's connection.
    void makeModels(QObject& context, DeviceService* devices, InProcessNotificationCenter* notifications,
                    ParentalLockManager& lock);
    // The page's models go (after the windows whose pages use them).
    void releaseModels();

    const BackendEndpoint& endpoint() const { return *endpoint_; }
    AccountService& service() const { return *account_; }
    SecretStore& secrets() const { return *secretStore_; }
    SessionManager& sessions() const { return *sessionManager_; }
    NetworkClient& client() const { return *networkClient_; }
    AccessController& access() const { return *access_; }

private:
    const AppServices& services_;
    std::unique_ptr<BackendEndpoint> endpoint_;
    std::unique_ptr<QNetworkAccessManager> networkManager_;
    std::unique_ptr<NetworkClient> networkClient_;
    std::unique_ptr<SecretStore> secretStore_;
    std::unique_ptr<SessionManager> sessionManager_;
    std::unique_ptr<AccountService> account_;
    std::unique_ptr<AccessController> access_;
    std::unique_ptr<PasskeySetupPromotionManager> passkeyPromotion_;
    std::unique_ptr<AccountScreenModel> accountScreen_;
    std::unique_ptr<AccountSectionsModel> accountSections_;
};

}  // namespace ferrow::app
