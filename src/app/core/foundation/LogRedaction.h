#pragma once

#include <QString>

namespace ferrow::app {

// What log lines may say about personal values.
class LogRedaction {
public:
    // The first character and the domain: "a***@example.com"; "(none)" for an empty text.
    static QString email(const QString& address);
};

}  // namespace ferrow::app
