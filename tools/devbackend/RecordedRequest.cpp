/*
 * Looks up a request header whatever the case of the asked name, by lowering it to match the
 * stored keys.
 */
#include "RecordedRequest.h"

#include <algorithm>
#include <cctype>

namespace ferrow::devbackend {

std::string RecordedRequest::header(const std::string& name) const {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    auto it = headers.find(lower);
    return it == headers.end() ? std::string() : it->second;
}

}  // namespace ferrow::devbackend
