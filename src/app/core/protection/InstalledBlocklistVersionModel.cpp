/*
 * Fills the version model from the configuration, the proxy's status file and the installed
 * manifest. refresh() sets both versions and the manifest first and the sections last, because
 * these are built from the manifest the model then holds. A status or manifest file that cannot be
 * read or decoded becomes nullopt instead of an error.
 */
#include "app/core/protection/InstalledBlocklistVersionModel.h"

#include <nlohmann/json.hpp>

#include "app/core/protection/CategoryCatalog.h"
#include "shared/ProxyRuntimeStatus.h"
#include "shared/SharedConfig.h"
#include "shared/WholeFile.h"

namespace ferrow::app {

namespace {

std::optional<int64_t> loadedFormat(const std::filesystem::path& path) {
    const auto text = shared::WholeFile::contentsOf(path, shared::WholeFile::settingsLimit);
    if (!text) return std::nullopt;
    try {
        const auto status = shared::ProxyRuntimeStatus::decode(*text);
        const auto json = nlohmann::json::parse(*text);
        // Looks in the raw JSON, so that an absent or null key gives nullopt whatever decode()
        // leaves in the field.
        if (!json.contains("blocklistFormatLoaded") || json["blocklistFormatLoaded"].is_null()) return std::nullopt;
        return status.blocklistFormatLoaded;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Read no further than a manifest may be: a larger file counts as damaged.
std::optional<format::V4Manifest> installedManifest(const std::filesystem::path& path) {
    const auto text = shared::WholeFile::contentsOf(path, format::V4Manifest::maxFileBytes);
    if (!text) return std::nullopt;
    try {
        return format::V4Manifest::decode(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

InstalledBlocklistVersionModel::InstalledBlocklistVersionModel(shared::SharedConfig& config,
                                                               std::filesystem::path supportDir, QObject* parent)
    : BlocklistVersionModel(parent), config_(config), supportDir_(std::move(supportDir)) {
    // A virtual call made during construction runs this class's refresh(), even when a derived
    // object is being built.
    refresh();
}

void InstalledBlocklistVersionModel::refresh() {
    const auto config = config_.readConfig();
    setConfiguredVersion(config.blocklistFormatVersion);
    setLoadedVersion(loadedFormat(supportDir_ / "proxy-status.json"));
    setManifest(installedManifest(supportDir_ / format::V4Manifest::fileName));
    // The dereference relies on showsV4Catalogue() being true only with a manifest present; the
    // other branch passes nullptr when there is none.
    if (showsV4Catalogue()) {
        setSections(CategoryCatalog::manifestSections(*manifest(), false));
    } else {
        setSections(CategoryCatalog::legacySections(manifest() ? &*manifest() : nullptr, config.enabledCategoryKeys));
    }
}

}  // namespace ferrow::app
