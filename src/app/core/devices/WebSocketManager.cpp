/*
 * Keeps one realtime socket open for the signed-in session and passes its events on to the
 * application. An attempt gets the device id, trades the access token for a ticket, opens the
 * socket and counts as connected once the handshake is done. Failures and drops lead to a delayed
 * retry, unless the error is one of authentication. Each attempt takes a new generation_ number,
 * and callbacks carry theirs so that late ones are ignored. Pings detect a connection that has
 * gone silent, while text frames are decoded and posted as notifications.
 */
#include "app/core/devices/WebSocketManager.h"

#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <stdexcept>

#include "app/core/account/AccountService.h"
#include "app/core/account/AuthError.h"
#include "app/core/account/NetworkClient.h"
#include "app/core/account/NetworkError.h"
#include "app/core/devices/DeviceIdentifierSource.h"
#include "app/core/devices/WebSocketError.h"
#include "app/core/devices/WebSocketTicketResponse.h"
#include "app/core/foundation/Scheduler.h"
#include "shared/DecodingError.h"

namespace ferrow::app {

namespace {

using Names = InProcessNotificationCenter;

// The two constants live in different classes, so changing one alone stops the build here.
static_assert(AccountService::backendCheckInterval == WebSocketManager::maxReconnectDelay,
              "the account checks the backend at the reconnection's longest delay");

QString name(const char* text) { return QString::fromLatin1(text); }

// A socket that could not be opened or that ended.
class ConnectionFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace

WebSocketManager::WebSocketManager(Options options, AccountService& account, NetworkClient& network,
                                   DeviceIdentifierSource& deviceIds, Scheduler& scheduler,
                                   InProcessNotificationCenter& notifications, platform::Logger logger, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      account_(account),
      network_(network),
      deviceIds_(deviceIds),
      scheduler_(scheduler),
      notifications_(notifications),
      logger_(std::move(logger)),
      frameErrors_(std::chrono::seconds(30), 8, [&scheduler] { return scheduler.clock().now(); }) {
    if (options_.realtimeUrl.isEmpty()) {
        QUrl url(options_.endpoint.baseUrl);
        url.setScheme(url.scheme() == QLatin1String("http") ? QStringLiteral("ws") : QStringLiteral("wss"));
        url.setPath(QStringLiteral("/ws"));
        options_.realtimeUrl = url;
    }
    // The tokens are kept because the callbacks capture this and the destructor has to remove
    // them.
    observers_.push_back(notifications_.observe(name(Names::authSessionReady), [this](const std::any&) {
        logger_.info("Auth session ready, connecting...");
        tasks_.spawn(connect());
    }));
    observers_.push_back(notifications_.observe(name(Names::authSessionEnding), [this](const std::any&) { disconnect(); }));
    observers_.push_back(
        notifications_.observe(name(Names::applicationWillTerminate), [this](const std::any&) { disconnect(); }));
    // The account's checks go on after the attempts here have run out: once
    // the backend answers one, a run that gave up starts again.
    QObject::connect(&account_, &AccountService::backendReachedAgain, this, [this] {
        // The flag is false after disconnect() or an authentication error, and the backend's
        // return must not undo either. In the reconnecting state a timer is already pending, so
        // that retry is left to run.
        if (!shouldAutoReconnect_ || status_.kind() != WebSocketConnectionStatus::Kind::disconnected) return;
        logger_.info("Backend reachable again, connecting...");
        tasks_.spawn(connect());
    });
}

// Observers go first so that no notification starts new work during teardown. The generation step
// then makes callbacks that still hold the old number fail their check.
WebSocketManager::~WebSocketManager() {
    for (auto token : observers_) notifications_.remove(token);
    reconnectTask_.cancel();
    pingTask_.cancel();
    handshakeDeadline_.cancel();
    ++generation_;
    releaseSocket(true);
}

// ---- state

void WebSocketManager::setStatus(WebSocketConnectionStatus status) {
    // The comparison includes the attempt number, so going from reconnecting(1) to reconnecting(2)
    // does emit the signal, while setting the same status twice does not.
    if (status == status_) return;
    status_ = status;
    emit connectionStatusChanged();
}

void WebSocketManager::setLastError(std::exception_ptr error) {
    lastError_ = error;
    emit lastErrorChanged();
}

QString WebSocketManager::lastErrorDescription() const { return lastError_ ? describe(lastError_) : QString(); }

// Needs a non-null pointer, since rethrowing a null one is undefined; lastErrorDescription() tests
// for that. The std::exception handler has to stay below the specific ones: WebSocketError derives
// from it and would otherwise be caught there.
QString WebSocketManager::describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AuthError& e) {
        return e.englishDescription();
    } catch (const NetworkError& e) {
        return e.errorDescription();
    } catch (const WebSocketError& e) {
        return e.errorDescription();
    } catch (const shared::DecodingError& e) {
        return QString::fromStdString(e.description());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Decides between stopping and retrying: true means a new attempt would not help without a new
// sign-in. Null and types not listed here, such as NetworkError or ConnectionFailure, give false
// and so lead to a retry.
bool WebSocketManager::isAuthenticationError(std::exception_ptr error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const AuthError& e) {
        return e.kind() == AuthError::Kind::notAuthenticated || e.code() == AuthErrorCode::sessionExpired;
    } catch (const WebSocketError& e) {
        return e.kind() == WebSocketError::Kind::authenticationFailed ||
               e.kind() == WebSocketError::Kind::connectionRejected;
    } catch (...) {
        return false;
    }
}

// ---- connecting

Task<void> WebSocketManager::connect() {
    // The reconnecting state also ends here, so a call during the wait neither shortens the delay
    // nor resets the attempt count.
    if (status_.kind() != WebSocketConnectionStatus::Kind::disconnected) {
        logger_.debug("Already connected or connecting");
        co_return;
    }
    shouldAutoReconnect_ = true;
    // A new start: a run that gave up after ten failures does not stay given up.
    reconnectAttempts_ = 0;
    co_await establishConnection();
}

Task<QString> WebSocketManager::fetchTicket(QString deviceId) {
    // An error here (no session, a rejected refresh) is an authentication error.
    const QString token = co_await account_.validAccessToken();
    // The access token travels only in this header. The socket's URL carries the ticket instead.
    const NetworkClient::Headers headers{{QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()}};
    const QJsonObject body{{"device_id", deviceId}};
    const QUrl url = options_.endpoint.url(QStringLiteral("/api/auth/ws-ticket"));
    try {
        const WebSocketTicketResponse reply = co_await network_.post<WebSocketTicketResponse>(url, body, headers, true);
        logger_.info("Using ticket-based WebSocket auth");
        co_return reply.ticket;
    } catch (const NetworkError& error) {
        // Never the access token in its place: this attempt fails and a later one asks again.
        logger_.error("Ticket fetch failed: %s", qPrintable(error.errorDescription()));
        throw;
    }
}

QUrl WebSocketManager::connectionUrl(const QString& ticket, const QString& deviceId) const {
    QUrl url = options_.realtimeUrl;
    // Both values are encoded before they are joined, so reserved characters cannot split the
    // query: a ticket "a+b&c" is sent as "a%2Bb%26c".
    const QByteArray query = "ticket=" + QUrl::toPercentEncoding(ticket) + "&device_id=" + QUrl::toPercentEncoding(deviceId);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("wss") && url.scheme() != QLatin1String("ws"))) {
        // An empty QUrl is invalid, which establishConnection() tests for and reports as
        // invalidURL.
        return QUrl();
    }
    return url;
}

