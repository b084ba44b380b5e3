#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>

#include "app/core/account/BackendEndpoint.h"
#include "app/core/devices/WebSocketConnectionStatus.h"
#include "app/core/devices/WebSocketEvent.h"
#include "app/core/foundation/ScheduledTask.h"
#include "app/core/foundation/Task.h"
#include "app/core/foundation/TaskScope.h"
#include "app/core/notifications/InProcessNotificationCenter.h"
#include "platform/LogRateLimiter.h"
#include "platform/Logger.h"

class QWebSocket;

namespace ferrow::app {

class AccountService;
class DeviceIdentifierSource;
class NetworkClient;
class Scheduler;

// Keeps one WebSocket to the backend's realtime endpoint open while a
// session exists: it connects on `authSessionReady` and disconnects on
// `authSessionEnding` and `applicationWillTerminate` (all on the in-process
// notification centre). Every attempt authenticates with a fresh single-use
// ticket from the signed ticket request, sent in the query with the device
// id; the access token never goes into the URL. The connection counts as
// made once the server has accepted the upgrade (within 30 s on the
// scheduler), TLS verified against the endpoint's authorities. A ping goes
// out every 30 s; a pong still missing when the next ping is due is a ping
// failure. After a failure it reconnects with delays of 1, 2, 4 ... 60 s,
// at most 10 times, then stops; connect() starts the count again. An
// authentication error (no session, a rejected refresh) stops reconnecting.
// An attempt that fails otherwise tells the account service that the
// backend cannot be reached, a connection made that it can (its connection
// state, which the screens show). The account service then checks the
// backend every 60 s; when it answers, a run that stopped after its ten
// attempts starts again (backendReachedAgain).
// Each attempt has a generation: what an older attempt or socket reports
// later is dropped, and so is everything once disconnect() was called.
// Text frames are decoded as WebSocketEvent; "device.removed" refreshes the
// user and posts `deviceAssignmentChanged`. A message over 1 MiB ends the
// connection (a failure like any other). Binary and undecodable frames are
// dropped, logged at most once per 30 s per kind; an event of a type not
// handled here is logged once per type. Logs hold no token, ticket or query
// value, and event payloads only when `logPayloads` is set (developer
// builds). Main thread.
class WebSocketManager : public QObject {
    Q_OBJECT
public:
    static constexpr int maxReconnectAttempts = 10;
    static constexpr std::chrono::seconds pingInterval{30};
    static constexpr std::chrono::seconds handshakeTimeout{30};
    static constexpr std::chrono::seconds maxReconnectDelay{60};
    static constexpr qint64 maxMessageSize = 1024 * 1024;
    // Unhandled event types remembered for their one log line.
    static constexpr int maxLoggedEventTypes = 64;

    struct Options {
        // The backend of the ticket request; also its TLS settings for the socket.
        BackendEndpoint endpoint;
        // The realtime endpoint; empty: the backend's host as wss (ws for http) with the path "/ws".
        QUrl realtimeUrl;
        bool logPayloads = false;
    };

    WebSocketManager(Options options, AccountService& account, NetworkClient& network, DeviceIdentifierSource& deviceIds,
                     Scheduler& scheduler, InProcessNotificationCenter& notifications, platform::Logger logger,
                     QObject* parent = nullptr);
    ~WebSocketManager() override;

    const WebSocketConnectionStatus& connectionStatus() const { return status_; }
    const std::optional<WebSocketEvent>& lastEvent() const { return lastEvent_; }
    std::exception_ptr lastError() const { return lastError_; }
    QString lastErrorDescription() const;
    int reconnectAttempts() const { return reconnectAttempts_; }
    bool shouldAutoReconnect() const { return shouldAutoReconnect_; }
    bool hasScheduledReconnect() const { return reconnectTask_.isPending(); }
    // A ping went out and its pong has not come yet.
    bool awaitingPong() const { return awaitingPong_; }

    // Does nothing unless disconnected; otherwise allows reconnecting, starts
    // the attempt count again and runs one attempt.
    Task<void> connect();
    // Stops reconnecting, drops any attempt under way and closes the socket
    // (1001, "User disconnected").
    void disconnect();

    static bool isAuthenticationError(std::exception_ptr error);
    static QString describe(std::exception_ptr error);

signals:
    void connectionStatusChanged();
    void lastEventChanged();
    void lastErrorChanged();

private:
    Task<void> establishConnection();
    Task<QString> fetchTicket(QString deviceId);
    QUrl connectionUrl(const QString& ticket, const QString& deviceId) const;
    void openSocket(const QUrl& url, uint64_t generation);
    void handshakeDone(uint64_t generation);
    void socketFailed(uint64_t generation, const QString& reason);
    void connectionFailed(std::exception_ptr error);
    void handleConnectionError(std::exception_ptr error);
    void scheduleReconnect();
    void closeConnection();
    void releaseSocket(bool politely);
    void schedulePing(uint64_t generation);
    void sendPing(uint64_t generation);
    void handleMessage(const QString& text);
    void handleBinary(const QByteArray& bytes);
    void handleEvent(const WebSocketEvent& event);
    void logFrameError(const char* kind, const QString& detail);
    void logUnhandledType(const QString& type);
    Task<void> handleRemoteDeviceRemoval();
    bool live(uint64_t generation) const { return generation == generation_ && shouldAutoReconnect_; }

    void setStatus(WebSocketConnectionStatus status);
    void setLastError(std::exception_ptr error);

    Options options_;
    AccountService& account_;
    NetworkClient& network_;
    DeviceIdentifierSource& deviceIds_;
    Scheduler& scheduler_;
    InProcessNotificationCenter& notifications_;
    platform::Logger logger_;
    QList<InProcessNotificationCenter::Token> observers_;

    WebSocketConnectionStatus status_ = WebSocketConnectionStatus::disconnected();
    std::optional<WebSocketEvent> lastEvent_;
    std::exception_ptr lastError_;
    int reconnectAttempts_ = 0;
    bool shouldAutoReconnect_ = false;
    uint64_t generation_ = 0;
    QWebSocket* socket_ = nullptr;
    bool handshakeDone_ = false;
    bool awaitingPong_ = false;
    QString ticket_;  // of the current attempt, only to keep it out of log lines
    QSet<QString> loggedTypes_;
    platform::LogRateLimiter frameErrors_;
    ScheduledTask reconnectTask_;
    ScheduledTask pingTask_;
    ScheduledTask handshakeDeadline_;

    // Last: destroyed first, while what its frames use still exists.
    TaskScope tasks_;
};

}  // namespace ferrow::app
