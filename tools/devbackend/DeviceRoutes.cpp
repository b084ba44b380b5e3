/*
 * Answers the device API: it lists, renames and removes the devices of the signed-in account. Each
 * call to handle() first authorises the bearer token, then ties the session to the device id in
 * the header through bind(), and only then looks at the path and method. bind() is public because
 * the ticket request of the account routes uses it as well. Changes go to the database, and a
 * removal is also announced through the push callback.
 */
#include "DeviceRoutes.h"

#include <nlohmann/json.hpp>

#include <ctime>

#include "SecureRandom.h"

namespace ferrow::devbackend {

using nlohmann::json;

namespace {

const std::string collection = "/api/devices";
const std::string prefix = "/api/devices/";
// Also the limit for device ids in bind().
constexpr size_t maximumNameLength = 256;

BackendReply invalidToken() { return BackendReply::error(401, "Invalid or expired token", "INVALID_TOKEN"); }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

DeviceRoutes::DeviceRoutes(AccountDatabase& database, AccountRoutes& accounts, std::function<int64_t()> now, Push push)
    : database_(database), accounts_(accounts), now_(std::move(now)), push_(std::move(push)) {}

// Takes the collection itself and what lies below it: "/api/devices/7" matches, "/api/devicesX"
// does not.
bool DeviceRoutes::handles(const std::string& path) {
    return path == collection || path.compare(0, prefix.size(), prefix) == 0;
}

// Always UTC, whatever the local time zone: 0 gives "1970-01-01T00:00:00Z".
std::string DeviceRoutes::isoDate(int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::optional<std::string> DeviceRoutes::decodeSegment(const std::string& segment) {
    std::string out;
    for (size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '%') {
            out.push_back(segment[i]);
            continue;
        }
        // Both hex digits must be there: "%41" has its last digit at index 2 and gives "A", while
        // "%4" ends too early and is refused.
        if (i + 2 >= segment.size()) return std::nullopt;
        const int high = hexValue(segment[i + 1]);
        const int low = hexValue(segment[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        // Skips the two digits; the loop itself steps over the percent sign.
        i += 2;
    }
    return out;
}

// "id" is the record's own id, the one used in the path, while "device_id" is what the client
// sends in its header. A device with no time of last use gets null there, not 1970.
std::string DeviceRoutes::deviceJson(const AccountDatabase::Device& device, const std::string& currentDeviceId) const {
    json record = {{"id", device.id},
                   {"device_id", device.deviceId},
                   {"device_name", device.deviceName},
                   {"device_type", device.deviceType},
                   {"is_current", device.deviceId == currentDeviceId},
                   {"assigned_at", isoDate(device.assignedAt)},
                   {"last_seen_at", device.lastSeenAt > 0 ? json(isoDate(device.lastSeenAt)) : json(nullptr)}};
    return record.dump();
}

std::optional<BackendReply> DeviceRoutes::bind(const AccountRoutes::Caller& caller, const std::string& deviceId) {
    if (deviceId.size() > maximumNameLength) return BackendReply::error(400, "The device id is too long");
    const int64_t now = now_();
    std::optional<BackendReply> refused;
    // The session's binding and the device record are written in one transaction, so that they
    // stand or fall together.
    database_.transaction([&] {
        const std::optional<std::string> bound = database_.familyDevice(caller.familyId);
        if (bound && *bound != deviceId) {
            // Nothing has been written at this point; the reply leaves the lambda through the
            // captured variable.
            refused = BackendReply::error(403, "This session belongs to another device");
            return;
        }
        if (!bound) database_.bindFamilyDevice(caller.familyId, deviceId);
        // Looked up by user and device id, so a second session of the same user on the same device
        // shares the record and just marks it seen.
        std::optional<AccountDatabase::Device> device = database_.deviceByDeviceId(caller.user.id, deviceId);
        if (!device) {
            AccountDatabase::Device record;
            record.id = SecureRandom::uuid();
            record.userId = caller.user.id;
            record.deviceId = deviceId;
            record.deviceName = database_.familyDeviceName(caller.familyId);
            record.deviceType = "linux";
            record.assignedAt = now;
            record.lastSeenAt = now;
            database_.insertDevice(record);
        } else {
            database_.touchDevice(device->id, now);
        }
    });
    return refused;
}

BackendReply DeviceRoutes::handle(const RecordedRequest& request) {
    auto caller = accounts_.authorize(request);
    if (!caller) return invalidToken();
    const std::string deviceId = request.header("x-device-id");
    if (deviceId.empty()) return BackendReply::error(400, "The X-Device-Id header is required");
    // Runs before the path and method are checked, so even a call that ends in 404 or 405 binds
    // the session and marks the device seen.
    if (auto refused = bind(*caller, deviceId)) return *refused;

    if (request.path == collection) {
        if (request.method != "GET") return BackendReply::error(405, "Method not allowed");
        std::string list = "[";
        for (const auto& device : database_.devicesOf(caller->user.id)) {
            // The list starts as "[", so a length of 1 means no device has been added and no comma
            // is due.
            if (list.size() > 1) list += ",";
            list += deviceJson(device, deviceId);
        }
        return BackendReply::json(200, "{\"devices\":" + list + "]}");
    }

    const std::string segment = request.path.substr(prefix.size());
    // Tested before decoding: a plain slash would mean a deeper path, while an encoded "%2F" may
    // be part of the id.
    if (segment.empty() || segment.find('/') != std::string::npos) return BackendReply::error(404, "Not found");
    const std::optional<std::string> id = decodeSegment(segment);
    if (!id) return BackendReply::error(400, "Malformed device id");
    // Searched among the caller's own devices. The result is checked later in each method, so a
    // bad PATCH body gets its 400 before a missing device gets its 404.
    std::optional<AccountDatabase::Device> device = database_.deviceById(caller->user.id, *id);

    if (request.method == "PATCH") {
        // With exceptions turned off, text that is not JSON yields a discarded value. An empty
        // body counts as {} and then fails below for want of a name.
        json body = json::parse(request.body.empty() ? std::string("{}") : request.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) {
            return BackendReply::error(400, "The request body must be a JSON object");
        }
        auto name = body.find("device_name");
        if (name == body.end() || !name->is_string() || name->get_ref<const std::string&>().empty() ||
            name->get_ref<const std::string&>().size() > maximumNameLength) {
            return BackendReply::error(400, "\"device_name\" must be a text of 1 to 256 characters");
        }
        if (!device) return BackendReply::error(404, "Device not found");
        database_.renameDevice(device->id, name->get<std::string>());
        // Brings the copy in line with the database, so the reply shows the new name without
        // another read.
        device->deviceName = name->get<std::string>();
        return BackendReply::json(200, "{\"success\":true,\"device\":" + deviceJson(*device, deviceId) + "}");
    }
    if (request.method == "DELETE") {
        if (!device) return BackendReply::error(404, "Device not found");
        // Removing the record and revoking its sessions belong together; a session left over would
        // recreate the device through bind() on its next call.
        database_.transaction([&] {
            database_.deleteDevice(device->id);
            database_.revokeFamiliesOfDevice(caller->user.id, device->deviceId);
        });
        // Sent after the transaction, so that the device hears of a removal already made. A caller
        // that removes its own device is told too.
        if (push_) {
            json event = {{"type", "device.removed"},
                          {"version", 1},
                          {"timestamp", now_()},
                          {"correlationId", SecureRandom::uuid()},
                          {"data", {{"id", device->id}, {"device_id", device->deviceId}}}};
            push_(caller->user.id, device->deviceId, event.dump());
        }
        return BackendReply::json(200, R"({"success":true,"message":"Device removed"})");
    }
    return BackendReply::error(405, "Method not allowed");
}

}  // namespace ferrow::devbackend
