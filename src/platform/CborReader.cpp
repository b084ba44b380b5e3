/*
 * Decodes CBOR by recursive descent over a string view. decode calls decodeFirst, which builds a
 * reader for one call and runs item, and item calls itself for array elements, map keys and map
 * values. The methods share position_, the next unread byte, and items_, the running item count.
 * Any violation leaves through fail as a CborError, so a caller never gets a partial value.
 */
#include "platform/CborReader.h"

#include <limits>
#include <string>

#include "platform/CborError.h"

namespace ferrow::platform {

namespace {

// Decodes each sequence to its code point, since checking bit patterns alone would let overlong
// forms through. For example 0xc3 0xa9 gives 0x03, then (0x03 << 6) | 0x29 = 0xe9, which is above
// the two-byte minimum of 0x80 and is accepted.
bool validUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1;
            point = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            point = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            point = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so that index must exist before the loop
        // below reads it.
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            point = (point << 6) | (next & 0x3f);
        }
        // Overlong forms, surrogates and points past U+10FFFF.
        static const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (point < smallest[extra] || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

CborValue CborReader::decodeFirst(std::string_view data, size_t& consumed, Limits limits) {
    CborReader reader(data, limits);
    CborValue value = reader.item(1);
    // Set only on success; when item throws, the caller's variable keeps its old value.
    consumed = reader.position_;
    return value;
}

CborValue CborReader::decode(std::string_view data, Limits limits) {
    size_t consumed = 0;
    CborValue value = decodeFirst(data, consumed, limits);
    if (consumed != data.size()) throw CborError("CBOR: " + std::to_string(data.size() - consumed) + " bytes after the item");
    return value;
}

// Reports position_, which is the next unread byte: after a bad initial byte it is already one
// past it.
void CborReader::fail(const char* what) const {
    throw CborError(std::string("CBOR: ") + what + " at byte " + std::to_string(position_));
}

uint8_t CborReader::byte() {
    if (position_ >= data_.size()) fail("unexpected end");
    return static_cast<uint8_t>(data_[position_++]);
}

// Values of info below 24 are the argument itself; 24 to 27 mean that 1, 2, 4 or 8 big-endian
// bytes follow. With info 25 and the bytes 0x01 0x00 the result is 256.
uint64_t CborReader::argument(unsigned info) {
    if (info < 24) return info;
    int bytes = 0;
    switch (info) {
        case 24: bytes = 1; break;
        case 25: bytes = 2; break;
        case 26: bytes = 4; break;
        case 27: bytes = 8; break;
        case 31: fail("indefinite lengths are not supported");
        default: fail("reserved additional information");
    }
    if (data_.size() - position_ < static_cast<size_t>(bytes)) fail("unexpected end");
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | byte();
    return value;
}

std::string_view CborReader::take(uint64_t length) {
    // Compares with what is left instead of adding length to position_, because a 64-bit length
    // near the maximum would wrap around and pass.
    if (length > data_.size() - position_) fail("a length past the end of the data");
    std::string_view piece = data_.substr(position_, static_cast<size_t>(length));
    position_ += static_cast<size_t>(length);
    return piece;
}

CborValue CborReader::item(size_t depth) {
    // The outermost item has depth 1, so a maxDepth of 16 allows a number inside 15 nested arrays.
    // This bounds the recursion and with it the stack.
    if (depth > limits_.maxDepth) fail("nesting too deep");
    // Counted over the whole decode, with containers, keys and values alike: an array of two
    // numbers uses three.
    if (++items_ > limits_.maxItems) fail("too many items");
    const uint8_t initial = byte();
    const unsigned major = initial >> 5;
    const unsigned info = initial & 0x1f;
    // Handled before argument is called, because here info names the value itself and no length or
    // number follows.
    if (major == 7) {
        switch (info) {
            case 20: return CborValue::boolean(false);
            case 21: return CborValue::boolean(true);
            case 22: return CborValue::null();
            default: fail("unsupported simple value or float");
        }
    }
    if (major == 6) fail("tags are not supported");
    const uint64_t arg = argument(info);
    constexpr auto largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    switch (major) {
        case 0:
            if (arg > largest) fail("integer out of range");
            return CborValue::integer(static_cast<int64_t>(arg));
        case 1:
            if (arg > largest) fail("integer out of range");
            // An argument of 0 gives -1, and the largest one allowed gives exactly the smallest
            // int64_t, so the subtraction cannot overflow.
            return CborValue::integer(-1 - static_cast<int64_t>(arg));
        case 2: return CborValue::bytes(std::string(take(arg)));
        case 3: {
            std::string_view text = take(arg);
            if (!validUtf8(text)) fail("text string is not UTF-8");
            return CborValue::text(std::string(text));
        }
        case 4: {
            // Every item takes at least one byte: a count past what is left is a lie.
            if (arg > data_.size() - position_) fail("a length past the end of the data");
            // Checked before reserve, so a huge count fails here and not after memory was set
            // aside for it.
            if (arg > limits_.maxItems) fail("too many items");
            CborValue::Array items;
            items.reserve(static_cast<size_t>(arg));
            for (uint64_t i = 0; i < arg; ++i) items.push_back(item(depth + 1));
            return CborValue::array(std::move(items));
        }
        case 5: {
            // An entry needs at least two bytes, one for the key and one for the value. Halving
            // the rest avoids the overflow that doubling arg could cause.
            if (arg > (data_.size() - position_) / 2) fail("a length past the end of the data");
            if (arg > limits_.maxItems) fail("too many items");
            CborValue::Map entries;
            entries.reserve(static_cast<size_t>(arg));
            for (uint64_t i = 0; i < arg; ++i) {
                CborValue key = item(depth + 1);
                // Compares whole values with CborValue's operator==, so array and map keys are
                // covered too, and rejects a repeat before its value is read.
                for (const auto& entry : entries) {
                    if (entry.first == key) fail("repeated map key");
                }
                CborValue value = item(depth + 1);
                entries.emplace_back(std::move(key), std::move(value));
            }
            return CborValue::map(std::move(entries));
        }
        default: fail("unknown major type");
    }
}

}  // namespace ferrow::platform
