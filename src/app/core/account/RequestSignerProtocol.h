#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QNetworkRequest;

namespace ferrow::app {

// Signs an outgoing backend request in place. The HTTP client knows its
// signer only through this interface.
class RequestSignerProtocol {
public:
    virtual ~RequestSignerProtocol() = default;

    // Adds the signing headers for the request as it will be sent (its final
    // method, URL and body). Gives an error text, and leaves the request
    // alone, when it cannot be signed.
    virtual std::optional<QString> sign(QNetworkRequest& request, const QByteArray& method,
                                        const QByteArray& body) = 0;
};

}  // namespace ferrow::app
