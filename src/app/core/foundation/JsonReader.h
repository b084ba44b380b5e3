#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace ferrow::app {

// Reading backend JSON by key. Every failure throws shared::DecodingError
// (not JSON, not an object, a missing required key, a value of another
// type); optional keys that are absent or null read as nothing.
class JsonReader {
public:
    static QJsonObject object(const QByteArray& json);

    static QString requiredString(const QJsonObject& object, const char* key);
    static std::optional<QString> optionalString(const QJsonObject& object, const char* key);
    static qint64 requiredInteger(const QJsonObject& object, const char* key);
    static std::optional<qint64> optionalInteger(const QJsonObject& object, const char* key);
    static std::optional<double> optionalDouble(const QJsonObject& object, const char* key);
    static bool requiredBool(const QJsonObject& object, const char* key);
    static std::optional<bool> optionalBool(const QJsonObject& object, const char* key);
    static QJsonObject requiredObject(const QJsonObject& object, const char* key);
    static QJsonArray requiredArray(const QJsonObject& object, const char* key);
    static std::optional<QJsonArray> optionalArray(const QJsonObject& object, const char* key);
    // An array of texts; absent or null gives nothing.
    static std::optional<QStringList> optionalStringList(const QJsonObject& object, const char* key);
    static std::optional<QJsonObject> optionalObject(const QJsonObject& object, const char* key);
};

}  // namespace ferrow::app
