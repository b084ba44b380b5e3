/*
 * Converts between JSON values and plain QVariant trees with two recursive functions, one for each
 * direction. Decoding takes any JSON kind, while encoding throws at the first variant kind it does
 * not list, so it returns a whole value or none. Null is held as a std::nullptr_t variant and
 * recognised by that type id; a default-constructed QVariant has another type, and the encoder
 * refuses it.
 */
#include "app/core/foundation/AnyCodable.h"

#include <QJsonArray>
#include <QJsonObject>
#include <cmath>

namespace ferrow::app {

namespace {

QVariant plain(const QJsonValue& json) {
    switch (json.type()) {
        case QJsonValue::Null:
        case QJsonValue::Undefined: return QVariant::fromValue(nullptr);
        case QJsonValue::Bool: return QVariant(json.toBool());
        case QJsonValue::Double: {
            // Integers first: a number that reads as a signed 64-bit integer is one.
            const double number = json.toDouble();
            // The upper bound is exclusive because 2^63 is itself a double but one more than the
            // largest qint64, so casting it would be undefined. 3.0 becomes the integer 3; 3.5 and
            // 1e19 stay doubles.
            if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
                number < 9223372036854775808.0) {
                // toInteger() reads the stored integer, so 9007199254740993 keeps its last digit,
                // which the double above has rounded to 9007199254740992.
                return QVariant(static_cast<qlonglong>(json.toInteger(static_cast<qint64>(number))));
            }
            return QVariant(number);
        }
        case QJsonValue::String: return QVariant(json.toString());
        case QJsonValue::Array: {
            QVariantList list;
            for (const QJsonValue& item : json.toArray()) list.push_back(plain(item));
            return list;
        }
        case QJsonValue::Object: {
            QVariantMap map;
            const QJsonObject object = json.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) map.insert(it.key(), plain(it.value()));
            return map;
        }
    }
    return QVariant::fromValue(nullptr);
}

// `path` says where the value sits and serves the error alone: empty at the root, keys joined by
// dots, indexes in brackets. The second item of the list under "a" is "a[1]".
QJsonValue json(const QVariant& value, const std::string& path) {
    switch (value.metaType().id()) {
        case QMetaType::Nullptr: return QJsonValue(QJsonValue::Null);
        case QMetaType::Bool: return QJsonValue(value.toBool());
        // Unsigned integer types are not among these cases and end in the throw below.
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Long: return QJsonValue(static_cast<qint64>(value.toLongLong()));
        case QMetaType::Double:
        case QMetaType::Float: return QJsonValue(value.toDouble());
        case QMetaType::QString: return QJsonValue(value.toString());
        case QMetaType::QVariantList: {
            QJsonArray array;
            const QVariantList list = value.toList();
            for (qsizetype i = 0; i < list.size(); ++i) array.push_back(json(list[i], path + "[" + std::to_string(i) + "]"));
            return array;
        }
        case QMetaType::QVariantMap: {
            QJsonObject object;
            const QVariantMap map = value.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) {
                object.insert(it.key(), json(it.value(), path.empty() ? it.key().toStdString()
                                                                       : path + "." + it.key().toStdString()));
            }
            return object;
        }
        default: throw AnyCodable::EncodingError(path, value);
    }
}

}  // namespace

AnyCodable AnyCodable::decode(const QJsonValue& value) { return AnyCodable{plain(value)}; }

QJsonValue AnyCodable::encode() const { return json(value, {}); }

bool AnyCodable::isNull() const { return value.metaType().id() == QMetaType::Nullptr; }

// QVariant's own == converts between numeric types, so the type check is needed beside it.
bool AnyCodable::operator==(const AnyCodable& other) const {
    // Kinds are compared too: the integer 1 is not the double 1.0.
    return value.metaType() == other.value.metaType() && value == other.value;
}

}  // namespace ferrow::app
