#pragma once

#include <stdexcept>
#include <string>

namespace ferrow::updater {

// Errors of the updater's own making, in the domain "FerrowUpdater":
// code 1 small documents, 2 artifact URLs, 3 decompression.
class UpdaterError : public std::runtime_error {
public:
    static constexpr const char* domain = "FerrowUpdater";

    UpdaterError(int code, const std::string& description) : std::runtime_error(description), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

}  // namespace ferrow::updater
