#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace ferrow::devbackend {

// Nonces of accepted signatures, each remembered until its window has
// passed, so a signed request cannot be sent twice. Not thread-safe.
class NonceCache {
public:
    // False when `nonce` was seen and has not expired; otherwise remembers it
    // until `expiresAt` (Unix seconds) and gives true.
    bool remember(const std::string& nonce, int64_t expiresAt, int64_t now);
    size_t size() const { return expiry_.size(); }

private:
    void forgetExpired(int64_t now);

    std::unordered_map<std::string, int64_t> expiry_;
    std::multimap<int64_t, std::string> byTime_;
};

}  // namespace ferrow::devbackend
