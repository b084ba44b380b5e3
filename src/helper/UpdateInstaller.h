#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "helper/HelperPaths.h"
#include "platform/Logger.h"

namespace ferrow::helper {

// install-update {feed, signature, build, package}: checks the feed's
// signature against the build's key again, takes the signed item of that
// build, copies the package into a folder only root can write, checks its
// size, SHA-256, package name and a version above the installed one, and
// only then runs `dpkg -i` on the copy. Throws HelperFailure.
class UpdateInstaller {
public:
    static constexpr const char* packageName = "ferrow";
    static constexpr const char* updateDirectory = "/var/cache/ferrow/update";

    UpdateInstaller(HelperPaths paths, platform::Logger logger);

    void run(const nlohmann::json& input);

private:
    HelperPaths paths_;
    platform::Logger logger_;
};

}  // namespace ferrow::helper
