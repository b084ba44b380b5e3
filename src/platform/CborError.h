#pragma once

#include <stdexcept>
#include <string>

namespace ferrow::platform {

// A CBOR text that cannot be read, or a value that cannot be written; what()
// says why and, for reading, at which byte.
class CborError : public std::runtime_error {
public:
    explicit CborError(const std::string& description) : std::runtime_error(description) {}
};

}  // namespace ferrow::platform
