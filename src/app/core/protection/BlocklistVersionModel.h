#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/core/protection/CatalogSection.h"
#include "format/V4Manifest.h"

namespace ferrow::app {

// Which blocklist format is in force: the configured one, the one the DNS
// proxy reports as loaded (absent when unknown), the installed V4 manifest
// and the catalogue sections built from them. Observers hear of a field only
// when it changes. The base holds the state; `refresh()` of the application's
// model reads the support folder. Main thread only.
class BlocklistVersionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int configuredVersion READ configuredVersionValue NOTIFY configuredVersionChanged)
    // The loaded format, or undefined when unknown.
    Q_PROPERTY(QVariant loadedVersion READ loadedVersionValue NOTIFY loadedVersionChanged)
    Q_PROPERTY(bool hasManifest READ hasManifest NOTIFY manifestChanged)
public:
    using QObject::QObject;

    int64_t configuredVersion() const { return configuredVersion_; }
    const std::optional<int64_t>& loadedVersion() const { return loadedVersion_; }
    const std::optional<format::V4Manifest>& manifest() const { return manifest_; }
    const std::vector<CatalogSection>& sections() const { return sections_; }
    bool hasManifest() const { return manifest_.has_value(); }
    // The V4 catalogue is shown: format 4 configured and a manifest installed.
    bool showsV4Catalogue() const { return configuredVersion_ == 4 && manifest_.has_value(); }

    Q_INVOKABLE virtual void refresh() {}

signals:
    void configuredVersionChanged();
    void loadedVersionChanged();
    void manifestChanged();
    void sectionsChanged();

protected:
    void setConfiguredVersion(int64_t value);
    void setLoadedVersion(std::optional<int64_t> value);
    void setManifest(std::optional<format::V4Manifest> value);
    void setSections(std::vector<CatalogSection> value);

private:
    int configuredVersionValue() const { return static_cast<int>(configuredVersion_); }
    QVariant loadedVersionValue() const { return loadedVersion_ ? QVariant(qint64(*loadedVersion_)) : QVariant(); }

    int64_t configuredVersion_ = 4;
    std::optional<int64_t> loadedVersion_;
    std::optional<format::V4Manifest> manifest_;
    std::vector<CatalogSection> sections_;
};

}  // namespace ferrow::app
