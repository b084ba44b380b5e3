#pragma once

#include <stdexcept>
#include <string>

namespace ferrow::shared {

// Failure of SharedConfig: a file that does not decode, or a write (or the
// update around it) that did not reach the disk. what() is the description.
class SharedConfigError : public std::runtime_error {
public:
    enum class Kind { decodeFailed, readFailed, writeFailed };

    SharedConfigError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

}  // namespace ferrow::shared
