/*
 * Builds the objects behind devices, passkeys and the realtime connection in dependency order,
 * each one handed those made before it. Device identity feeds both the device service and the
 * realtime connection; the prompt feeds the authenticator, which feeds the coordinator given to
 * the account service. The destructor undoes this in reverse and detaches the coordinator from the
 * account on the way.
 */
#include "app/ui/devices/DevicesWiring.h"

#include "app/core/account/AccountService.h"
#include "app/core/account/BackendEndpoint.h"
#include "app/core/account/NetworkClient.h"
#include "app/core/devices/DeviceIdentifier.h"
#include "app/core/devices/DeviceIdentifierSource.h"
#include "app/core/devices/DeviceService.h"
#include "app/core/devices/PasskeyCoordinator.h"
#include "app/core/devices/SoftwarePasskeyAuthenticator.h"
#include "app/core/devices/WebSocketManager.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/SecretStore.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/notifications/InProcessNotificationCenter.h"
#include "app/ui/devices/QuickPasskeyPrompt.h"
#include "app/ui/shell/AppServices.h"

namespace ferrow::app {

DevicesWiring::DevicesWiring(const AppServices& services, AccountService& account, SecretStore& secrets,
                             NetworkClient& client, const BackendEndpoint& endpoint)
    : account_(account) {
    const platform::Logger& logger = services.logger;
    inProcessNotifications_ = std::make_unique<InProcessNotificationCenter>();
    // Passes the account's session signals on through the notification center, so that its users
    // need no connection to the account service itself.
    inProcessNotifications_->relay(&account, &AccountService::authSessionReady,
                                   InProcessNotificationCenter::authSessionReady);
    inProcessNotifications_->relay(&account, &AccountService::authSessionEnding,
                                   InProcessNotificationCenter::authSessionEnding);
    deviceIdentifier_ = std::make_unique<DeviceIdentifier>(secrets, logger.withCategory("DeviceIdentifier"));
    // The source asks the identifier for its current value through a raw pointer at each call, so
    // the identifier must outlive the source.
    deviceIds_ = std::make_unique<DeviceIdentifierSource>([ids = deviceIdentifier_.get()] { return ids->current(); });
    DeviceService::Options deviceOptions;
    deviceOptions.endpoint = endpoint;
    deviceService_ = std::make_unique<DeviceService>(deviceOptions, *deviceIds_, *services.scheduler,
                                                     logger.withCategory("DeviceService"));
    passkeyPrompt_ = std::make_unique<QuickPasskeyPrompt>(services.localizer, logger.withCategory("PasskeyPrompt"));
    passkeyAuthenticator_ = std::make_unique<SoftwarePasskeyAuthenticator>(secrets, *passkeyPrompt_,
                                                                           logger.withCategory("PasskeyAuthenticator"));
    passkeyCoordinator_ =
        std::make_unique<PasskeyCoordinator>(*passkeyAuthenticator_, logger.withCategory("PasskeyCoordinator"));
    // The account service lives on after this object and gets only a bare pointer, which the
    // destructor has to take back.
    account.setPasskeyCoordinator(passkeyCoordinator_.get());
    WebSocketManager::Options realtimeOptions;
    // The same endpoint as the device service's, so both talk to one backend.
    realtimeOptions.endpoint = endpoint;
    realtime_ = std::make_unique<WebSocketManager>(realtimeOptions, account, client, *deviceIds_, *services.scheduler,
                                                   *inProcessNotifications_, logger.withCategory("WebSocketManager"));
}

DevicesWiring::~DevicesWiring() {
    // First, since it was given the device ids and the notification center, both released further
    // down.
    realtime_.reset();
    // Must come before the coordinator is destroyed, or the account service would be left with a
    // dangling pointer.
    account_.setPasskeyCoordinator(nullptr);
    passkeyCoordinator_.reset();
    passkeyAuthenticator_.reset();
    passkeyPrompt_.reset();
    deviceService_.reset();
    deviceIds_.reset();
    deviceIdentifier_.reset();
    inProcessNotifications_.reset();
}

}  // namespace ferrow::app
