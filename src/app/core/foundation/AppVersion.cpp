/*
 * Holds an optional version and build number and supplies a default for an absent one. The
 * constructor turns an empty text into an absent one, so neither getter returns an empty text.
 */
#include "app/core/foundation/AppVersion.h"

namespace ferrow::app {

namespace {
// The pointer is tested before it is read, so null counts as absent too.
std::optional<QString> present(const char* text) {
    if (!text || !*text) return std::nullopt;
    return QString::fromUtf8(text);
}
}  // namespace

AppVersion AppVersion::current() { return AppVersion(present(FERROW_APP_VERSION), present(FERROW_APP_BUILD)); }

AppVersion::AppVersion(std::optional<QString> version, std::optional<QString> build)
    : version_(std::move(version)), build_(std::move(build)) {
    if (version_ && version_->isEmpty()) version_.reset();
    if (build_ && build_->isEmpty()) build_.reset();
}

QString AppVersion::appVersion() const { return version_.value_or(QStringLiteral("1.0")); }

QString AppVersion::buildNumber() const { return build_.value_or(QStringLiteral("1")); }

}  // namespace ferrow::app
