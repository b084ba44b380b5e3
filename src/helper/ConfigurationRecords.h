#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "helper/HelperPaths.h"
#include "shared/NetworkConfigurationRecord.h"

namespace ferrow::helper {

// The network configurations on disk: one JSON file per record in
// <support>/network-configurations/, read in file-name order. Files that do
// not hold a record are left alone and not listed.
class ConfigurationRecords {
public:
    struct Stored {
        std::filesystem::path file;
        shared::NetworkConfigurationRecord record;
    };

    explicit ConfigurationRecords(const HelperPaths& paths);

    std::vector<Stored> load() const;
    std::optional<Stored> find(const shared::NetworkConfigurationRecord& record) const;
    std::optional<Stored> ofKind(shared::NetworkConfigurationRecord::Kind kind) const;
    // The file a record of this kind is saved to.
    std::filesystem::path fileFor(shared::NetworkConfigurationRecord::Kind kind) const;

    // Both throw HelperFailure::failed.
    void write(const std::filesystem::path& file, const shared::NetworkConfigurationRecord& record) const;
    void remove(const std::filesystem::path& file) const;

private:
    const HelperPaths& paths_;
};

}  // namespace ferrow::helper
