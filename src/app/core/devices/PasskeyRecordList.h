#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <string>
#include <utility>

#include "shared/DecodingError.h"

namespace ferrow::app {

// Decodes every element of a JSON array of objects with `Record::decode`;
// the first that fails fails the whole list, its position in the error's path.
template <typename Record>
auto decodePasskeyRecordList(const QJsonArray& array, const char* key) {
    QList<decltype(Record::decode(std::declval<QJsonObject>()))> records;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const std::string position = "[" + std::to_string(i) + "]";
        if (!array[i].isObject()) {
            throw shared::DecodingError::typeMismatch({std::vector<std::string>{key, position}}, "an object",
                                                      "another JSON value");
        }
        try {
            records.push_back(Record::decode(array[i].toObject()));
        } catch (const shared::DecodingError& error) {
            throw error.prefixed(position).prefixed(key);
        }
    }
    return records;
}

}  // namespace ferrow::app
