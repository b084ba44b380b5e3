#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "AccountDatabase.h"
#include "AccountRoutes.h"
#include "BackendReply.h"
#include "RecordedRequest.h"

namespace ferrow::devbackend {

// The device API: GET /api/devices, PATCH and DELETE /api/devices/<id>
// (the id percent-decoded from one path segment). Every call needs the
// bearer token and "X-Device-Id". A session is bound to the first device id
// it presents (here or in its ticket request), which records the device for
// the account (named after the sign-in's device name, type "linux") and
// marks it seen on every use; the record whose device id is the caller's
// is the current one. Removing a device revokes the sessions bound to it
// and pushes "device.removed" to that device's realtime connections. Not
// thread-safe: the caller serialises requests.
class DeviceRoutes {
public:
    // Sends a text event to the realtime connections of one user's device.
    using Push = std::function<void(const std::string& userId, const std::string& deviceId, const std::string& text)>;

    DeviceRoutes(AccountDatabase& database, AccountRoutes& accounts, std::function<int64_t()> now, Push push);

    static bool handles(const std::string& path);
    BackendReply handle(const RecordedRequest& request);

    // Binds the caller's session to `deviceId` on first use and marks the
    // device seen; a 403 reply when the session belongs to another device.
    std::optional<BackendReply> bind(const AccountRoutes::Caller& caller, const std::string& deviceId);

    // Unix seconds as "2024-03-01T12:34:56Z".
    static std::string isoDate(int64_t seconds);
    // Percent-decoding of one path segment; nothing for a malformed escape.
    static std::optional<std::string> decodeSegment(const std::string& segment);

private:
    std::string deviceJson(const AccountDatabase::Device& device, const std::string& currentDeviceId) const;

    AccountDatabase& database_;
    AccountRoutes& accounts_;
    std::function<int64_t()> now_;
    Push push_;
};

}  // namespace ferrow::devbackend
