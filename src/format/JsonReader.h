#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "format/DecodingError.h"

namespace ferrow::format {

// Strictly typed access to a parsed JSON value, keeping the coding path for
// errors. Integers must be whole numbers within signed 64 bits (1.5 and
// 2^63 are refused, booleans are not numbers), booleans must be true or
// false, texts must be strings. An optional key that is absent or null
// reads as nothing; a required one fails with keyNotFound / valueNotFound.
class JsonReader {
public:
    // Parses UTF-8 JSON text; malformed input fails with dataCorrupted.
    static nlohmann::json parse(std::string_view bytes);

    JsonReader(const nlohmann::json& value, std::vector<std::string> codingPath = {})
        : value_(&value), path_(std::move(codingPath)) {}

    const nlohmann::json& value() const { return *value_; }
    const std::vector<std::string>& codingPath() const { return path_; }
    bool isNull() const { return value_->is_null(); }

    int64_t asInt64() const;
    std::string asString() const;
    bool asBool() const;
    std::vector<JsonReader> asArray() const;
    // Members of an object, in the parsed (sorted) key order.
    std::vector<std::pair<std::string, JsonReader>> asObject() const;

    // Member access; the value must be an object.
    JsonReader required(const std::string& key, const char* expected) const;
    std::optional<JsonReader> optional(const std::string& key) const;

    int64_t int64(const std::string& key) const { return required(key, "Int").asInt64(); }
    std::string string(const std::string& key) const { return required(key, "String").asString(); }
    bool boolean(const std::string& key) const { return required(key, "Bool").asBool(); }
    std::optional<int64_t> optionalInt64(const std::string& key) const;
    std::optional<std::string> optionalString(const std::string& key) const;
    std::optional<bool> optionalBool(const std::string& key) const;

    // Throws typeMismatch unless the value is an object.
    void requireObject() const;
    DecodingError typeMismatch(const char* expected) const;

private:
    const nlohmann::json* value_;
    std::vector<std::string> path_;
};

}  // namespace ferrow::format