Task<void> WebSocketManager::establishConnection() {
    // Taking a new number makes any earlier attempt stale, including one still waiting for its
    // ticket.
    const uint64_t generation = ++generation_;
    setStatus(WebSocketConnectionStatus::connecting());
    // The error is held rather than handled in the catch block, because the liveness check has to
    // come first: a stale attempt's failure must not change the status or schedule a retry.
    std::exception_ptr failure;
    QString deviceId;
    QString ticket;
    try {
        deviceId = co_await deviceIds_.current();
        // Checked between the two waits as well, so a dropped attempt does not request a ticket.
        if (!live(generation)) co_return;
        ticket = co_await fetchTicket(deviceId);
    } catch (...) {
        failure = std::current_exception();
    }
    // Disconnected, or replaced by a newer attempt, while waiting: nothing of this one goes on.
    if (!live(generation)) co_return;
    if (failure) {
        connectionFailed(failure);
        co_return;
    }
    const QUrl url = connectionUrl(ticket, deviceId);
    if (!url.isValid()) {
        connectionFailed(std::make_exception_ptr(WebSocketError::invalidURL()));
        co_return;
    }
    // Kept while the socket exists so that socketFailed() can remove it from error texts;
    // releaseSocket() clears it.
    ticket_ = ticket;
    openSocket(url, generation);
}

