/*
 * Carries one failure of the realtime client as a kind plus optional cause, built through static
 * factories because the constructor is private. The constructor stores the finished text for
 * what(), so a handler for std::exception gets the same message.
 */
#pragma once

#include <QString>
#include <exception>
#include <string>

namespace ferrow::app {

// The errors of the realtime client, with their texts.
class WebSocketError : public std::exception {
public:
    enum class Kind { authenticationFailed, notConnected, encodingFailed, invalidURL, connectionRejected };

    // `underlying`: the description of the error that caused it.
    static WebSocketError authenticationFailed(QString underlying) {
        return WebSocketError(Kind::authenticationFailed, std::move(underlying));
    }
    static WebSocketError notConnected() { return WebSocketError(Kind::notConnected, {}); }
    static WebSocketError encodingFailed() { return WebSocketError(Kind::encodingFailed, {}); }
    static WebSocketError invalidURL() { return WebSocketError(Kind::invalidURL, {}); }
    static WebSocketError connectionRejected() { return WebSocketError(Kind::connectionRejected, {}); }

    Kind kind() const { return kind_; }
    const QString& underlying() const { return underlying_; }
    QString errorDescription() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    WebSocketError(Kind kind, QString underlying);

    Kind kind_;
    QString underlying_;
    // Declared last because it is computed from the two members above. It owns the bytes that
    // what() returns, which live as long as this object.
    std::string what_;
};

}  // namespace ferrow::app
