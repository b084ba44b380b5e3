#pragma once

#include <stdexcept>
#include <string>

namespace ferrow::helper {

// Why a verb did not do its work, with the helper's exit status: `refused`
// (2) for input or a request it does not accept, nothing changed; `failed`
// (1) for work that could not be done.
class HelperFailure : public std::runtime_error {
public:
    static constexpr int failedStatus = 1;
    static constexpr int refusedStatus = 2;

    static HelperFailure refused(const std::string& reason) { return HelperFailure(refusedStatus, reason); }
    static HelperFailure failed(const std::string& reason) { return HelperFailure(failedStatus, reason); }

    int exitStatus() const { return exitStatus_; }

private:
    HelperFailure(int status, const std::string& reason) : std::runtime_error(reason), exitStatus_(status) {}

    int exitStatus_;
};

}  // namespace ferrow::helper
