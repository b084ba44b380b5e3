#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ferrow::platform {

// One CBOR data item (RFC 8949) of the kinds the application exchanges:
// integers that fit a signed 64-bit value, byte and text strings, arrays,
// maps (in the order written), Booleans and null. Floats and tags are not
// represented.
class CborValue {
public:
    enum class Type { integer, byteString, textString, array, map, boolean, null };
    using Array = std::vector<CborValue>;
    using Map = std::vector<std::pair<CborValue, CborValue>>;

    CborValue() = default;  // null

    static CborValue integer(int64_t value);
    static CborValue bytes(std::string value);
    static CborValue text(std::string value);
    static CborValue array(Array items);
    static CborValue map(Map entries);
    static CborValue boolean(bool value);
    static CborValue null() { return {}; }

    Type type() const { return type_; }
    bool isInteger() const { return type_ == Type::integer; }
    bool isBytes() const { return type_ == Type::byteString; }
    bool isText() const { return type_ == Type::textString; }
    bool isArray() const { return type_ == Type::array; }
    bool isMap() const { return type_ == Type::map; }

    // Each accessor expects its own type (0, an empty text or list otherwise).
    int64_t asInteger() const { return isInteger() ? integer_ : 0; }
    bool asBool() const { return type_ == Type::boolean && integer_ != 0; }
    const std::string& asString() const { return string_; }  // bytes or text
    const Array& asArray() const { return items_; }
    const Map& asMap() const { return entries_; }

    // The value of a map entry by key; null pointer when absent or not a map.
    const CborValue* find(const CborValue& key) const;
    const CborValue* find(int64_t key) const { return find(integer(key)); }
    const CborValue* find(std::string_view key) const { return find(text(std::string(key))); }

    bool operator==(const CborValue& other) const;

private:
    Type type_ = Type::null;
    int64_t integer_ = 0;
    std::string string_;
    Array items_;
    Map entries_;
};

}  // namespace ferrow::platform
