/*
 * Decides on WebSocket upgrades and keeps the list of open connections that the push and control
 * calls walk. upgrade returns either a refusal or a pair of callbacks; the list changes only when
 * these run, opened to add a connection and closed to remove it and record the close code. One
 * mutex guards the list and the counters. The callbacks hold a plain pointer to the hub, so it has
 * to outlive them.
 */
#include "RealtimeHub.h"

#include <algorithm>

#include "DeviceRoutes.h"

namespace ferrow::devbackend {

std::optional<std::string> RealtimeHub::queryValue(const std::string& target, const std::string& name) {
    const size_t question = target.find('?');
    if (question == std::string::npos) return std::nullopt;
    size_t start = question + 1;
    while (start <= target.size()) {
        size_t end = target.find('&', start);
        if (end == std::string::npos) end = target.size();
        const std::string pair = target.substr(start, end - start);
        const size_t equals = pair.find('=');
        const std::string key = pair.substr(0, equals);
        // The name is compared as sent, undecoded, and the first match wins.
        if (key == name) {
            std::string value = equals == std::string::npos ? std::string() : pair.substr(equals + 1);
            // Done before decoding, so that a plus sent as %2B stays a plus: "a+b%2Bc" gives "a
            // b+c".
            std::replace(value.begin(), value.end(), '+', ' ');
            return DeviceRoutes::decodeSegment(value);
        }
        start = end + 1;
    }
    return std::nullopt;
}

HttpsListener::Upgrade RealtimeHub::upgrade(const RecordedRequest& request, const TakeTicket& takeTicket) {
    HttpsListener::Upgrade decision;
    if (request.path != "/ws") {
        decision.refusal = BackendReply::error(404, "Not found");
        return decision;
    }
    {
        std::lock_guard lock(mutex_);
        // Comes before the ticket is looked at, so a client refused here can try again with the
        // same ticket.
        if (refusals_ > 0) {
            --refusals_;
            decision.refusal = BackendReply::error(503, "Realtime connections are refused for now");
            return decision;
        }
    }
    if (queryValue(request.target, "token")) {
        decision.refusal = BackendReply::error(401, "Access tokens are not accepted here; use a ticket");
        return decision;
    }
    const std::optional<std::string> ticket = queryValue(request.target, "ticket");
    const std::optional<std::string> deviceId = queryValue(request.target, "device_id");
    if (!ticket || ticket->empty() || !deviceId || deviceId->empty()) {
        decision.refusal = BackendReply::error(400, "\"ticket\" and \"device_id\" are required");
        return decision;
    }
    // Called without mutex_ held. The ticket is taken before the device is compared, so a wrong
    // device_id uses it up too.
    const std::optional<AccountRoutes::Ticket> taken = takeTicket(*ticket);
    if (!taken || taken->deviceId != *deviceId) {
        decision.refusal = BackendReply::error(401, "Unknown, used or expired ticket");
        return decision;
    }
    decision.accept = true;
    const std::string userId = taken->userId;
    const std::string device = *deviceId;
    decision.opened = [this, userId, device](std::shared_ptr<WebSocketPeer> peer) {
        std::lock_guard lock(mutex_);
        ++accepted_;
        open_.push_back({userId, device, std::move(peer)});
    };
    decision.closed = [this](std::shared_ptr<WebSocketPeer> peer, uint16_t code, std::string reason) {
        std::lock_guard lock(mutex_);
        // Matched by peer, as one user and device can have several connections.
        std::erase_if(open_, [&](const Connection& c) { return c.peer == peer; });
        closes_.push_back({code, std::move(reason)});
    };
    return decision;
}

void RealtimeHub::push(const std::string& userId, const std::string& deviceId, const std::string& text) {
    std::lock_guard lock(mutex_);
    for (const Connection& c : open_) {
        if (c.userId == userId && c.deviceId == deviceId) c.peer->sendText(text);
    }
}

void RealtimeHub::pushToAll(const std::string& text) {
    std::lock_guard lock(mutex_);
    for (const Connection& c : open_) c.peer->sendText(text);
}

void RealtimeHub::pushBinaryToAll(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    for (const Connection& c : open_) c.peer->sendBinary(bytes);
}

void RealtimeHub::dropAll() {
    std::lock_guard lock(mutex_);
    // The entries stay in open_ until closed runs for them. That callback takes mutex_ too, so it
    // must not run on this thread inside drop.
    for (const Connection& c : open_) c.peer->drop();
}

void RealtimeHub::stallAll() {
    std::lock_guard lock(mutex_);
    {
        // Closed before the holds are set, or a connection could pass straight through.
        std::lock_guard gateLock(gate_->mutex);
        gate_->closed = true;
    }
    for (const Connection& c : open_) {
        // Captures the gate rather than the hub and waits on the gate's own mutex, so a waiting
        // connection does not keep mutex_ locked. Connections opened later are not held.
        c.peer->hold([gate = gate_] {
            std::unique_lock gateLock(gate->mutex);
            gate->opened.wait(gateLock, [&] { return !gate->closed; });
        });
    }
}

void RealtimeHub::resumeAll() {
    std::lock_guard lock(mutex_);
    {
        std::lock_guard gateLock(gate_->mutex);
        gate_->closed = false;
    }
    gate_->opened.notify_all();
}

void RealtimeHub::refuseUpgrades(int count) {
    std::lock_guard lock(mutex_);
    // Replaces what was left: 3 and then 1 refuses one more upgrade.
    refusals_ = count;
}

size_t RealtimeHub::connectionCount() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

size_t RealtimeHub::openCount() const {
    std::lock_guard lock(mutex_);
    return open_.size();
}

std::vector<RealtimeHub::Close> RealtimeHub::closes() const {
    std::lock_guard lock(mutex_);
    return closes_;
}

}  // namespace ferrow::devbackend
