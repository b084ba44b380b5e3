/*
 * Reads typed values out of a parsed JSON document and reports failures with the path to the value
 * at fault. A reader holds a pointer to a value plus its path; asArray, asObject, required and
 * optional derive child readers with one more path component. Readers do not own the JSON, so the
 * document returned by parse must be kept alive and unmoved while they are in use. The typed
 * getters at the end add a conversion on top of optional.
 */
#include "format/JsonReader.h"

#include <cmath>
#include <limits>

namespace ferrow::format {
namespace {

// Integers and floats share one name because a number of the wrong form is reported by asInt64 as
// corrupt data, not as a type mismatch.
std::string foundName(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::object: return "a dictionary";
        case nlohmann::json::value_t::array: return "an array";
        case nlohmann::json::value_t::string: return "a string";
        case nlohmann::json::value_t::boolean: return "bool";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float: return "number";
        default: return "an unsupported value";
    }
}

}  // namespace

nlohmann::json JsonReader::parse(std::string_view bytes) {
    try {
        return nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::parse_error& e) {
        // The path is empty because no value exists yet; the parser's own text, with its position,
        // is appended.
        throw DecodingError::dataCorrupted({}, std::string("The given data was not valid JSON. ") + e.what());
    }
}

// Returns the error for the caller to throw. Null is reported as a missing value, so "null" never
// appears as the found type in these messages.
DecodingError JsonReader::typeMismatch(const char* expected) const {
    if (value_->is_null()) return DecodingError::valueNotFound(path_, expected);
    return DecodingError::typeMismatch(path_, expected, foundName(*value_));
}

int64_t JsonReader::asInt64() const {
    const auto& v = *value_;
    // The library counts unsigned values as integers too, and parses non-negative literals as
    // unsigned. The second test leaves those to the range check below, where 2^63 is refused.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
        throw DecodingError::dataCorrupted(path_, "Parsed JSON number <" + v.dump() + "> does not fit in Int.");
    }
    if (v.is_number_float()) {
        // Whole numbers written as 3.0 or 3e2 are accepted; fractions and
        // magnitudes beyond 64 bits are not.
        const double d = v.get<double>();
        // The upper bound is strict because 2^63 is exactly representable as a double but does not
        // fit in int64_t, and casting it would be undefined. 3e2 passes as 300 and 1.5 fails the
        // trunc test. Integer literals too big for 64 bits are parsed as floats, so they are
        // refused here as well.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            return static_cast<int64_t>(d);
        }
        throw DecodingError::dataCorrupted(path_, "Parsed JSON number <" + v.dump() + "> does not fit in Int.");
    }
    throw typeMismatch("Int");
}

std::string JsonReader::asString() const {
    if (!value_->is_string()) throw typeMismatch("String");
    return value_->get<std::string>();
}

bool JsonReader::asBool() const {
    if (!value_->is_boolean()) throw typeMismatch("Bool");
    return value_->get<bool>();
}

std::vector<JsonReader> JsonReader::asArray() const {
    if (!value_->is_array()) throw typeMismatch("Array<Any>");
    std::vector<JsonReader> out;
    out.reserve(value_->size());
    for (size_t i = 0; i < value_->size(); ++i) {
        auto path = path_;
        // The position becomes a component of its own, such as "[3]", which joinPath later
        // attaches without a dot.
        path.push_back("[" + std::to_string(i) + "]");
        out.emplace_back((*value_)[i], std::move(path));
    }
    return out;
}

// Null members are kept here, unlike in optional(), so callers have to test isNull() themselves.
std::vector<std::pair<std::string, JsonReader>> JsonReader::asObject() const {
    requireObject();
    std::vector<std::pair<std::string, JsonReader>> out;
    out.reserve(value_->size());
    for (auto it = value_->begin(); it != value_->end(); ++it) {
        auto path = path_;
        path.push_back(it.key());
        out.emplace_back(it.key(), JsonReader(it.value(), std::move(path)));
    }
    return out;
}

void JsonReader::requireObject() const {
    if (!value_->is_object()) throw typeMismatch("Dictionary<String, Any>");
}

JsonReader JsonReader::required(const std::string& key, const char* expected) const {
    requireObject();
    auto it = value_->find(key);
    // A missing key is reported with the path of the enclosing object, whereas a null member below
    // is reported with its own path including the key.
    if (it == value_->end()) throw DecodingError::keyNotFound(path_, key);
    auto path = path_;
    path.push_back(key);
    JsonReader member(*it, std::move(path));
    if (member.isNull()) throw DecodingError::valueNotFound(member.path_, expected);
    return member;
}

// Only an absent or null member reads as nothing; if the value itself is not an object, this still
// throws.
std::optional<JsonReader> JsonReader::optional(const std::string& key) const {
    requireObject();
    auto it = value_->find(key);
    if (it == value_->end() || it->is_null()) return std::nullopt;
    auto path = path_;
    path.push_back(key);
    return JsonReader(*it, std::move(path));
}

// A member that is present with the wrong type throws from asInt64 instead of reading as nothing.
// The string and bool versions behave the same way.
std::optional<int64_t> JsonReader::optionalInt64(const std::string& key) const {
    auto member = optional(key);
    if (!member) return std::nullopt;
    return member->asInt64();
}

std::optional<std::string> JsonReader::optionalString(const std::string& key) const {
    auto member = optional(key);
    if (!member) return std::nullopt;
    return member->asString();
}

std::optional<bool> JsonReader::optionalBool(const std::string& key) const {
    auto member = optional(key);
    if (!member) return std::nullopt;
    return member->asBool();
}

}  // namespace ferrow::format
