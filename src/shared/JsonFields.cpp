/*
 * Checked access to parsed JSON for the decoders of the shared types. The as...() functions test a
 * value's type and throw a DecodingError carrying the caller's path and, on a type mismatch, what
 * was found instead. find() and require() look up keys for optional and mandatory fields, and what
 * they return points into the object passed in, which must outlive it. Dates travel as seconds
 * since 2001-01-01 UTC, converted here in both directions.
 */
#include "shared/JsonFields.h"

#include <cctype>
#include <cmath>

namespace ferrow::shared::json {

namespace {

// 2001-01-01T00:00:00Z in Unix seconds.
constexpr int64_t referenceDateUnixSeconds = 978307200;
// Keeps nanosecond time points within int64.
constexpr double maxAbsUnixSeconds = 9.0e9;

std::string found(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::object: return "a dictionary";
        case Json::value_t::array: return "an array";
        case Json::value_t::string: return "a string";
        case Json::value_t::boolean: return "a bool";
        case Json::value_t::number_float: return "a number with a fraction";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "a number";
        default: return "unsupported data";
    }
}

}  // namespace

Json parse(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        // The library's exception is turned into a DecodingError, so callers handle bad syntax and
        // bad fields alike.
        throw DecodingError::dataCorrupted("", std::string("The given data was not valid JSON. ") + error.what());
    }
}

std::string encode(const Json& value) { return value.dump(2); }

double referenceSeconds(Date date) {
    int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
    int64_t sinceReference = ns - referenceDateUnixSeconds * 1'000'000'000;
    // Whole seconds and remainder are converted apart, because a nanosecond count this large would
    // lose digits as one double. Both parts take the sign of the total: 1.5 s before 2001 gives -1
    // + -0.5.
    return static_cast<double>(sinceReference / 1'000'000'000) +
           static_cast<double>(sinceReference % 1'000'000'000) / 1e9;
}

Date dateFromReferenceSeconds(double seconds, const std::string& path) {
    double unixSeconds = seconds + static_cast<double>(referenceDateUnixSeconds);
    // Must come before the conversion to integers, which an infinite or huge value would overflow.
    // NaN needs the isfinite() test because it compares false with the limit.
    if (!std::isfinite(seconds) || std::fabs(unixSeconds) > maxAbsUnixSeconds) {
        throw DecodingError::dataCorrupted(path, "Date value out of range.");
    }
    // Microsecond resolution, so that encoded dates come back unchanged.
    auto micros = static_cast<int64_t>(std::llround(seconds * 1e6));
    auto sinceEpoch = std::chrono::microseconds(micros) + std::chrono::seconds(referenceDateUnixSeconds);
    return Date(std::chrono::duration_cast<Date::duration>(sinceEpoch));
}

const Json& asObject(const Json& value, const std::string& path) {
    if (!value.is_object()) throw DecodingError::typeMismatch(path, "Dictionary", found(value));
    return value;
}

std::string asString(const Json& value, const std::string& path) {
    if (!value.is_string()) throw DecodingError::typeMismatch(path, "String", found(value));
    return value.get<std::string>();
}

bool asBool(const Json& value, const std::string& path) {
    if (!value.is_boolean()) throw DecodingError::typeMismatch(path, "Bool", found(value));
    return value.get<bool>();
}

int64_t asInt64(const Json& value, const std::string& path) {
    // is_number_integer() is also true for unsigned values, so these are set apart and checked
    // against INT64_MAX. A number written with a fraction, even 3.0, is a type mismatch.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
    if (value.is_number_unsigned()) {
        uint64_t v = value.get<uint64_t>();
        if (v > static_cast<uint64_t>(INT64_MAX)) {
            throw DecodingError::dataCorrupted(path, "Parsed JSON number <" + std::to_string(v) +
                                                         "> does not fit in Int64.");
        }
        return static_cast<int64_t>(v);
    }
    throw DecodingError::typeMismatch(path, "Int64", found(value));
}

uint32_t asUInt32(const Json& value, const std::string& path) {
    if (!value.is_number_integer()) throw DecodingError::typeMismatch(path, "UInt32", found(value));
    // The value is read in the signedness it is stored in: read as unsigned, a negative number
    // would wrap to a large one, and a huge one read as signed could turn negative.
    bool fits = value.is_number_unsigned() ? value.get<uint64_t>() <= UINT32_MAX
                                           : value.get<int64_t>() >= 0 && value.get<int64_t>() <= UINT32_MAX;
    if (!fits) {
        throw DecodingError::dataCorrupted(path, "Parsed JSON number <" + value.dump() + "> does not fit in UInt32.");
    }
    return static_cast<uint32_t>(value.get<uint64_t>());
}

// Whole numbers are accepted too, and may be rounded above 2^53.
double asDouble(const Json& value, const std::string& path) {
    if (!value.is_number()) throw DecodingError::typeMismatch(path, "Double", found(value));
    return value.get<double>();
}

Date asDate(const Json& value, const std::string& path) {
    if (!value.is_number()) throw DecodingError::typeMismatch(path, "Date", found(value));
    return dateFromReferenceSeconds(value.get<double>(), path);
}

// Duplicates collapse silently. One element that is not a string fails the whole array, and the
// error names its index, as in "path[2]".
std::set<std::string> asStringSet(const Json& value, const std::string& path) {
    if (!value.is_array()) throw DecodingError::typeMismatch(path, "Array", found(value));
    std::set<std::string> result;
    for (size_t i = 0; i < value.size(); ++i) {
        result.insert(asString(value[i], path + "[" + std::to_string(i) + "]"));
    }
    return result;
}

bool isUuidText(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters: isxdigit() is undefined for negative values, which a plain char can
        // hold for non-ASCII bytes.
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

std::string asUuidText(const Json& value, const std::string& path) {
    std::string text = asString(value, path);
    if (!isUuidText(text)) {
        throw DecodingError::dataCorrupted(path, "Attempted to decode UUID from invalid UUID string.");
    }
    // Upper case gives each UUID a single spelling, so ids can be compared as text.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// An explicit null counts as absent, unlike in require(), where the two give different errors.
const Json* find(const Json& object, const std::string& key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& require(const Json& object, const std::string& key, const std::string& expected) {
    auto it = object.find(key);
    if (it == object.end()) throw DecodingError::keyNotFound("", key);
    if (it->is_null()) throw DecodingError::valueNotFound(key, expected);
    return *it;
}

}  // namespace ferrow::shared::json
