#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ferrow::filter {

// Errors of the legacy blocklist.bin readers; what() is the description.
class BlocklistBinaryError : public std::runtime_error {
public:
    enum class Kind { invalidFormat, unsupportedVersion, invalidMagicNumber, unexpectedEndOfData, invalidUTF8 };

    static BlocklistBinaryError invalidFormat(std::string message);
    static BlocklistBinaryError unsupportedVersion(uint32_t version);
    static BlocklistBinaryError invalidMagicNumber();
    static BlocklistBinaryError unexpectedEndOfData();
    static BlocklistBinaryError invalidUTF8();

    Kind kind() const { return kind_; }
    // The message of invalidFormat; empty otherwise.
    const std::string& message() const { return message_; }
    // The version of unsupportedVersion; 0 otherwise.
    uint32_t version() const { return version_; }
    std::string errorDescription() const { return what(); }

private:
    BlocklistBinaryError(Kind kind, std::string message, uint32_t version, const std::string& text)
        : std::runtime_error(text), kind_(kind), message_(std::move(message)), version_(version) {}

    Kind kind_;
    std::string message_;
    uint32_t version_ = 0;
};

}  // namespace ferrow::filter
