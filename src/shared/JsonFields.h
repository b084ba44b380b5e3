#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "shared/DecodingError.h"

namespace ferrow::shared {

using Date = std::chrono::system_clock::time_point;

// Strict readers and writers for the JSON form of the shared records.
// Readers never convert between JSON types: an integer field rejects 1.5
// and "1", a Boolean field rejects 0 and 1, and a null required value is
// an error. Optional fields treat a missing key and null alike.
namespace json {

using Json = nlohmann::json;

// Text to JSON; malformed text is a dataCorrupted error.
Json parse(std::string_view text);
// Pretty-printed (two spaces), object keys sorted.
std::string encode(const Json& value);

// Seconds since 2001-01-01T00:00:00Z, the date form of these records.
double referenceSeconds(Date date);
Date dateFromReferenceSeconds(double seconds, const std::string& path);

const Json& asObject(const Json& value, const std::string& path);
std::string asString(const Json& value, const std::string& path);
bool asBool(const Json& value, const std::string& path);
int64_t asInt64(const Json& value, const std::string& path);
uint32_t asUInt32(const Json& value, const std::string& path);
double asDouble(const Json& value, const std::string& path);
Date asDate(const Json& value, const std::string& path);
// An array of strings; repeated entries collapse.
std::set<std::string> asStringSet(const Json& value, const std::string& path);
// A UUID in its 8-4-4-4-12 hex text form; returned in upper case.
std::string asUuidText(const Json& value, const std::string& path);
bool isUuidText(std::string_view text);

// Null for a missing key or an explicit null.
const Json* find(const Json& object, const std::string& key);
// Throws keyNotFound or valueNotFound.
const Json& require(const Json& object, const std::string& key, const std::string& expected);

inline std::string requireString(const Json& o, const std::string& k) { return asString(require(o, k, "String"), k); }
inline bool requireBool(const Json& o, const std::string& k) { return asBool(require(o, k, "Bool"), k); }
inline int64_t requireInt64(const Json& o, const std::string& k) { return asInt64(require(o, k, "Int64"), k); }
inline uint32_t requireUInt32(const Json& o, const std::string& k) { return asUInt32(require(o, k, "UInt32"), k); }
inline double requireDouble(const Json& o, const std::string& k) { return asDouble(require(o, k, "Double"), k); }
inline Date requireDate(const Json& o, const std::string& k) { return asDate(require(o, k, "Date"), k); }
inline std::set<std::string> requireStringSet(const Json& o, const std::string& k) {
    return asStringSet(require(o, k, "Array"), k);
}

inline std::optional<std::string> optionalString(const Json& o, const std::string& k) {
    const Json* v = find(o, k);
    return v ? std::optional(asString(*v, k)) : std::nullopt;
}
inline std::optional<bool> optionalBool(const Json& o, const std::string& k) {
    const Json* v = find(o, k);
    return v ? std::optional(asBool(*v, k)) : std::nullopt;
}
inline std::optional<int64_t> optionalInt64(const Json& o, const std::string& k) {
    const Json* v = find(o, k);
    return v ? std::optional(asInt64(*v, k)) : std::nullopt;
}
inline std::optional<Date> optionalDate(const Json& o, const std::string& k) {
    const Json* v = find(o, k);
    return v ? std::optional(asDate(*v, k)) : std::nullopt;
}

// A string-keyed enumeration type T with `static std::optional<T> fromRawValue(std::string_view)`
// and `static constexpr std::string_view typeName`.
template <typename T>
T asRawEnum(const Json& value, const std::string& path) {
    std::string text = asString(value, path);
    if (auto result = T::fromRawValue(text)) return *result;
    throw DecodingError::dataCorrupted(
        path, "Cannot initialize " + std::string(T::typeName) + " from invalid String value " + text);
}

template <typename T>
T requireRawEnum(const Json& o, const std::string& k) {
    return asRawEnum<T>(require(o, k, "String"), k);
}

// Runs `body`, putting `component` in front of the path of any DecodingError it throws.
template <typename F>
auto nested(const std::string& component, F&& body) -> decltype(body()) {
    try {
        return std::forward<F>(body)();
    } catch (const DecodingError& error) {
        throw error.prefixed(component);
    }
}

template <typename T>
void putOptional(Json& object, const std::string& key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

inline void putOptionalDate(Json& object, const std::string& key, const std::optional<Date>& value) {
    if (value) object[key] = referenceSeconds(*value);
}

}  // namespace json
}  // namespace ferrow::shared
