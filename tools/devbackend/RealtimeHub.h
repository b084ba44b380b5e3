#pragma once

#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AccountRoutes.h"
#include "HttpsListener.h"
#include "RecordedRequest.h"
#include "WebSocketPeer.h"

namespace ferrow::devbackend {

// The realtime endpoint: upgrades of /ws?ticket=T&device_id=D are accepted
// for a valid ticket of that device (single use, as the account routes
// keep them); a "token" in the query is refused. It keeps the open
// connections by user and device, pushes events to them, and gives tests
// their controls: refused upgrades, dropped connections, frames of any
// kind, counts and the close codes clients sent. Thread-safe.
class RealtimeHub {
public:
    // Takes a ticket once (the caller serialises this with the other routes).
    using TakeTicket = std::function<std::optional<AccountRoutes::Ticket>(const std::string& ticket)>;

    struct Close {
        uint16_t code = 0;
        std::string reason;
    };

    // The decision on one upgrade request; `takeTicket` runs inside.
    HttpsListener::Upgrade upgrade(const RecordedRequest& request, const TakeTicket& takeTicket);

    void push(const std::string& userId, const std::string& deviceId, const std::string& text);
    void pushToAll(const std::string& text);
    void pushBinaryToAll(const std::string& bytes);
    void dropAll();
    // Every open connection stops reading (and answering pings) until resumeAll().
    void stallAll();
    void resumeAll();
    // The next `count` upgrades are refused with 503.
    void refuseUpgrades(int count);

    size_t connectionCount() const;  // upgrades accepted so far
    size_t openCount() const;
    std::vector<Close> closes() const;

    // The value of one query parameter, percent-decoded; nothing when absent.
    static std::optional<std::string> queryValue(const std::string& target, const std::string& name);

private:
    struct Connection {
        std::string userId;
        std::string deviceId;
        std::shared_ptr<WebSocketPeer> peer;
    };

    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool closed = false;
    };

    mutable std::mutex mutex_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    std::vector<Connection> open_;
    std::vector<Close> closes_;
    size_t accepted_ = 0;
    int refusals_ = 0;
};

}  // namespace ferrow::devbackend
