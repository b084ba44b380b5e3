#pragma once

#include <QString>
#include <optional>

namespace ferrow::app {

// The application's version and build, fixed by the build system.
class AppVersion {
public:
    // The values the build recorded; an empty text counts as absent.
    static AppVersion current();
    AppVersion(std::optional<QString> version, std::optional<QString> build);

    // The version, "1.0" when absent.
    QString appVersion() const;
    // The build number, "1" when absent.
    QString buildNumber() const;
    // The build number as recorded, for checks that must tell "absent" apart.
    const std::optional<QString>& rawBuildNumber() const { return build_; }

private:
    std::optional<QString> version_;
    std::optional<QString> build_;
};

}  // namespace ferrow::app
