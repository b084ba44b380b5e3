#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "app/core/account/NetworkError.h"
#include "app/core/foundation/AppVersion.h"
#include "app/core/foundation/Clock.h"
#include "app/core/foundation/Task.h"
#include "platform/Logger.h"
#include "shared/DecodingError.h"

class QNetworkAccessManager;

namespace ferrow::app {

class RequestSignerProtocol;
class Scheduler;

// Sends JSON POST requests to the backend with the application's
// User-Agent, signed on request, and turns the outcome into a decoded reply
// or a NetworkError: a missing network (host not found, connection refused,
// network unreachable or lost, timed out) is `offline`; 404, 403 and 401
// have fixed errors; any other failure, a TLS failure included, is a
// `serverError`. An answer over 4 MiB is a `serverError` too, and one
// still arriving after the resource time-out (on the scheduler) is
// `offline`. Nothing is retried. Main thread.
class NetworkClient {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    struct Options {
        // Without any progress for this long a request counts as offline.
        std::chrono::milliseconds requestTimeout{30000};
        // The longest a whole exchange may take.
        Clock::Duration resourceTimeout{60000};
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Empty: the application's own, from makeUserAgent().
        QString userAgent;
    };

    // What the User-Agent reads about the system; each missing piece is empty.
    struct SystemFacts {
        QString osReleasePath = QStringLiteral("/etc/os-release");
        QString productNamePath = QStringLiteral("/sys/class/dmi/id/product_name");
        std::optional<QString> kernelRelease;  // nothing: uname's release
    };

    NetworkClient(QNetworkAccessManager& manager, Scheduler& scheduler, platform::Logger logger, Options options);

    // The signer of requests sent with `sign` set; without one they go out unsigned.
    void setRequestSigner(std::shared_ptr<RequestSignerProtocol> signer) { signer_ = std::move(signer); }
    const QString& userAgent() const { return options_.userAgent; }

    // "Ferrow/<version>.<build> (Linux <PRETTY_NAME>; <product name>) Linux/<kernel release>".
    static QString makeUserAgent(const AppVersion& version, const SystemFacts& facts);

    // The body of a 2xx answer; throws NetworkError.
    Task<QByteArray> postRaw(QUrl url, QJsonObject body, Headers headers, bool sign);

    // The 2xx answer decoded with `Reply::decode`; a body that does not
    // decode is a NetworkError `decodingError`.
    template <typename Reply>
    Task<Reply> post(QUrl url, QJsonObject body, Headers headers, bool sign) {
        const QByteArray data = co_await postRaw(std::move(url), std::move(body), std::move(headers), sign);
        try {
            co_return Reply::decode(data);
        } catch (const shared::DecodingError& error) {
            logger_.error("Decoding error: %s", error.what());
            throw NetworkError::decodingError(QString::fromStdString(error.description()));
        }
    }

private:
    QNetworkAccessManager& manager_;
    Scheduler& scheduler_;
    platform::Logger logger_;
    Options options_;
    std::shared_ptr<RequestSignerProtocol> signer_;
};

}  // namespace ferrow::app
