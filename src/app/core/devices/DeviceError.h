/*
 * Defines an exception that is created only through its named factories, so a message comes only
 * with a server error. Handlers can branch on the kind or show the description.
 */
#pragma once

#include <QString>
#include <exception>
#include <string>

namespace ferrow::app {

// The failures of the device service, with the texts the screens show.
class DeviceError : public std::exception {
public:
    enum class Kind { serverError, networkError, deviceNotFound, unauthorized };

    static DeviceError serverError(QString message) { return DeviceError(Kind::serverError, std::move(message)); }
    static DeviceError networkError() { return DeviceError(Kind::networkError, {}); }
    static DeviceError deviceNotFound() { return DeviceError(Kind::deviceNotFound, {}); }
    static DeviceError unauthorized() { return DeviceError(Kind::unauthorized, {}); }

    Kind kind() const { return kind_; }
    // The server's message, for serverError.
    const QString& message() const { return message_; }
    QString errorDescription() const;
    // The text is fixed at construction, so it keeps the language of that moment, while
    // errorDescription() translates anew. The pointer is valid as long as this object.
    const char* what() const noexcept override { return what_.c_str(); }

    // what_ is left out, so errors created under different languages still compare equal.
    bool operator==(const DeviceError& other) const { return kind_ == other.kind_ && message_ == other.message_; }

private:
    DeviceError(Kind kind, QString message);

    Kind kind_;
    QString message_;
    std::string what_;
};

}  // namespace ferrow::app
