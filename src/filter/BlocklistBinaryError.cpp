/*
 * Builds the errors of the blocklist readers; each factory fixes the kind and composes the text
 * that what() returns. The bare message or the version number is kept only for the kind it belongs
 * to.
 */
#include "filter/BlocklistBinaryError.h"

namespace ferrow::filter {

BlocklistBinaryError BlocklistBinaryError::invalidFormat(std::string message) {
    // Composed before the message is moved away, so what() has the prefix while message() returns
    // the bare text.
    std::string text = "Invalid blocklist format: " + message;
    return BlocklistBinaryError(Kind::invalidFormat, std::move(message), 0, text);
}

BlocklistBinaryError BlocklistBinaryError::unsupportedVersion(uint32_t version) {
    return BlocklistBinaryError(Kind::unsupportedVersion, {}, version,
                                "Unsupported blocklist version: " + std::to_string(version));
}

BlocklistBinaryError BlocklistBinaryError::invalidMagicNumber() {
    return BlocklistBinaryError(Kind::invalidMagicNumber, {}, 0, "Invalid file type (not a blocklist file)");
}

BlocklistBinaryError BlocklistBinaryError::unexpectedEndOfData() {
    return BlocklistBinaryError(Kind::unexpectedEndOfData, {}, 0, "Unexpected end of data while reading blocklist");
}

BlocklistBinaryError BlocklistBinaryError::invalidUTF8() {
    return BlocklistBinaryError(Kind::invalidUTF8, {}, 0, "Invalid UTF-8 string in blocklist");
}

}  // namespace ferrow::filter
