/*
 * Asks NetworkManager over D-Bus which access point each Wi-Fi device is using and returns network
 * names and hardware addresses. activeAccessPoints() opens a private connection, fetches the
 * device list, then follows object paths from device to access point through the small property
 * readers. A failure up to the device list sets reading.problem and ends the reading; a later one
 * only drops the device concerned.
 */
#include "platform/NetworkManagerWifiReader.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <memory>
#include <optional>

namespace ferrow::platform {

namespace {

constexpr const char* service = "org.freedesktop.NetworkManager";
constexpr const char* managerPath = "/org/freedesktop/NetworkManager";
constexpr const char* managerInterface = "org.freedesktop.NetworkManager";
constexpr const char* deviceInterface = "org.freedesktop.NetworkManager.Device";
constexpr const char* wirelessInterface = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr const char* accessPointInterface = "org.freedesktop.NetworkManager.AccessPoint";
constexpr uint32_t wifiDeviceType = 2;  // NM_DEVICE_TYPE_WIFI

struct BusUnref {
    // Flushes and closes before dropping the reference, so the connection does not stay open for
    // as long as some message still refers to it.
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// An sd_bus_error that frees itself.
struct Error {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    Error() = default;
    // A copy would share the name and message strings, and both destructors would free them.
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    ~Error() { sd_bus_error_free(&error); }

    // Prefers the D-Bus error when one is set; otherwise `result` is a negative errno, so -110
    // gives the text for 110.
    std::string describe(int result) const {
        if (sd_bus_error_is_set(&error)) {
            return std::string(error.name) + (error.message ? std::string(": ") + error.message : std::string());
        }
        return std::strerror(-result);
    }
};

// One property of type `type`, with the reply positioned inside its variant.
Message property(sd_bus* bus, const std::string& path, const char* interface, const char* name, const char* type) {
    Error error;
    sd_bus_message* reply = nullptr;
    if (sd_bus_get_property(bus, service, path.c_str(), interface, name, &error.error, &reply, type) < 0) return nullptr;
    return Message(reply);
}

std::optional<uint32_t> readUint32(sd_bus* bus, const std::string& path, const char* interface, const char* name) {
    Message reply = property(bus, path, interface, name, "u");
    uint32_t value = 0;
    if (!reply || sd_bus_message_read(reply.get(), "u", &value) < 0) return std::nullopt;
    return value;
}

// Serves "s" and "o" alike, since both are read as a C string. That string belongs to the reply,
// hence the copy before the reply is released.
std::optional<std::string> readText(sd_bus* bus, const std::string& path, const char* interface, const char* name,
                                    const char* type) {
    Message reply = property(bus, path, interface, name, type);
    const char* value = nullptr;
    if (!reply || sd_bus_message_read(reply.get(), type, &value) < 0 || !value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> readBytes(sd_bus* bus, const std::string& path, const char* interface, const char* name) {
    Message reply = property(bus, path, interface, name, "ay");
    const void* bytes = nullptr;
    size_t size = 0;
    if (!reply || sd_bus_message_read_array(reply.get(), 'y', &bytes, &size) < 0) return std::nullopt;
    // An SSID is raw bytes that may include zeros, so its length comes from the array. An empty
    // array may come with a null pointer, which must not reach the string constructor.
    return size == 0 ? std::string() : std::string(static_cast<const char*>(bytes), size);
}

}  // namespace

NetworkManagerWifiReader::NetworkManagerWifiReader(std::string busAddress, std::chrono::milliseconds timeout)
    : busAddress_(std::move(busAddress)), timeout_(timeout) {}

WifiNetworkReader::Reading NetworkManagerWifiReader::activeAccessPoints() {
    Reading reading;
    sd_bus* raw = nullptr;
    int result = sd_bus_new(&raw);
    if (result < 0) {
        reading.problem = std::string("cannot create a D-Bus connection: ") + std::strerror(-result);
        return reading;
    }
    Bus bus(raw);
    // Address, client mode and timeout have to be set before the start. Client mode makes sd-bus
    // send the Hello that a message bus expects first. The timeout is in microseconds: 2000 ms
    // becomes 2000000.
    if ((result = sd_bus_set_address(bus.get(), busAddress_.c_str())) < 0 ||
        (result = sd_bus_set_bus_client(bus.get(), 1)) < 0 ||
        (result = sd_bus_set_method_call_timeout(bus.get(), static_cast<uint64_t>(timeout_.count()) * 1000)) < 0 ||
        (result = sd_bus_start(bus.get())) < 0) {
        reading.problem = "cannot connect to the system bus at " + busAddress_ + ": " + std::strerror(-result);
        return reading;
    }

    Error error;
    sd_bus_message* rawReply = nullptr;
    result = sd_bus_call_method(bus.get(), service, managerPath, managerInterface, "GetDevices", &error.error,
                                &rawReply, "");
    if (result < 0) {
        reading.problem = "NetworkManager did not answer: " + error.describe(result);
        return reading;
    }
    Message reply(rawReply);
    std::vector<std::string> devices;
    if ((result = sd_bus_message_enter_container(reply.get(), 'a', "o")) < 0) {
        reading.problem = "NetworkManager sent an unexpected device list";
        return reading;
    }
    // Points into the reply, so each path is copied. The read returns 0 at the end of the array
    // and a negative errno on failure.
    const char* device = nullptr;
    while ((result = sd_bus_message_read(reply.get(), "o", &device)) > 0) devices.emplace_back(device);
    if (result < 0) {
        reading.problem = "NetworkManager sent an unexpected device list";
        return reading;
    }
    // From here on an empty list means no active Wi-Fi, not a failed reading.
    reading.available = true;

    // A device that goes away or does not answer in the middle is left out.
    for (const auto& path : devices) {
        // An empty optional compares unequal to the number, so a device that did not answer is
        // skipped here too.
        if (readUint32(bus.get(), path, deviceInterface, "DeviceType") != wifiDeviceType) continue;
        auto accessPoint = readText(bus.get(), path, wirelessInterface, "ActiveAccessPoint", "o");
        // NetworkManager gives the path "/" when the device has no access point.
        if (!accessPoint || *accessPoint == "/") continue;
        auto ssid = readBytes(bus.get(), *accessPoint, accessPointInterface, "Ssid");
        auto bssid = readText(bus.get(), *accessPoint, accessPointInterface, "HwAddress", "s");
        if (!ssid || !bssid) continue;
        reading.accessPoints.push_back({std::move(*ssid), std::move(*bssid)});
    }
    return reading;
}

}  // namespace ferrow::platform
