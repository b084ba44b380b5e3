/*
 * Builds a status from the daemon's JSON reply by looking up each key and overwriting the default
 * only when the value has the expected type.
 */
#include "app/core/daemon/DaemonStatus.h"

#include <nlohmann/json.hpp>

namespace ferrow::app {

namespace {

using json = nlohmann::json;

// A reply that is no object has no members. The pointer refers into dictionary and must not
// outlive it.
const json* member(const json& dictionary, const char* key) {
    if (!dictionary.is_object()) return nullptr;
    auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &*found;
}

}  // namespace

DaemonStatus DaemonStatus::fromReply(const json& dictionary) {
    DaemonStatus status;
    auto flag = [&](const char* key, bool& field) {
        if (const json* value = member(dictionary, key); value && value->is_boolean()) field = value->get<bool>();
    };
    auto count = [&](const char* key, int64_t& field) {
        const json* value = member(dictionary, key);
        // An unsigned value above INT64_MAX would turn negative in the cast: 9223372036854775808
        // is skipped and the count stays 0, while 42 is taken.
        if (value && value->is_number_integer() && !(value->is_number_unsigned() && value->get<uint64_t>() > INT64_MAX)) {
            field = value->get<int64_t>();
        }
    };
    flag("filteringEnabled", status.filteringEnabled);
    flag("extensionActive", status.extensionActive);
    count("blockedCount", status.blockedCount);
    count("allowedCount", status.allowedCount);
    flag("parentalControlEnabled", status.parentalControlEnabled);
    if (const json* value = member(dictionary, "daemonVersion"); value && value->is_string()) {
        status.daemonVersion = QString::fromStdString(value->get<std::string>());
    }
    return status;
}

}  // namespace ferrow::app
