#pragma once

#include <QString>
#include <exception>
#include <string>

namespace ferrow::app {

// The failures of NetworkClient, with their fixed English texts.
class NetworkError : public std::exception {
public:
    enum class Kind { serverError, decodingError, offline, unauthorized, forbidden, notFound };

    static NetworkError serverError(QString message) { return NetworkError(Kind::serverError, std::move(message)); }
    // `underlying`: the decoder's description of what failed.
    static NetworkError decodingError(QString underlying) {
        return NetworkError(Kind::decodingError, std::move(underlying));
    }
    static NetworkError offline() { return NetworkError(Kind::offline, {}); }
    static NetworkError unauthorized() { return NetworkError(Kind::unauthorized, {}); }
    static NetworkError forbidden() { return NetworkError(Kind::forbidden, {}); }
    static NetworkError notFound() { return NetworkError(Kind::notFound, {}); }

    Kind kind() const { return kind_; }
    // The server's message or the decoder's description.
    const QString& detail() const { return detail_; }
    QString errorDescription() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    NetworkError(Kind kind, QString detail);

    Kind kind_;
    QString detail_;
    std::string what_;
};

}  // namespace ferrow::app
