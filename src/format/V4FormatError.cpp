/*
 * Builds the format's errors, one factory per kind, each pairing a readable message with payload
 * fields that code can inspect. Equality looks at kind and payload, not at the message, so
 * rewording a message does not change which errors compare equal.
 */
#include "format/V4FormatError.h"

#include <cstdio>

namespace ferrow::format {

V4FormatError V4FormatError::truncated(int64_t expected, int64_t got) {
    // For example, truncated(64, 10) stores 64 as first and 10 as second.
    return {Kind::truncated, expected, got, {},
            "truncated artifact: needed " + std::to_string(expected) + " bytes, have " + std::to_string(got)};
}

V4FormatError V4FormatError::badMagic(uint32_t value) {
    // Eight hex digits hold any 32-bit value, so the text is always 50 characters and fits.
    char buf[80];
    std::snprintf(buf, sizeof buf, "bad magic 0x%08X, expected 0x5456424C (\"TVBL\")", value);
    return {Kind::badMagic, value, 0, {}, buf};
}

V4FormatError V4FormatError::unsupportedVersion(uint32_t value) {
    return {Kind::unsupportedVersion, value, 0, {},
            "unsupported format version " + std::to_string(value) + ", expected 4"};
}

V4FormatError V4FormatError::groupCountExceedsFormat(int64_t count) {
    return {Kind::groupCountExceedsFormat, count, 0, {},
            "group count " + std::to_string(count) +
                " exceeds the u16 group-id ceiling of 65535. 0xFFFF is reserved and never emitted. "
                "Widen groupId before proceeding."};
}

V4FormatError V4FormatError::fanoutExceedsFormat(std::string node, int64_t children) {
    // Built before node is moved into the payload, because a moved-from string has unspecified
    // contents.
    std::string message = "node " + node + " has " + std::to_string(children) +
                          " children; flags bits 1-7 hold at most 127";
    return {Kind::fanoutExceedsFormat, children, 0, std::move(node), message};
}

V4FormatError V4FormatError::fragmentTooLong(int64_t length) {
    return {Kind::fragmentTooLong, length, 0, {},
            "path fragment of " + std::to_string(length) + " bytes exceeds the u8 fragLen field"};
}

V4FormatError V4FormatError::corruptTrie(std::string text) {
    std::string message = "corrupt trie: " + text;
    // The payload keeps the bare text; only the message carries the prefix.
    return {Kind::corruptTrie, 0, 0, std::move(text), message};
}

V4FormatError V4FormatError::limitExceeded(std::string text) {
    std::string message = "format limit exceeded: " + text;
    return {Kind::limitExceeded, 0, 0, std::move(text), message};
}

}  // namespace ferrow::format
