/*
 * Binds the page's trusted-list calls to one daemon client by wrapping each client method in a
 * lambda that passes on its arguments and completion callback.
 */
#include "app/core/networks/TrustedNetworkCalls.h"

#include "app/core/daemon/DaemonClient.h"

namespace ferrow::app {

TrustedNetworkCalls TrustedNetworkCalls::over(DaemonClient& client) {
    DaemonClient* c = &client;
    TrustedNetworkCalls calls;
    calls.getTrustedNetworks = [c](auto done) { c->getTrustedNetworks(std::move(done)); };
    calls.addTrustedNetwork = [c](const QString& ssid, std::optional<QString> bssid, AckDone done) {
        // The std::nullopt fills an optional argument of the client that this interface leaves
        // out, so the page has no way to supply one.
        c->addTrustedNetwork(ssid, std::move(bssid), std::nullopt, std::move(done));
    };
    calls.removeTrustedNetwork = [c](const QString& ssid, AckDone done) {
        c->removeTrustedNetwork(ssid, std::nullopt, std::move(done));
    };
    calls.setTrustedNetworkEnabled = [c](const QString& ssid, bool enabled, AckDone done) {
        c->setTrustedNetworkEnabled(ssid, enabled, std::nullopt, std::move(done));
    };
    return calls;
}

}  // namespace ferrow::app
