/*
 * Talks to the backend's device API and mirrors its list in devices_. The three operations follow
 * one course: mark loading and clear the error, await send, decode the body, bring the list up to
 * date on success, then clear loading and rethrow what failed. send builds the request and turns
 * an unanswered exchange or an error status into an exception, so the operations only ever decode
 * bodies of lower statuses.
 */
#include "app/core/devices/DeviceService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include "app/core/account/HttpExchange.h"
#include "app/core/devices/DeviceError.h"
#include "app/core/devices/DeviceIdentifierSource.h"
#include "shared/DecodingError.h"

namespace ferrow::app {

namespace {

// A reply that does not decode fails its call, with a log line.
template <typename Reply>
Reply decodeReply(const QByteArray& data, const platform::Logger& logger) {
    try {
        return Reply::decode(data);
    } catch (const shared::DecodingError& error) {
        logger.error("Failed to decode the device reply: %s", error.what());
        // Rethrown unchanged, so the caller still gets the DecodingError with its path.
        throw;
    }
}

}  // namespace

DeviceService::DeviceService(Options options, DeviceIdentifierSource& deviceIds, Scheduler& scheduler,
                             platform::Logger logger, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      deviceIds_(deviceIds),
      scheduler_(scheduler),
      logger_(std::move(logger)),
      network_(std::make_unique<QNetworkAccessManager>()) {}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the complete type to delete it.
DeviceService::~DeviceService() = default;

void DeviceService::setIsLoading(bool loading) {
    // An equal value emits nothing, so listeners hear of real changes only.
    if (loading == isLoading_) return;
    isLoading_ = loading;
    emit isLoadingChanged();
}

void DeviceService::setError(std::optional<QString> error) {
    if (error == error_) return;
    error_ = std::move(error);
    emit errorChanged();
}

QString DeviceService::devicePath(const QString& id) {
    // A slash in an id cannot start another segment: "a/b" becomes "a%2Fb". The encoded text is
    // plain ASCII, so the Latin-1 conversion loses nothing.
    return QStringLiteral("/api/devices/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// The parameters are taken by value so that the coroutine owns them across its awaits, even when
// the caller passed temporaries.
Task<QByteArray> DeviceService::send(QByteArray verb, QString path, QString accessToken, QByteArray body) {
    // Early requests may wait here for the identifier lookup; once it is known, it comes from
    // memory.
    const QString deviceId = co_await deviceIds_.current();
    const QUrl url = options_.endpoint.url(path);
    if (!url.isValid()) {
        logger_.error("The backend URL and the path do not form a URL");
        throw DeviceError::networkError();
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(options_.endpoint.ssl);
    // A redirect is an answer like any other: the token never follows it elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.setRawHeader("X-Device-Id", deviceId.toUtf8());
    const HttpResult result = co_await HttpExchange(*network_, scheduler_, request, verb, body,
                                                    {options_.requestTimeout, options_.resourceTimeout});
    // Checked before the status, which means something only when an answer arrived.
    if (!result.answered()) {
        logger_.error("Device request failed: %s", qPrintable(result.errorText));
        throw DeviceError::networkError();
    }
    // A 3xx reply stays below this limit, so its body goes to the decoder like that of a 200.
    if (result.status >= 400) {
        const QJsonDocument document = QJsonDocument::fromJson(result.body);
        // A body that is not a JSON object yields a null value, which is no string, so an HTML
        // page sent with a 502 ends as "Request failed with status 502".
        const QJsonValue message = document.isObject() ? document.object().value(QLatin1String("error")) : QJsonValue();
        if (message.isString()) throw DeviceError::serverError(message.toString());
        throw DeviceError::serverError(QStringLiteral("Request failed with status %1").arg(result.status));
    }
    co_return result.body;
}

Task<DeviceListResponse> DeviceService::fetchDevices(QString accessToken) {
    setIsLoading(true);
    setError(std::nullopt);
    std::exception_ptr failure;
    DeviceListResponse reply;
    try {
        const QByteArray data = co_await send("GET", QStringLiteral("/api/devices"), accessToken, {});
        reply = decodeReply<DeviceListResponse>(data, logger_);
    } catch (...) {
        // Held back instead of thrown on at once, so that the loading flag is cleared on success
        // and failure alike.
        failure = std::current_exception();
    }
    if (!failure) {
        // The comparison covers order and all fields of each device, so a new last_seen_at alone
        // counts as a change.
        if (reply.devices != devices_) {
            devices_ = reply.devices;
            emit devicesChanged();
        }
        logger_.info("Fetched %lld devices", static_cast<long long>(reply.devices.size()));
    }
    setIsLoading(false);
    if (failure) std::rethrow_exception(failure);
    co_return reply;
}

Task<DeviceRenameResponse> DeviceService::renameDevice(QString accessToken, QString id, QString name) {
    // Refused before the setters run, so an empty id leaves the loading flag and the error
    // untouched.
    if (id.isEmpty()) throw DeviceError::deviceNotFound();
    setIsLoading(true);
    setError(std::nullopt);
    std::exception_ptr failure;
    DeviceRenameResponse reply;
    try {
        const QByteArray body = QJsonDocument(QJsonObject{{"device_name", name}}).toJson(QJsonDocument::Compact);
        const QByteArray data = co_await send("PATCH", devicePath(id), accessToken, body);
        reply = decodeReply<DeviceRenameResponse>(data, logger_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        logger_.info("Device %s renamed to '%s'", qPrintable(id), qPrintable(name));
        // The requested name goes into the kept list; the reply's record is not used for it.
        for (DeviceInfo& device : devices_) {
            // The search ends at the first record with this id, whereas removeDevice takes out
            // every match.
            if (device.id != id) continue;
            if (device.deviceName != name) {
                device.deviceName = name;
                emit devicesChanged();
            }
            break;
        }
    }
    setIsLoading(false);
    if (failure) std::rethrow_exception(failure);
    co_return reply;
}

Task<DeviceRemoveResponse> DeviceService::removeDevice(QString accessToken, QString id) {
    // With an empty id the path would be just "/api/devices/", which names no device.
    if (id.isEmpty()) throw DeviceError::deviceNotFound();
    setIsLoading(true);
    setError(std::nullopt);
    std::exception_ptr failure;
    DeviceRemoveResponse reply;
    try {
        const QByteArray data = co_await send("DELETE", devicePath(id), accessToken, {});
        reply = decodeReply<DeviceRemoveResponse>(data, logger_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        logger_.info("Device %s removed", qPrintable(id));
        devices_.removeIf([&](const DeviceInfo& device) { return device.id == id; });
        // Announced even when nothing matched.
        emit devicesChanged();
    }
    setIsLoading(false);
    if (failure) std::rethrow_exception(failure);
    co_return reply;
}

}  // namespace ferrow::app
