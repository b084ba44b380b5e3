/*
 * Keeps each nonce in two maps, one for lookup and one ordered by expiry, so expired entries are
 * dropped from the front without scanning the rest.
 */
#include "NonceCache.h"

namespace ferrow::devbackend {

void NonceCache::forgetExpired(int64_t now) {
    // An entry that expires exactly at now stays and still blocks its nonce.
    while (!byTime_.empty() && byTime_.begin()->first < now) {
        auto it = expiry_.find(byTime_.begin()->second);
        if (it != expiry_.end() && it->second == byTime_.begin()->first) expiry_.erase(it);
        byTime_.erase(byTime_.begin());
    }
}

bool NonceCache::remember(const std::string& nonce, int64_t expiresAt, int64_t now) {
    forgetExpired(now);
    auto it = expiry_.find(nonce);
    if (it != expiry_.end() && it->second >= now) return false;
    expiry_[nonce] = expiresAt;
    byTime_.emplace(expiresAt, nonce);
    return true;
}

}  // namespace ferrow::devbackend