void WebSocketManager::openSocket(const QUrl& url, uint64_t generation) {
    handshakeDone_ = false;
    // A flag left over from an earlier socket would make the first ping of this one count as
    // unanswered.
    awaitingPong_ = false;
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket_->setSslConfiguration(options_.endpoint.ssl);
    socket_->setMaxAllowedIncomingMessageSize(maxMessageSize);
    socket_->setMaxAllowedIncomingFrameSize(maxMessageSize);
    // The handlers below read from this copy, because socket_ may already be null or point to a
    // newer socket when they run.
    QWebSocket* socket = socket_;
    QObject::connect(socket, &QWebSocket::connected, this, [this, generation] { handshakeDone(generation); });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, generation, socket] {
        QString reason = socket->errorString();
        // The socket's own error text is used only with the normal close code. With code 1001, for
        // example, the reason becomes "the connection ended (close code 1001)".
        if (socket->closeCode() != QWebSocketProtocol::CloseCodeNormal || reason.isEmpty()) {
            reason = QStringLiteral("the connection ended (close code %1)").arg(static_cast<int>(socket->closeCode()));
        }
        socketFailed(generation, reason);
    });
    QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                     [this, generation, socket](QAbstractSocket::SocketError) {
                         socketFailed(generation, socket->errorString());
                     });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, generation](const QString& text) {
        if (generation == generation_) handleMessage(text);
    });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [this, generation](const QByteArray& bytes) {
        if (generation == generation_) handleBinary(bytes);
    });
    QObject::connect(socket, &QWebSocket::pong, this, [this, generation](quint64, const QByteArray&) {
        // Any pong clears the flag; its payload is not matched to a particular ping.
        if (generation == generation_) awaitingPong_ = false;
    });
    handshakeDeadline_.cancel();
    // Covers a server that accepts the connection but never completes the upgrade, where no socket
    // signal might arrive for a long time.
    handshakeDeadline_ = scheduler_.schedule(std::chrono::duration_cast<Clock::Duration>(handshakeTimeout),
                                             [this, generation] {
                                                 if (generation == generation_ && !handshakeDone_) {
                                                     socketFailed(generation, QStringLiteral("the handshake timed out"));
                                                 }
                                             });
    // Opened last, when all handlers and the deadline are in place, so no early signal is missed.
    socket->open(url);
}

void WebSocketManager::handshakeDone(uint64_t generation) {
    if (generation != generation_ || !socket_ || handshakeDone_) return;
    handshakeDone_ = true;
    handshakeDeadline_.cancel();
    // Connected only now that the server has accepted the upgrade.
    setStatus(WebSocketConnectionStatus::connected());
    // A later drop therefore starts again with the shortest delay instead of continuing the old
    // count.
    reconnectAttempts_ = 0;
    setLastError(nullptr);
    account_.reportBackendReached();
    const QString host = options_.realtimeUrl.host();
    logger_.info("Connected to %s", host.isEmpty() ? "unknown" : qPrintable(host));
    notifications_.post(name(Names::webSocketConnectionStatusChanged), status_);
    schedulePing(generation);
}

void WebSocketManager::socketFailed(uint64_t generation, const QString& reason) {
    // One drop can raise both the error and the disconnected signal. The first report releases the
    // socket, so the second finds socket_ null and stops here.
    if (generation != generation_ || !socket_) return;
    QString text = reason;
    // Has to happen before the socket is released, which empties ticket_. The cleaned text is what
    // reaches the log and lastError_.
    if (!ticket_.isEmpty()) text.replace(ticket_, QStringLiteral("…"));
    // ConnectionFailure is not an authentication error, so whatever ends a socket this way can be
    // retried.
    const auto error = std::make_exception_ptr(ConnectionFailure(text.toStdString()));
    if (!handshakeDone_) {
        // Never started: no status notice, just a failed attempt.
        releaseSocket(false);
        handshakeDeadline_.cancel();
        connectionFailed(error);
        return;
    }
    logger_.error("Receive error: %s", qPrintable(text));
    handleConnectionError(error);
}

