#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace ferrow::app {

// The outside work the application credits, in display order, and the
// licence notice of the compiled blocklist, read from one JSON resource:
// {"entries": [{"name", "license", "description", "address"}, ...], "notice"}.
// Names, licences and addresses are shown as they are; descriptions and the
// notice are keys of the string tables.
struct AcknowledgementList {
    struct Entry {
        QString name;
        QString license;
        QString description;
        QString address;
        bool operator==(const Entry&) const = default;
    };

    QList<Entry> entries;
    QString notice;

    // None, with the reason in `error`, for anything but that shape.
    static std::optional<AcknowledgementList> parse(const QByteArray& json, QString& error);
    // The link's text: the address with every "https://" removed; none when
    // the address does not parse as a URL (the entry then shows no link).
    static std::optional<QString> linkText(const QString& address);
};

}  // namespace ferrow::app
