/*
 * Serializes a CborValue tree depth first into one string. encode owns the output, write appends
 * each item and calls itself for the contents of arrays and maps, and head produces the leading
 * bytes that carry the kind and the number, length or count.
 */
#include "platform/CborWriter.h"

namespace ferrow::platform {

std::string CborWriter::encode(const CborValue& value) {
    std::string out;
    write(value, out);
    return out;
}

// Puts the major type in the top three bits and the argument, or the code for its width, in the
// lower five. For example 500 with major 0 exceeds 0xff, takes info 25 and becomes 0x19 0x01 0xf4.
void CborWriter::head(unsigned major, uint64_t argument, std::string& out) {
    const auto type = static_cast<char>(major << 5);
    if (argument < 24) {
        out.push_back(static_cast<char>(type | static_cast<char>(argument)));
        return;
    }
    int bytes = 8;
    char info = 27;
    if (argument <= 0xff) {
        bytes = 1;
        info = 24;
    } else if (argument <= 0xffff) {
        bytes = 2;
        info = 25;
    } else if (argument <= 0xffffffffULL) {
        bytes = 4;
        info = 26;
    }
    out.push_back(static_cast<char>(type | info));
    // Most significant byte first, the order in which CborReader::argument reads them.
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((argument >> (8 * i)) & 0xff));
}

void CborWriter::write(const CborValue& value, std::string& out) {
    switch (value.type()) {
        case CborValue::Type::integer: {
            const int64_t n = value.asInteger();
            // A negative n is written as -1 - n, which fits without overflow.
            if (n >= 0) {
                head(0, static_cast<uint64_t>(n), out);
            } else {
                // For -500 this passes 499, giving 0x39 0x01 0xf3.
                head(1, static_cast<uint64_t>(-(n + 1)), out);
            }
            return;
        }
        case CborValue::Type::byteString:
            head(2, value.asString().size(), out);
            out += value.asString();
            return;
        case CborValue::Type::textString:
            head(3, value.asString().size(), out);
            out += value.asString();
            return;
        case CborValue::Type::array:
            head(4, value.asArray().size(), out);
            for (const CborValue& item : value.asArray()) write(item, out);
            return;
        case CborValue::Type::map:
            // The count is of pairs, not of the items that follow.
            head(5, value.asMap().size(), out);
            for (const auto& [key, item] : value.asMap()) {
                write(key, out);
                write(item, out);
            }
            return;
        case CborValue::Type::boolean: out.push_back(static_cast<char>(value.asBool() ? 0xf5 : 0xf4)); return;
        case CborValue::Type::null: out.push_back(static_cast<char>(0xf6)); return;
    }
}

}  // namespace ferrow::platform
