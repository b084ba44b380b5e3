#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "app/core/account/RequestSignerProtocol.h"
#include "platform/Logger.h"
#include "shared/RequestCanonicalizer.h"

namespace ferrow::app {

// Signs requests with the key the backend shares with the application: a
// time stamp, a one-time nonce, the version and the HMAC-SHA256 of the
// canonical text (shared::RequestCanonicalizer). The key comes from outside
// the source (a key file or the build's configuration) and is never logged;
// without a valid key every signature fails with an error.
class RequestSigner : public RequestSignerProtocol {
public:
    struct SignatureHeaders {
        QString timestamp;
        QString nonce;
        QString signature;
        QString version;
    };

    struct Options {
        // Milliseconds since 1970 (default: the system clock).
        std::function<qint64()> currentMSecsSinceEpoch;
        // A new nonce (default: a random UUID in upper case).
        std::function<QString()> makeNonce;
    };

    // `keyText`: 44 characters of standard base64 (32 bytes); absent or
    // invalid leaves the signer without a key.
    RequestSigner(std::optional<QByteArray> keyText, platform::Logger logger, Options options = {});

    // The key text of a key file (surrounding blanks removed); nothing, with
    // `error` set, when the file cannot be read.
    static std::optional<QByteArray> readKeyFile(const QString& path, QString& error);

    bool hasKey() const { return key_.has_value(); }

    // The four header values for a request; nothing, with `error` set, when
    // there is no valid key. A request without a URL gets an empty signature.
    std::optional<SignatureHeaders> signatureHeaders(const QByteArray& method, const QUrl& url,
                                                     const QByteArray& body, QString* error = nullptr) const;

    std::optional<QString> sign(QNetworkRequest& request, const QByteArray& method, const QByteArray& body) override;

    // The request target as it goes on the wire (path and query, encoded).
    static QByteArray encodedTarget(const QUrl& url);

private:
    std::optional<shared::RequestCanonicalizer::Key> key_;
    platform::Logger logger_;
    Options options_;
};

}  // namespace ferrow::app
