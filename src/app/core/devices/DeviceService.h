#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "app/core/account/BackendEndpoint.h"
#include "app/core/devices/DeviceInfo.h"
#include "app/core/devices/DeviceListResponse.h"
#include "app/core/devices/DeviceRemoveResponse.h"
#include "app/core/devices/DeviceRenameResponse.h"
#include "app/core/foundation/Clock.h"
#include "app/core/foundation/Task.h"
#include "platform/Logger.h"

class QNetworkAccessManager;

namespace ferrow::app {

class DeviceIdentifierSource;
class Scheduler;

// The client of the account's device list on the backend: list, rename and
// remove, each with the caller's access token, this computer's device id
// ("X-Device-Id") and JSON, nothing else; sent once, never signed. It keeps
// the last list it received, patched by renames and removals. A failure
// throws DeviceError (a transport failure is `networkError`, a status of
// 400 or above `serverError` with the body's "error" or "Request failed with
// status N") or shared::DecodingError, and leaves the list as it was. An id
// travels percent-encoded as one path segment; an empty id fails with
// `deviceNotFound` and sends nothing. An answer over 4 MiB, or one still
// arriving after `resourceTimeout` on the scheduler, is a `networkError`.
// Main thread.
class DeviceService : public QObject {
    Q_OBJECT
public:
    struct Options {
        BackendEndpoint endpoint;
        // Without any progress for this long a request fails.
        std::chrono::milliseconds requestTimeout{60000};
        // The longest a whole request may take.
        Clock::Duration resourceTimeout{60000};
    };

    DeviceService(Options options, DeviceIdentifierSource& deviceIds, Scheduler& scheduler, platform::Logger logger,
                  QObject* parent = nullptr);
    ~DeviceService() override;

    bool isLoading() const { return isLoading_; }
    const QList<DeviceInfo>& devices() const { return devices_; }
    // Cleared when an operation starts; failures are thrown, never put here.
    const std::optional<QString>& error() const { return error_; }

    Task<DeviceListResponse> fetchDevices(QString accessToken);
    Task<DeviceRenameResponse> renameDevice(QString accessToken, QString id, QString name);
    Task<DeviceRemoveResponse> removeDevice(QString accessToken, QString id);

    // "/api/devices/" followed by the id as one percent-encoded segment.
    static QString devicePath(const QString& id);

signals:
    void isLoadingChanged();
    void devicesChanged();
    void errorChanged();

private:
    Task<QByteArray> send(QByteArray verb, QString path, QString accessToken, QByteArray body);
    void setIsLoading(bool loading);
    void setError(std::optional<QString> error);

    Options options_;
    DeviceIdentifierSource& deviceIds_;
    Scheduler& scheduler_;
    platform::Logger logger_;
    std::unique_ptr<QNetworkAccessManager> network_;
    bool isLoading_ = false;
    QList<DeviceInfo> devices_;
    std::optional<QString> error_;
};

}  // namespace ferrow::app
