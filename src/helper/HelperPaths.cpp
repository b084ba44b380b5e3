/*
 * Places system paths below the configured root, so with root /tmp/t the path /run/ferrow becomes
 * /tmp/t/run/ferrow.
 */
#include "helper/HelperPaths.h"

#include "shared/NetworkConfigurationRecord.h"

namespace ferrow::helper {

std::filesystem::path HelperPaths::at(const std::filesystem::path& systemPath) const {
    if (root == "/") return systemPath;
    // The leading slash has to go first: appending an absolute path with / would drop the root.
    return root / systemPath.relative_path();
}

std::filesystem::path HelperPaths::configurations() const {
    return support() / shared::NetworkConfigurationRecord::directoryName;
}

}  // namespace ferrow::helper