// Ends an attempt that never reached the connected state. The error is stored before the status
// changes, so a listener on connectionStatusChanged can already read the reason. With retries on,
// the status passes through disconnected before scheduleReconnect() sets reconnecting.
void WebSocketManager::connectionFailed(std::exception_ptr error) {
    logger_.error("Connection failed: %s", qPrintable(describe(error)));
    setLastError(error);
    setStatus(WebSocketConnectionStatus::disconnected());
    if (isAuthenticationError(error)) {
        logger_.error("Authentication error, stopping reconnection");
        shouldAutoReconnect_ = false;
        notifications_.post(name(Names::webSocketAuthenticationFailed), error);
        return;
    }
    // An attempt that did not get through: the backend cannot be reached
    // (a connection that drops is tried again first).
    account_.reportBackendUnreachable();
    if (shouldAutoReconnect_) scheduleReconnect();
}

// Handles the loss of an established connection, from a socket report or a missing pong.
void WebSocketManager::handleConnectionError(std::exception_ptr error) {
    if (error) setLastError(error);
    if (isAuthenticationError(error)) {
        logger_.error("WebSocket auth error during connection: %s", qPrintable(describe(error)));
        shouldAutoReconnect_ = false;
        notifications_.post(name(Names::webSocketAuthenticationFailed), error);
    }
    closeConnection();
    // Must follow closeConnection(), which sets disconnected. In the other order the status would
    // read disconnected with a retry pending, and connect() would start a second attempt beside
    // it.
    if (shouldAutoReconnect_) scheduleReconnect();
}

void WebSocketManager::scheduleReconnect() {
    // Giving up leaves shouldAutoReconnect_ set, which is what lets the backendReachedAgain
    // handler start a new run later.
    if (reconnectAttempts_ >= maxReconnectAttempts) {
        logger_.error("Max reconnect attempts reached");
        setStatus(WebSocketConnectionStatus::disconnected());
        return;
    }
    ++reconnectAttempts_;
    const int attempt = reconnectAttempts_;
    setStatus(WebSocketConnectionStatus::reconnecting(attempt));
    // The delay doubles with each attempt up to maxReconnectDelay: attempt 1 waits 1 s, attempt 2
    // waits 2 s and attempt 4 waits 8 s, if the limit allows.
    const auto delay = std::min<std::chrono::seconds>(std::chrono::seconds(1LL << (attempt - 1)), maxReconnectDelay);
    logger_.info("Scheduling reconnect in %llds (attempt %d)", static_cast<long long>(delay.count()), attempt);
    // A disconnect() before the timer fires raises generation_, so the callback finds its number
    // out of date.
    const uint64_t generation = generation_;
    reconnectTask_.cancel();
    reconnectTask_ = scheduler_.schedule(std::chrono::duration_cast<Clock::Duration>(delay), [this, generation] {
        if (!live(generation)) return;
        tasks_.spawn(establishConnection());
    });
}

// ---- closing

void WebSocketManager::disconnect() {
    // Retries stay off until the next connect(). The call also works with no socket open, and the
    // disconnected notice is posted even then.
    shouldAutoReconnect_ = false;
    // Whatever is under way (a ticket, a handshake) is dropped when it reports.
    ++generation_;
    reconnectTask_.cancel();
    closeConnection();
}

void WebSocketManager::releaseSocket(bool politely) {
    // socket_ is emptied first, so code that runs during the close already sees no socket.
    QWebSocket* socket = std::exchange(socket_, nullptr);
    ticket_.clear();
    if (!socket) return;
    // Nothing an old socket reports reaches this object any more.
    QObject::disconnect(socket, nullptr, this, nullptr);
    // Only an open connection can exchange close frames; one still connecting is aborted. Deletion
    // is deferred in both cases, because this may run inside one of the socket's own signals.
    if (politely && socket->state() == QAbstractSocket::ConnectedState) {
        // The socket itself is the context of both this link and the timer, so neither depends on
        // the manager, and the timer is dropped if the socket goes first.
        QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        // The server answers the close; if it never does, the socket goes anyway.
        QTimer::singleShot(std::chrono::seconds(5), socket, &QObject::deleteLater);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("User disconnected"));
    } else {
        socket->abort();
        socket->deleteLater();
    }
}

// Posts the disconnected notice, even when a retry follows. The connecting and reconnecting states
// are announced only by the connectionStatusChanged signal.
void WebSocketManager::closeConnection() {
    pingTask_.cancel();
    awaitingPong_ = false;
    handshakeDeadline_.cancel();
    releaseSocket(true);
    handshakeDone_ = false;
    setStatus(WebSocketConnectionStatus::disconnected());
    logger_.info("Disconnected");
    notifications_.post(name(Names::webSocketConnectionStatusChanged), status_);
}

