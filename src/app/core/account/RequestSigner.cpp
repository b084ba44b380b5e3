/*
 * Computes the signing headers of a backend request and writes them into it. sign() asks
 * signatureHeaders() for the values, which joins time stamp, nonce, method, encoded target and
 * body into a canonical text and signs that with the decoded key. The request is changed only
 * after this has succeeded. Clock and nonce source come from Options, so fixed ones make the
 * result repeatable.
 */
#include "app/core/account/RequestSigner.h"

#include <QDateTime>
#include <QFile>
#include <QNetworkRequest>
#include <QUuid>

namespace ferrow::app {

namespace {

constexpr qint64 maximumKeyFileSize = 4096;
const QString noKeyError = QStringLiteral("the request signing key is not configured or not valid");

}  // namespace

// Only the functions missing from Options get a default, so either can be replaced alone. A
// missing or undecodable key is logged but does not stop construction; signatureHeaders() then
// refuses each request.
RequestSigner::RequestSigner(std::optional<QByteArray> keyText, platform::Logger logger, Options options)
    : logger_(std::move(logger)), options_(std::move(options)) {
    if (keyText) key_ = shared::RequestCanonicalizer::decodeKey(std::string_view(keyText->constData(), keyText->size()));
    if (!options_.currentMSecsSinceEpoch) options_.currentMSecsSinceEpoch = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!options_.makeNonce) {
        options_.makeNonce = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
    }
    if (!key_) logger_.error("No valid request signing key: signed requests will fail");
}

std::optional<QByteArray> RequestSigner::readKeyFile(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Asking for one byte over the limit tells a full file from an oversized one without reading
    // it all: 4096 bytes pass, 4097 are refused.
    const QByteArray text = file.read(maximumKeyFileSize + 1);
    if (text.size() > maximumKeyFileSize) {
        error = QStringLiteral("%1 is too large for a key file").arg(path);
        return std::nullopt;
    }
    return text.trimmed();
}

QByteArray RequestSigner::encodedTarget(const QUrl& url) {
    // As the HTTP stack writes the request line.
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment |
                                      QUrl::RemoveUserInfo | QUrl::FullyEncoded);
    if (target.isEmpty() || target.startsWith('?')) target.prepend('/');
    return target;
}

std::optional<RequestSigner::SignatureHeaders> RequestSigner::signatureHeaders(const QByteArray& method,
                                                                               const QUrl& url,
                                                                               const QByteArray& body,
                                                                               QString* error) const {
    if (!key_) {
        if (error) *error = noKeyError;
        return std::nullopt;
    }
    SignatureHeaders headers;
    // Whole seconds, truncated toward zero.
    headers.timestamp = QString::number(options_.currentMSecsSinceEpoch() / 1000);
    headers.nonce = options_.makeNonce();
    headers.version = QString::fromLatin1(shared::RequestCanonicalizer::version);
    if (url.isEmpty()) {
        logger_.error("Cannot sign request without URL");
        return headers;
    }
    // These byte arrays need names because the string views below only point into them and must
    // not outlive them.
    const QByteArray timestamp = headers.timestamp.toLatin1();
    const QByteArray nonce = headers.nonce.toUtf8();
    const QByteArray target = encodedTarget(url);
    const std::string canonical = shared::RequestCanonicalizer::canonicalText(
        std::string_view(timestamp.constData(), timestamp.size()), std::string_view(nonce.constData(), nonce.size()),
        std::string_view(method.constData(), method.size()), std::string_view(target.constData(), target.size()),
        std::string_view(body.constData(), body.size()));
    headers.signature = QString::fromStdString(shared::RequestCanonicalizer::signature(*key_, canonical));
    return headers;
}

// The result is inverted from the usual optional: a value is the error text, nothing means
// success. body must be the bytes really sent, since changing them afterwards invalidates the
// signature. setRawHeader() replaces an existing value, so signing the same request again leaves
// one set of headers.
std::optional<QString> RequestSigner::sign(QNetworkRequest& request, const QByteArray& method, const QByteArray& body) {
    QString error;
    const std::optional<SignatureHeaders> headers = signatureHeaders(method, request.url(), body, &error);
    if (!headers) {
        logger_.error("Cannot sign request: %s", qPrintable(error));
        return error;
    }
    request.setRawHeader(shared::RequestCanonicalizer::timestampHeader, headers->timestamp.toLatin1());
    request.setRawHeader(shared::RequestCanonicalizer::nonceHeader, headers->nonce.toUtf8());
    request.setRawHeader(shared::RequestCanonicalizer::signatureHeader, headers->signature.toLatin1());
    request.setRawHeader(shared::RequestCanonicalizer::versionHeader, headers->version.toLatin1());
    return std::nullopt;
}

}  // namespace ferrow::app
