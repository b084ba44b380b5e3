#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace ferrow::app {

// Reads the extension listing (ferrow-helper list): one line per installed
// extension, "<id> (<version>/<build>) [activated enabled]". An extension
// counts as active on a line that contains its identifier and
// "[activated enabled]"; its version and build come from the first
// "(digits and dots/digits)" group of that line, and a later such line wins.
class ExtensionListing {
public:
    struct Reading {
        bool activatedAndEnabled = false;
        std::optional<QString> version;
        std::optional<QString> build;

        bool operator==(const Reading&) const = default;
    };

    // The reading of one extension. A matching line without a version keeps
    // `previous`'s version and build; without a matching line both are none.
    // Nothing when the output is not UTF-8 text.
    static std::optional<Reading> read(const QByteArray& output, const QString& identifier, const Reading& previous);
};

}  // namespace ferrow::app
