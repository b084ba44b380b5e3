/*
 * Builds the JSON error body that the routes answer with, leaving out the optional fields that
 * were not given.
 */
#include "BackendReply.h"

#include <nlohmann/json.hpp>

namespace ferrow::devbackend {

BackendReply BackendReply::error(int status, const std::string& message, const std::string& code,
                                 long long retryAfter) {
    nlohmann::json body = {{"error", message}};
    if (!code.empty()) body["code"] = code;
    // Zero is written too; a negative value, the default, omits the field.
    if (retryAfter >= 0) body["retryAfter"] = retryAfter;
    return json(status, body.dump());
}

}  // namespace ferrow::devbackend
