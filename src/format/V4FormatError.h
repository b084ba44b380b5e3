#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ferrow::format {

// The one error type of the artifact format: header decoding, readers,
// table decoders, the trie builder and the writer.
class V4FormatError : public std::runtime_error {
public:
    enum class Kind {
        truncated,
        badMagic,
        unsupportedVersion,
        groupCountExceedsFormat,
        fanoutExceedsFormat,
        fragmentTooLong,
        corruptTrie,
        // Values the format cannot represent (category counts above 256,
        // positions beyond signed 64 bits, writer input out of range, tries
        // of 4 GiB or more).
        limitExceeded,
    };

    static V4FormatError truncated(int64_t expected, int64_t got);
    static V4FormatError badMagic(uint32_t value);
    static V4FormatError unsupportedVersion(uint32_t value);
    static V4FormatError groupCountExceedsFormat(int64_t count);
    static V4FormatError fanoutExceedsFormat(std::string node, int64_t children);
    static V4FormatError fragmentTooLong(int64_t length);
    static V4FormatError corruptTrie(std::string text);
    static V4FormatError limitExceeded(std::string text);

    Kind kind() const { return kind_; }
    // Numeric payloads: expected/value/count/children/length in `first`,
    // got in `second`.
    int64_t first() const { return first_; }
    int64_t second() const { return second_; }
    const std::string& text() const { return text_; }
    std::string description() const { return what(); }

    bool operator==(const V4FormatError& other) const {
        return kind_ == other.kind_ && first_ == other.first_ && second_ == other.second_ &&
               text_ == other.text_;
    }

private:
    V4FormatError(Kind kind, int64_t first, int64_t second, std::string text, const std::string& message)
        : std::runtime_error(message), kind_(kind), first_(first), second_(second), text_(std::move(text)) {}

    Kind kind_;
    int64_t first_ = 0;
    int64_t second_ = 0;
    std::string text_;
};

}  // namespace ferrow::format
