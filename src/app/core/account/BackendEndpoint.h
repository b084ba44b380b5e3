#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <optional>

namespace ferrow::app {

// Where the backend is and how its certificate is checked: the base URL
// (scheme and host, no trailing "/") and the TLS configuration, the system's
// authorities plus an optional CA of our own. Verification stays on.
struct BackendEndpoint {
    QString baseUrl;
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();

    // An https or http URL with a host; a trailing "/" is dropped. Nothing,
    // with `error` set, for anything else or an unreadable CA file.
    static std::optional<BackendEndpoint> make(const QString& baseUrl, const QString& caFile, QString& error);
    // Adds the certificates of a PEM text to the trusted authorities; false when it holds none.
    bool addCaCertificates(const QByteArray& pem);

    // The base URL followed by `path`; an invalid URL when they do not form one.
    QUrl url(const QString& path) const;
};

}  // namespace ferrow::app