// ---- keep-alive

void WebSocketManager::schedulePing(uint64_t generation) {
    // Each timer fires once, and sendPing() sets the next, so pings stop by themselves when a
    // check there fails.
    pingTask_.cancel();
    pingTask_ = scheduler_.schedule(std::chrono::duration_cast<Clock::Duration>(pingInterval),
                                    [this, generation] { sendPing(generation); });
}

void WebSocketManager::sendPing(uint64_t generation) {
    if (generation != generation_ || !socket_ || status_.kind() != WebSocketConnectionStatus::Kind::connected) return;
    // A ping sent at one interval must be answered before the next is due. A link that dies just
    // after a pong is thus noticed within about two intervals.
    if (awaitingPong_) {
        // The socket reports no failed pong: one still missing when the next ping is due is the failure.
        const QString reason = QStringLiteral("no pong within %1 s").arg(pingInterval.count());
        logger_.error("Ping failed: %s", qPrintable(reason));
        handleConnectionError(std::make_exception_ptr(ConnectionFailure(reason.toStdString())));
        return;
    }
    awaitingPong_ = true;
    socket_->ping();
    schedulePing(generation);
}

// ---- messages

void WebSocketManager::handleMessage(const QString& text) {
    WebSocketEvent event;
    try {
        event = WebSocketEvent::decode(text.toUtf8());
    } catch (const shared::DecodingError& error) {
        // A message that cannot be decoded is dropped, and the connection stays open.
        logFrameError("Failed to decode event", QString::fromUtf8(error.what()));
        return;
    }
    handleEvent(event);
}

void WebSocketManager::handleBinary(const QByteArray& bytes) {
    logFrameError("Received unexpected binary message", QStringLiteral("%1 bytes").arg(bytes.size()));
}

void WebSocketManager::logFrameError(const char* kind, const QString& detail) {
    // Limited by kind alone: details that vary do not make new lines.
    if (const auto line = frameErrors_.admit(kind)) logger_.error("%s: %s", line->c_str(), qPrintable(detail));
}

void WebSocketManager::logUnhandledType(const QString& type) {
    // The set may hold one type more than the limit, and that extra entry marks the closing line
    // as written. With a limit of 3, three types are logged, the fourth gives the closing line and
    // later ones return here. This also bounds the set's size whatever the server sends.
    if (loggedTypes_.contains(type) || loggedTypes_.size() > maxLoggedEventTypes) return;
    loggedTypes_.insert(type);
    if (loggedTypes_.size() > maxLoggedEventTypes) {
        logger_.debug("Unhandled event types: no more are logged");
        return;
    }
    logger_.debug("Unhandled event type: %s", qPrintable(type));
}

void WebSocketManager::handleEvent(const WebSocketEvent& event) {
    lastEvent_ = event;
    emit lastEventChanged();
    const bool handled = event.type == QLatin1String("device.removed");
    if (handled) {
        logger_.debug("Received event: type=%s, timestamp=%lld", qPrintable(event.type),
                      static_cast<long long>(event.timestamp));
    }
    if (options_.logPayloads) {
        try {
            logger_.debug("Event payload: %s", event.encode().constData());
        } catch (const AnyCodable::EncodingError&) {
        }
    }
    // Every decoded event is posted, including pong and types this class does not handle.
    notifications_.post(name(Names::webSocketEventReceived), event);
    if (event.type == QLatin1String("device.removed")) {
        logger_.info("Device removed event received, handling remote removal...");
        tasks_.spawn(handleRemoteDeviceRemoval());
    } else if (event.type != QLatin1String("pong")) {
        logUnhandledType(event.type);
    }
}

Task<void> WebSocketManager::handleRemoteDeviceRemoval() {
    logger_.info("Handling remote device removal...");
    try {
        co_await account_.fetchCurrentUser();
    } catch (...) {
        // A failed refresh is logged and not passed on, so the notice below is posted either way.
        logger_.error("Failed to refresh user data after remote removal: %s",
                      qPrintable(describe(std::current_exception())));
    }
    // Posted after the refresh has ended, so that on success listeners run once the user data has
    // been fetched again.
    notifications_.post(name(Names::deviceAssignmentChanged));
}

}  // namespace ferrow::app
