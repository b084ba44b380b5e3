#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ferrow::updater {

// A download announced or delivered above the size cap; `subject` names it
// in the message ("Download of N bytes exceeds the L-byte limit").
class DownloadTooLargeError : public std::runtime_error {
public:
    DownloadTooLargeError(int64_t bytes, int64_t limit, const std::string& subject = "Download")
        : std::runtime_error(subject + " of " + std::to_string(bytes) + " bytes exceeds the " + std::to_string(limit) +
                             "-byte limit"),
          bytes_(bytes),
          limit_(limit) {}

    int64_t bytes() const { return bytes_; }
    int64_t limit() const { return limit_; }
    bool operator==(const DownloadTooLargeError& other) const {
        return bytes_ == other.bytes_ && limit_ == other.limit_;
    }

private:
    int64_t bytes_;
    int64_t limit_;
};

}  // namespace ferrow::updater
