#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "daemon/DaemonService.h"
#include "platform/RpcServer.h"
#include "platform/SerialQueue.h"

namespace ferrow::daemon {

// Keeps the slow derivation of a PIN off the daemon's one request queue: a
// request that carries a PIN the lock will check (a guarded setter's while
// locked; validatePin's, disableParentalControl's and changePin's) has its PIN
// derived on a worker of its own, and then runs on the request queue as any
// other, its check taking that verdict (ParentalLockGate::VerifiedPinScope).
// Meanwhile other connections' requests run. One person's checks are derived
// one at a time, each once the last one's outcome is counted, so concurrent
// calls get no more tries than calls one after another, and a paused person's
// request runs at once (it is refused without a derivation). A connection's
// requests run in the order they came: one whose check waits holds back the
// later ones of its connection. Every request runs (and replies) once;
// after stop() the ones still waiting are dropped, which answers them with
// an error while the server still runs.
class PinCheckStage {
public:
    // Derives `pin` and compares it with the stored hash and salt.
    using Verify = std::function<bool(std::string_view pin, std::string_view hash, std::string_view salt)>;

    // The handler and the service run on `requests`; everything given must
    // outlive the stage.
    PinCheckStage(platform::SerialQueue& requests, DaemonService& service, platform::RpcServer::Handler inner,
                  Verify verify);
    ~PinCheckStage();
    PinCheckStage(const PinCheckStage&) = delete;
    PinCheckStage& operator=(const PinCheckStage&) = delete;

    // The handler to give the RpcServer in place of `inner`; runs on `requests`.
    platform::RpcServer::Handler handler();
    // Waits for a derivation under way; nothing runs after it. Idempotent.
    void stop();
    // Requests whose PIN is being derived or that wait behind one; from any
    // thread but the request queue's.
    size_t heldRequests();

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace ferrow::daemon
