#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ferrow::platform {

// Wire framing of Rpc: a 4-byte little-endian length, then that many bytes of
// one JSON object. Requests are {"id","method","args"}; replies are
// {"id","reply"} or, when no reply could be produced, {"id","error"}.
struct RpcFrame {
    static constexpr uint32_t maxPayloadSize = 4u * 1024u * 1024u;
    static constexpr size_t headerSize = 4;

    // Throws RpcError(frameTooLarge) when the encoded object exceeds the cap.
    static std::string encode(const nlohmann::json& object);
    static uint32_t decodeLength(const unsigned char* header);
    // Parses a payload; returns nothing unless it is one JSON object.
    static std::optional<nlohmann::json> parseObject(const char* data, size_t size);
};

}  // namespace ferrow::platform
