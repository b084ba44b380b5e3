/*
 * Builds values through factories that set the type and the one field belonging to it, and leave
 * the others at their defaults. Lookup and comparison rely on that.
 */
#include "platform/CborValue.h"

namespace ferrow::platform {

CborValue CborValue::integer(int64_t value) {
    CborValue v;
    v.type_ = Type::integer;
    v.integer_ = value;
    return v;
}

CborValue CborValue::bytes(std::string value) {
    CborValue v;
    v.type_ = Type::byteString;
    v.string_ = std::move(value);
    return v;
}

CborValue CborValue::text(std::string value) {
    CborValue v;
    v.type_ = Type::textString;
    v.string_ = std::move(value);
    return v;
}

CborValue CborValue::array(Array items) {
    CborValue v;
    v.type_ = Type::array;
    v.items_ = std::move(items);
    return v;
}

CborValue CborValue::map(Map entries) {
    CborValue v;
    v.type_ = Type::map;
    v.entries_ = std::move(entries);
    return v;
}

CborValue CborValue::boolean(bool value) {
    CborValue v;
    v.type_ = Type::boolean;
    v.integer_ = value ? 1 : 0;
    return v;
}

// Linear search; the pointer refers into this value and is valid only while its map lives
// unchanged.
const CborValue* CborValue::find(const CborValue& key) const {
    if (type_ != Type::map) return nullptr;
    for (const auto& [k, value] : entries_) {
        if (k == key) return &value;
    }
    return nullptr;
}

// Comparing every field works because unused ones stay default. Map order counts: the same entries
// in another order are unequal.
bool CborValue::operator==(const CborValue& other) const {
    return type_ == other.type_ && integer_ == other.integer_ && string_ == other.string_ &&
           items_ == other.items_ && entries_ == other.entries_;
}

}  // namespace ferrow::platform
