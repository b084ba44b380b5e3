/*
 * Each setter compares first, stores second and signals last, so a repeated value stays silent and
 * a listener that reads the model back already sees the new one.
 */
#include "app/core/protection/BlocklistVersionModel.h"

namespace ferrow::app {

void BlocklistVersionModel::setConfiguredVersion(int64_t value) {
    if (configuredVersion_ == value) return;
    configuredVersion_ = value;
    emit configuredVersionChanged();
}

// Two absent values compare equal, so unknown followed by unknown emits nothing.
void BlocklistVersionModel::setLoadedVersion(std::optional<int64_t> value) {
    if (loadedVersion_ == value) return;
    loadedVersion_ = value;
    emit loadedVersionChanged();
}

void BlocklistVersionModel::setManifest(std::optional<format::V4Manifest> value) {
    if (manifest_ == value) return;
    manifest_ = std::move(value);
    emit manifestChanged();
}

void BlocklistVersionModel::setSections(std::vector<CatalogSection> value) {
    if (sections_ == value) return;
    sections_ = std::move(value);
    emit sectionsChanged();
}

}  // namespace ferrow::app
