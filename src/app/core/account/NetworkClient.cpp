/*
 * Builds, signs and sends JSON POST requests and maps their outcome to a body or a thrown
 * NetworkError. postRaw sets the headers, lets the signer work on the finished request and awaits
 * an HttpExchange; missingNetwork then separates offline from other transport failures, and HTTP
 * statuses are sorted last. The helpers at the top also read the system facts that go into the
 * User-Agent.
 */
#include "app/core/account/NetworkClient.h"

#include <sys/utsname.h>

#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include "app/core/account/HttpExchange.h"
#include "app/core/account/RequestSignerProtocol.h"

namespace ferrow::app {

namespace {

// In bytes; readSmallFile cuts longer files off here.
constexpr qint64 maximumFactSize = 64 * 1024;

QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(maximumFactSize);
}

// PRETTY_NAME of an os-release file, unquoted; empty when absent.
QString prettyName(const QString& path) {
    const QList<QByteArray> lines = readSmallFile(path).split('\n');
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith("PRETTY_NAME=")) continue;
        // 12 is the length of "PRETTY_NAME=".
        QByteArray value = line.mid(12);
        // Quotes go only as a matching pair; the size check keeps a lone quote character from
        // counting as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.mid(1, value.size() - 2);
        }
        return QString::fromUtf8(value.replace("\\\"", "\"").replace("\\\\", "\\"));
    }
    return {};
}

bool missingNetwork(const HttpResult& result) {
    // Checked before the error code, because a request ended by our own limit was aborted and
    // carries OperationCanceledError, which the list below does not hold.
    if (result.timedOut) return true;
    switch (result.error) {
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
            return true;
        // TLS failures and oversized answers land here and become a serverError.
        default:
            return false;
    }
}

// The transport error without the URL's query (its values may be secrets).
QString describe(const HttpResult& result, const QUrl& url) {
    QString text = result.errorText;
    const QString full = url.toString();
    if (url.hasQuery() && !full.isEmpty()) text.replace(full, url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    return text;
}

}  // namespace

NetworkClient::NetworkClient(QNetworkAccessManager& manager, Scheduler& scheduler, platform::Logger logger,
                             Options options)
    : manager_(manager), scheduler_(scheduler), logger_(std::move(logger)), options_(std::move(options)) {
    if (options_.userAgent.isEmpty()) options_.userAgent = makeUserAgent(AppVersion::current(), SystemFacts());
}

QString NetworkClient::makeUserAgent(const AppVersion& version, const SystemFacts& facts) {
    QString kernel;
    if (facts.kernelRelease) {
        kernel = *facts.kernelRelease;
    } else {
        struct utsname names {};
        if (::uname(&names) == 0) kernel = QString::fromUtf8(names.release);
    }
    const QString model = QString::fromUtf8(readSmallFile(facts.productNamePath)).trimmed();
    // One arg call with all the values fills the places in a single pass, so a "%1" inside a
    // product name is not taken for a placeholder.
    return QStringLiteral("Ferrow/%1.%2 (Linux %3; %4) Linux/%5")
        .arg(version.appVersion(), version.buildNumber(), prettyName(facts.osReleasePath), model, kernel);
}

// The parameters are taken by value because the coroutine outlives the call: url is read again
// after the wait.
Task<QByteArray> NetworkClient::postRaw(QUrl url, QJsonObject body, Headers headers, bool sign) {
    if (!url.isValid() || url.host().isEmpty()) throw NetworkError::serverError(QStringLiteral("Invalid URL"));
    QNetworkRequest request(url);
    request.setSslConfiguration(options_.ssl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Serialised once, so the signer sees exactly the bytes that are sent.
    const QByteArray data = QJsonDocument(body).toJson(QJsonDocument::Compact);
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    // Set after the caller's headers, so it replaces a User-Agent given there.
    request.setRawHeader("User-Agent", options_.userAgent.toUtf8());
    // Comes after all the headers above, so the signer gets the request with them in place. An
    // error it returns ends the call before anything is sent.
    if (sign && signer_) {
        if (std::optional<QString> error = signer_->sign(request, "POST", data)) {
            throw NetworkError::serverError(QStringLiteral("Request signing failed: ") + *error);
        }
    }

    // The third limit is left out and keeps its default, defaultMaxBodySize.
    HttpResult result = co_await HttpExchange(manager_, scheduler_, request, "POST", data,
                                              {options_.requestTimeout, options_.resourceTimeout});
    if (!result.answered()) {
        const QString text = describe(result, url);
        if (missingNetwork(result)) {
            logger_.info("Network offline: %s", qPrintable(text));
            throw NetworkError::offline();
        }
        logger_.error("Network error: %s", qPrintable(text));
        throw NetworkError::serverError(text);
    }
    if (result.status >= 200 && result.status <= 299) co_return result.body;
    if (result.status == 404) throw NetworkError::notFound();
    if (result.status == 403) throw NetworkError::forbidden();
    if (result.status == 401) throw NetworkError::unauthorized();
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(result.body, &parseError);
    // A body that is not a JSON object leaves the message undefined. Status 500 with
    // {"error":"Busy"} throws "Busy"; with an HTML page it throws "Request failed with status
    // 500".
    const QJsonValue message = document.isObject() ? document.object().value(QLatin1String("error")) : QJsonValue();
    if (message.isString()) throw NetworkError::serverError(message.toString());
    throw NetworkError::serverError(QStringLiteral("Request failed with status %1").arg(result.status));
}

}  // namespace ferrow::app
