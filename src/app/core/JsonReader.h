#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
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
    static std::optional<bool> optionalBool(const QJsonObject& object, const char* key);
    static std::optional<QJsonObject> optionalObject(const QJsonObject& object, const char* key);
};

}  // namespace ferrow::app
