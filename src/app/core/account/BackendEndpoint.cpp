/*
 * Validates the backend address and an optional CA file, then builds request URLs from them.
 * make() returns an endpoint only if every check passes; otherwise it fills in error and returns
 * nullopt.
 */
#include "app/core/account/BackendEndpoint.h"

#include <QFile>
#include <QSslCertificate>

namespace ferrow::app {

std::optional<BackendEndpoint> BackendEndpoint::make(const QString& baseUrl, const QString& caFile, QString& error) {
    BackendEndpoint endpoint;
    endpoint.baseUrl = baseUrl;
    while (endpoint.baseUrl.endsWith(QLatin1Char('/'))) endpoint.baseUrl.chop(1);
    const QUrl parsed(endpoint.baseUrl, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() ||
        (parsed.scheme() != QLatin1String("https") && parsed.scheme() != QLatin1String("http")) ||
        parsed.hasQuery() || parsed.hasFragment()) {
        error = QStringLiteral("the backend URL \"%1\" is not an http(s) URL with a host").arg(baseUrl);
        return std::nullopt;
    }
    if (!caFile.isEmpty()) {
        QFile file(caFile);
        if (!file.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read the CA file %1: %2").arg(caFile, file.errorString());
            return std::nullopt;
        }
        // A readable file without a certificate is refused here rather than silently ignored.
        if (!endpoint.addCaCertificates(file.readAll())) {
            error = QStringLiteral("the CA file %1 holds no PEM certificate").arg(caFile);
            return std::nullopt;
        }
    }
    return endpoint;
}

bool BackendEndpoint::addCaCertificates(const QByteArray& pem) {
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    if (certificates.isEmpty()) return false;
    ssl.addCaCertificates(certificates);
    return true;
}

QUrl BackendEndpoint::url(const QString& path) const {
    // Plain text joining, not URL resolution, so path must bring its own leading slash. An
    // unusable result comes back as an empty QUrl.
    const QUrl url(baseUrl + path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return QUrl();
    return url;
}

}  // namespace ferrow::app
