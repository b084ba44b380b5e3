#pragma once

#include <QJsonValue>
#include <QVariant>
#include <stdexcept>
#include <string>

namespace ferrow::app {

// One JSON value of any kind, as a realtime event's free-form data carries
// it: `value` holds a null marker (std::nullptr_t), a Boolean, a signed
// 64-bit integer (qlonglong) for every number that reads as one, a double
// for any other number, a text, a list (QVariantList) or a dictionary
// (QVariantMap) of such plain values.
struct AnyCodable {
    // Encoding a value of a kind outside that list.
    class EncodingError : public std::invalid_argument {
    public:
        EncodingError(std::string codingPath, QVariant value)
            : std::invalid_argument("Cannot encode AnyCodable"), codingPath(std::move(codingPath)), value(std::move(value)) {}
        std::string codingPath;
        QVariant value;
    };

    QVariant value = QVariant::fromValue(nullptr);

    static AnyCodable decode(const QJsonValue& json);
    // Throws EncodingError.
    QJsonValue encode() const;

    bool isNull() const;
    bool operator==(const AnyCodable& other) const;
};

}  // namespace ferrow::app
