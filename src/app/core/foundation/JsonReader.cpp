/*
 * Parses bytes into a JSON object and takes typed values out of it by key. Required readers go
 * through required(), which throws for an absent or null key; optional ones go through present(),
 * which turns both into nullopt. After that both kinds check the type strictly and throw on a
 * mismatch, so an optional key with a wrong value is an error, not a missing value. Nothing is
 * converted between types, and no state is kept between calls.
 */
#include "app/core/foundation/JsonReader.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>

#include "shared/DecodingError.h"

namespace ferrow::app {

using shared::DecodingError;

namespace {

// Worded like the expected types passed to typeMismatch, so an error can set the two side by side.
// Whole and fractional numbers are both "a number".
const char* typeName(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Null: return "null";
        case QJsonValue::Bool: return "a Boolean";
        case QJsonValue::Double: return "a number";
        case QJsonValue::String: return "a text";
        case QJsonValue::Array: return "an array";
        case QJsonValue::Object: return "an object";
        case QJsonValue::Undefined: return "nothing";
    }
    return "a value";
}

// The value under `key`; nothing when absent or null.
std::optional<QJsonValue> present(const QJsonObject& object, const char* key) {
    // value() gives Undefined for an absent key, which differs from a null that the JSON spells
    // out.
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    return value;
}

QJsonValue required(const QJsonObject& object, const char* key, const char* expected) {
    const QJsonValue value = object.value(QLatin1String(key));
    // Absent and null throw different errors; `expected` is used only for the null case, as an
    // absent key has no value to describe.
    if (value.isUndefined()) throw DecodingError::keyNotFound({}, key);
    if (value.isNull()) throw DecodingError::valueNotFound({std::vector<std::string>{key}}, expected);
    return value;
}

qint64 integer(const QJsonValue& value, const char* key) {
    const double number = value.toDouble();
    if (!value.isDouble() || !std::isfinite(number) || std::trunc(number) != number ||
        std::fabs(number) > 9.2e18) {
        throw DecodingError::typeMismatch({std::vector<std::string>{key}}, "an integer", typeName(value));
    }
    // Taken from the value rather than from `number`, because a double cannot hold every integer
    // above 2^53 exactly.
    return value.toInteger();
}

}  // namespace

QJsonObject JsonReader::object(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Checked before the type: a failed parse gives a null document, which would otherwise be
    // reported as "another JSON value".
    if (error.error != QJsonParseError::NoError) {
        throw DecodingError::dataCorrupted({}, "The data is not valid JSON: " + error.errorString().toStdString());
    }
    // Valid JSON with another top level, such as [1], ends here.
    if (!document.isObject()) throw DecodingError::typeMismatch({}, "an object", "another JSON value");
    return document.object();
}

QString JsonReader::requiredString(const QJsonObject& object, const char* key) {
    const QJsonValue value = required(object, key, "a text");
    if (!value.isString()) throw DecodingError::typeMismatch({std::vector<std::string>{key}}, "a text", typeName(value));
    return value.toString();
}

std::optional<QString> JsonReader::optionalString(const QJsonObject& object, const char* key) {
    auto value = present(object, key);
    if (!value) return std::nullopt;
    // A number is not turned into text: 5 under the key throws, though the key is optional.
    if (!value->isString()) throw DecodingError::typeMismatch({std::vector<std::string>{key}}, "a text", typeName(*value));
    return value->toString();
}

qint64 JsonReader::requiredInteger(const QJsonObject& object, const char* key) {
    return integer(required(object, key, "an integer"), key);
}

std::optional<qint64> JsonReader::optionalInteger(const QJsonObject& object, const char* key) {
    auto value = present(object, key);
    if (!value) return std::nullopt;
    // The same check as for a required integer, so 2.5 throws here rather than reading as nothing.
    return integer(*value, key);
}

std::optional<double> JsonReader::optionalDouble(const QJsonObject& object, const char* key) {
    auto value = present(object, key);
    if (!value) return std::nullopt;
    // Whole numbers pass too: 3 reads as 3.0.
    if (!value->isDouble()) throw DecodingError::typeMismatch({std::vector<std::string>{key}}, "a number", typeName(*value));
    return value->toDouble();
}

std::optional<bool> JsonReader::optionalBool(const QJsonObject& object, const char* key) {
    auto value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->isBool()) throw DecodingError::typeMismatch({std::vector<std::string>{key}}, "a Boolean", typeName(*value));
    return value->toBool();
}

bool JsonReader::requiredBool(const QJsonObject& object, const char* key) {
    const QJsonValue value = required(object, key, "a Boolean");
    // Only true and false pass; 1 or "true" throws.
    if (!value.isBool()) throw DecodingError::typeMismatch({std::vector<std::string>{key}}, "a Boolean", typeName(value));
    return value.toBool();
}

QJsonObject JsonReader::requiredObject(const QJsonObject& object, const char* key) {
    const QJsonValue value = required(object, key, "an object");
    if (!value.isObject()) {
        throw DecodingError::typeMismatch({std::vector<std::string>{key}}, "an object", typeName(value));
    }
    return value.toObject();
}

QJsonArray JsonReader::requiredArray(const QJsonObject& object, const char* key) {
    const QJsonValue value = required(object, key, "an array");
    if (!value.isArray()) throw DecodingError::typeMismatch({std::vector<std::string>{key}}, "an array", typeName(value));
    return value.toArray();
}

std::optional<QJsonArray> JsonReader::optionalArray(const QJsonObject& object, const char* key) {
    auto value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->isArray()) {
        throw DecodingError::typeMismatch({std::vector<std::string>{key}}, "an array", typeName(*value));
    }
    return value->toArray();
}

std::optional<QStringList> JsonReader::optionalStringList(const QJsonObject& object, const char* key) {
    // Throws by itself when the value is no array. An empty array gives an empty list, which
    // differs from nullopt.
    const std::optional<QJsonArray> array = optionalArray(object, key);
    if (!array) return std::nullopt;
    QStringList texts;
    for (qsizetype i = 0; i < array->size(); ++i) {
        const QJsonValue item = array->at(i);
        // A null item throws as well, unlike a null under the key itself.
        if (!item.isString()) {
            // The index joins the path: for ["a", 5] under "tags" the path is "tags", "[1]", with
            // "a text" expected and "a number" found.
            throw DecodingError::typeMismatch({std::vector<std::string>{key, "[" + std::to_string(i) + "]"}}, "a text",
                                              typeName(item));
        }
        texts.push_back(item.toString());
    }
    return texts;
}

std::optional<QJsonObject> JsonReader::optionalObject(const QJsonObject& object, const char* key) {
    auto value = present(object, key);
    if (!value) return std::nullopt;
    // An empty object passes and is returned as it is, distinct from nullopt.
    if (!value->isObject()) {
        throw DecodingError::typeMismatch({std::vector<std::string>{key}}, "an object", typeName(*value));
    }
    return value->toObject();
}

}  // namespace ferrow::app
