/*
 * Turns the credits JSON into a list, all or nothing: the first missing or non-text field rejects
 * the whole resource, so a returned list has every field of every entry set from text. Array order
 * is kept.
 */
#include "app/core/settings/AcknowledgementList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace ferrow::app {

std::optional<AcknowledgementList> AcknowledgementList::parse(const QByteArray& json, QString& error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = parseError.errorString();
        return std::nullopt;
    }
    // For a document that is not an object this yields an empty one, which the checks below
    // reject.
    const QJsonObject root = document.object();
    if (!document.isObject() || !root.value(QLatin1String("entries")).isArray() ||
        !root.value(QLatin1String("notice")).isString()) {
        error = QStringLiteral("expected an object with \"entries\" and \"notice\"");
        return std::nullopt;
    }
    AcknowledgementList list;
    list.notice = root.value(QLatin1String("notice")).toString();
    for (const QJsonValue& value : root.value(QLatin1String("entries")).toArray()) {
        // A value that is no object becomes an empty one and fails at its first key; as the first
        // element it reports entry 1 without "name".
        const QJsonObject object = value.toObject();
        Entry entry;
        // fields and keys are paired by index, so both must keep the same order and length.
        QString* fields[] = {&entry.name, &entry.license, &entry.description, &entry.address};
        const char* keys[] = {"name", "license", "description", "address"};
        for (int i = 0; i < 4; ++i) {
            const QJsonValue field = object.value(QLatin1String(keys[i]));
            if (!field.isString()) {
                error = QStringLiteral("entry %1 has no text \"%2\"").arg(list.entries.size() + 1).arg(QLatin1String(keys[i]));
                return std::nullopt;
            }
            *fields[i] = field.toString();
        }
        list.entries.append(entry);
    }
    return list;
}

std::optional<QString> AcknowledgementList::linkText(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    // The scheme is required too, so a bare host name, though a valid relative URL, gets no link.
    if (address.isEmpty() || !url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    QString text = address;
    text.remove(QStringLiteral("https://"));
    return text;
}

}  // namespace ferrow::app
