/*
 * Turns JSON objects into length-prefixed frames and back; encode() enforces the size cap, while a
 * reader must check the decoded length itself.
 */
#include "platform/RpcFrame.h"

#include "platform/RpcError.h"

namespace ferrow::platform {

std::string RpcFrame::encode(const nlohmann::json& object) {
    // Invalid UTF-8 in a string is replaced, where the default handler would throw.
    std::string payload = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (payload.size() > maxPayloadSize) {
        throw RpcError(RpcError::Kind::frameTooLarge,
                       "frame of " + std::to_string(payload.size()) + " bytes exceeds the limit");
    }
    auto size = static_cast<uint32_t>(payload.size());
    std::string frame;
    frame.reserve(headerSize + payload.size());
    // Lowest byte first: 300 is 0x12C and goes out as 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>((size >> shift) & 0xFF));
    frame += payload;
    return frame;
}

uint32_t RpcFrame::decodeLength(const unsigned char* header) {
    return static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8 |
           static_cast<uint32_t>(header[2]) << 16 | static_cast<uint32_t>(header[3]) << 24;
}

std::optional<nlohmann::json> RpcFrame::parseObject(const char* data, size_t size) {
    // The last false turns parse errors into a discarded value instead of an exception.
    auto value = nlohmann::json::parse(data, data + size, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

}  // namespace ferrow::platform
