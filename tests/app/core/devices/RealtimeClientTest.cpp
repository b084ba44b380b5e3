#include "app/core/devices/WebSocketManager.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QUrlQuery>
#include <QWebSocket>

#include "app/core/account/AccountSectionsModel.h"
#include "app/core/account/AuthError.h"
#include "app/core/account/ConnectionStateModel.h"
#include "app/core/account/NetworkClient.h"
#include "app/core/account/RequestSigner.h"
#include "app/core/devices/DeviceIdentifierSource.h"
#include "app/core/devices/DeviceService.h"
#include "app/core/devices/PasskeySetupPromotionManager.h"
#include "app/core/notifications/InProcessNotificationCenter.h"
#include "app/core/protection/ProtectionStatusBarModel.h"
#include "core/account/AccountHarness.h"
#include "support/AppFakes.h"

using ferrow::app::AccountService;
using ferrow::app::AuthError;
using ferrow::app::DeviceIdentifierSource;
using ferrow::app::DeviceService;
using ferrow::app::InProcessNotificationCenter;
using ferrow::app::NetworkClient;
using ferrow::app::RequestSigner;
using ferrow::app::WebSocketConnectionStatus;
using ferrow::app::WebSocketEvent;
using ferrow::app::WebSocketManager;
using ferrow::devbackend::ScriptedAnswer;
using ferrow::test::AccountHarness;
using ferrow::test::runTask;
using ferrow::test::spinFor;
using ferrow::test::spinUntil;
using ferrow::test::TestBackend;
using namespace std::chrono_literals;
using Kind = WebSocketConnectionStatus::Kind;

using ferrow::test::readerEmail;
using ferrow::test::readerPassword;

namespace {


// What tells the user the backend cannot be reached: the account page's
// banner, the status bar's dot and this computer's row.
struct OfflineSurfaces {
    OfflineSurfaces(AccountHarness& h, AccountService& service)
        : banner({h.scheduler, &h.localizer, {}}),
          bar(barSources(h)),
          promotion(*h.preferences),
          sections(ferrow::app::AccountSectionsModel::Services{service, lock, promotion, h.localizer, h.log.logger,
                                                               QStringLiteral("Test")}) {
        banner.bindAccount(service);
        bar.bindAccount(service);
    }
    bool offline() const { return banner.isShown() && bar.showsConnectionDot() && sections.isOffline(); }
    bool online() const { return !banner.isShown() && !bar.showsConnectionDot() && !sections.isOffline(); }

    static ferrow::app::ProtectionStatusBarModel::Sources barSources(AccountHarness& h) {
        ferrow::app::ProtectionStatusBarModel::Sources sources;
        sources.localizer = &h.localizer;
        return sources;
    }

    ferrow::app::ConnectionStateModel banner;
    ferrow::app::ProtectionStatusBarModel bar;
    ferrow::test::FakeParentalLockManager lock;
    ferrow::app::PasskeySetupPromotionManager promotion;
    ferrow::app::AccountSectionsModel sections;
};

class RealtimeClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend.server->ensureUser(readerEmail.toStdString(), readerPassword.toStdString());
        service = &h.start();
        ASSERT_TRUE(h.waitForRestore());
        center.relay(service, &AccountService::authSessionReady, InProcessNotificationCenter::authSessionReady);
        center.relay(service, &AccountService::authSessionEnding, InProcessNotificationCenter::authSessionEnding);
        for (const char* name : {InProcessNotificationCenter::webSocketConnectionStatusChanged,
                                 InProcessNotificationCenter::webSocketEventReceived,
                                 InProcessNotificationCenter::webSocketAuthenticationFailed,
                                 InProcessNotificationCenter::deviceAssignmentChanged}) {
            center.observe(name, [this, name](const std::any&) { ++posted[name]; });
        }
        NetworkClient::Options options;
        options.ssl = backend.endpoint.ssl;
        client = std::make_unique<NetworkClient>(manager, h.scheduler, h.log.logger.withCategory("NetworkClient"), options);
        client->setRequestSigner(std::make_shared<RequestSigner>(QByteArray(TestBackend::signingKey), h.log.logger));
        realtime = makeManager(false);
    }

    std::unique_ptr<WebSocketManager> makeManager(bool logPayloads, WebSocketManager::Options options = {}) {
        if (options.endpoint.baseUrl.isEmpty()) options.endpoint = backend.endpoint;
        options.logPayloads = logPayloads;
        return std::make_unique<WebSocketManager>(options, *service, *client, ids, h.scheduler, center,
                                                  h.log.logger.withCategory("WebSocketManager"));
    }

    bool waitFor(Kind kind) {
        return spinUntil([&] { return realtime->connectionStatus().kind() == kind; });
    }
    bool waitForStatus(const WebSocketConnectionStatus& status) {
        return spinUntil([&] { return realtime->connectionStatus() == status; });
    }

    size_t count(const std::string& path) const { return backend.count(path == "/ws" ? "GET" : "POST", path); }

    void signInAndConnect() {
        runTask(service->login(readerEmail, readerPassword));
        ASSERT_TRUE(waitFor(Kind::connected)) << realtime->connectionStatus().description().toStdString();
        ASSERT_TRUE(spinUntil([&] { return backend.server->openRealtimeConnections() == 1; }));
    }

    // The realtime event of `type` as the backend pushes it.
    static std::string event(const char* type, const char* data = "{}") {
        return std::string(R"({"type":")") + type + R"(","version":1,"timestamp":1700000000,"data":)" + data + "}";
    }

    TestBackend backend;
    AccountHarness h{backend};
    AccountService* service = nullptr;
    InProcessNotificationCenter center;
    std::map<std::string, int> posted;
    QNetworkAccessManager manager;
    std::unique_ptr<NetworkClient> client;
    DeviceIdentifierSource ids{[] { return QStringLiteral("device-a"); }};
    std::unique_ptr<WebSocketManager> realtime;
};

}  // namespace

TEST_F(RealtimeClientTest, ASessionConnectsOnceWithATicketAndNeverAToken) {
    backend.server->clearRequests();
    signInAndConnect();
    EXPECT_EQ(backend.server->realtimeConnectionCount(), 1u);
    EXPECT_EQ(posted[InProcessNotificationCenter::webSocketConnectionStatusChanged], 1);
    EXPECT_EQ(realtime->reconnectAttempts(), 0);
    EXPECT_FALSE(realtime->lastError());

    std::vector<ferrow::devbackend::RecordedRequest> upgrades;
    for (const auto& request : backend.server->requests()) {
        if (request.path == "/ws") upgrades.push_back(request);
        if (request.path == "/api/auth/ws-ticket") {
            EXPECT_FALSE(request.header("x-ferrow-signature").empty());
        }
    }
    ASSERT_EQ(upgrades.size(), 1u);
    const QUrl url(QString::fromStdString("wss://127.0.0.1" + upgrades[0].target));
    const QUrlQuery query(url);
    const auto items = query.queryItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].first, "ticket");
    EXPECT_EQ(items[1], (QPair<QString, QString>{"device_id", "device-a"}));
    EXPECT_FALSE(query.hasQueryItem("token"));

    // Another session event while connected opens nothing new.
    center.post(InProcessNotificationCenter::authSessionReady);
    spinFor(100ms);
    EXPECT_EQ(backend.server->realtimeConnectionCount(), 1u);

    // The ticket is single use: replayed, the upgrade is refused.
    QWebSocket replay;
    replay.setSslConfiguration(backend.endpoint.ssl);
    bool ended = false;
    QObject::connect(&replay, &QWebSocket::disconnected, [&] { ended = true; });
    QObject::connect(&replay, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), [&] { ended = true; });
    replay.open(QUrl(QString::fromStdString(backend.server->baseUrl()).replace("https", "wss") +
                     QString::fromStdString(upgrades[0].target)));
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    EXPECT_NE(replay.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(backend.server->realtimeConnectionCount(), 1u);

    // Nothing of the ticket, the token or the query's values went into the log.
    const std::string logs = h.log.all();
    const std::string ticket = items[0].second.toStdString();
    ASSERT_FALSE(ticket.empty());
    EXPECT_EQ(logs.find(ticket), std::string::npos);
    EXPECT_EQ(logs.find("device-a"), std::string::npos);
    EXPECT_EQ(logs.find(runTask(service->validAccessToken()).toStdString()), std::string::npos);
    EXPECT_NE(logs.find("Connected to 127.0.0.1"), std::string::npos);
}

TEST_F(RealtimeClientTest, RemovingThisDeviceElsewherePushesTheEventAndRefreshesTheUserOnce) {
    signInAndConnect();
    // A second session, on another device, removes this one.
    AccountHarness other(backend);
    other.start();
    ASSERT_TRUE(other.waitForRestore());
    runTask(other.service->login(readerEmail, readerPassword));
    DeviceIdentifierSource otherIds([] { return QStringLiteral("device-b"); });
    DeviceService::Options options;
    options.endpoint = backend.endpoint;
    DeviceService devices(options, otherIds, other.scheduler, other.log.logger);
    const QString token = runTask(other.service->validAccessToken());
    const auto list = runTask(devices.fetchDevices(token)).devices;
    const auto here = std::find_if(list.begin(), list.end(), [](const auto& d) { return d.deviceId == "device-a"; });
    ASSERT_NE(here, list.end());
    backend.server->clearRequests();
    runTask(devices.removeDevice(token, here->id));

    ASSERT_TRUE(spinUntil([&] { return posted[InProcessNotificationCenter::deviceAssignmentChanged] == 1; }));
    ASSERT_TRUE(realtime->lastEvent());
    EXPECT_EQ(realtime->lastEvent()->type, "device.removed");
    EXPECT_EQ(posted[InProcessNotificationCenter::webSocketEventReceived], 1);
    EXPECT_EQ(backend.count("GET", "/api/auth/me"), 1u);  // fetched, and refused: the session is revoked
    EXPECT_TRUE(h.log.contains("Failed to refresh user data after remote removal"));
    spinFor(200ms);
    EXPECT_EQ(posted[InProcessNotificationCenter::deviceAssignmentChanged], 1);
    // The other device heard nothing.
    EXPECT_EQ(other.log.all().find("device.removed"), std::string::npos);
}

TEST_F(RealtimeClientTest, ADroppedSocketReconnectsAfterOneTwoAndFourSeconds) {
    signInAndConnect();
    backend.server->refuseRealtimeUpgrades(2);
    backend.server->dropRealtimeConnections();
    // One failure, one reconnection: the socket's late reports count once.
    ASSERT_TRUE(waitForStatus(WebSocketConnectionStatus::reconnecting(1)));
    spinFor(200ms);
    EXPECT_EQ(realtime->connectionStatus(), WebSocketConnectionStatus::reconnecting(1));
    EXPECT_EQ(realtime->reconnectAttempts(), 1);

    const size_t ticketsBefore = count("/api/auth/ws-ticket");
    for (const auto& [delay, next] : {std::pair{1s, WebSocketConnectionStatus::reconnecting(2)},
                                      std::pair{2s, WebSocketConnectionStatus::reconnecting(3)},
                                      std::pair{4s, WebSocketConnectionStatus::connected()}}) {
        h.clock.advance(delay - 1ms);
        spinFor(50ms);
        EXPECT_NE(realtime->connectionStatus().kind(), Kind::connecting) << delay.count();
        h.clock.advance(1ms);
        ASSERT_TRUE(waitForStatus(next)) << realtime->connectionStatus().description().toStdString();
    }
    EXPECT_EQ(count("/api/auth/ws-ticket"), ticketsBefore + 3);  // a fresh ticket for every attempt
    EXPECT_EQ(backend.server->realtimeConnectionCount(), 2u);
    EXPECT_EQ(realtime->reconnectAttempts(), 0);
}

// The backend out of reach for three minutes on the application's clock:
// the realtime connection's attempts fail, which says it cannot be reached.
// The account page's banner, this computer's row (no longer green) and the
// status bar's dot show it; a connection made again brings them back.
TEST_F(RealtimeClientTest, ABackendOutOfReachShowsOfflineUntilAConnectionIsMadeAgain) {
    using ferrow::app::BackendConnectionState;
    signInAndConnect();
    OfflineSurfaces surfaces(h, *service);
    auto offline = [&] { return surfaces.offline(); };
    ASSERT_TRUE(surfaces.online());

    // Neither the socket nor a new upgrade gets an answer now.
    backend.server->stallRealtimeConnections();
    backend.server->refuseRealtimeUpgrades(1000);
    bool shown = false;
    for (int second = 0; second < 180; ++second) {
        h.clock.advance(1s);
        spinFor(5ms);
        if (!shown && offline()) {
            shown = true;
            // A dropped connection is tried again first: not before the ping failed and a new attempt did.
            EXPECT_GE(second, 60) << "offline after " << second << " s";
        }
    }
    ASSERT_TRUE(spinUntil([&] { return offline(); })) << h.log.all();
    EXPECT_EQ(service->backendConnectionState(), BackendConnectionState::degraded(
                                                     BackendConnectionState::DegradedReason::networkError, QDateTime()));
    EXPECT_FALSE(surfaces.banner.title().isEmpty());
    EXPECT_EQ(surfaces.bar.connectionToolTip(), "Unable to reach server - using cached data");
    EXPECT_TRUE(h.log.contains("Backend unreachable (the realtime connection fails) - offline"));
    EXPECT_TRUE(service->authState().isSignedIn()) << "still signed in";

    // The backend answers again: the next attempt connects, and all is online.
    backend.server->refuseRealtimeUpgrades(0);
    backend.server->resumeRealtimeConnections();
    for (int second = 0; second < 150 && realtime->connectionStatus().kind() != Kind::connected; ++second) {
        h.clock.advance(1s);
        spinFor(20ms);
    }
    ASSERT_TRUE(waitFor(Kind::connected));
    EXPECT_TRUE(spinUntil([&] { return surfaces.online(); }));
    EXPECT_EQ(service->backendConnectionState(), BackendConnectionState::online());
}

// A whole outage (every request dropped) longer than the realtime client's
// ten attempts: it gives up as before, the account checks the backend every
// 60 s meanwhile and sends nothing else, and the first check the backend
// answers brings the account online and the realtime connection (and its
// events) back, without a restart.
TEST_F(RealtimeClientTest, AnOutageLongerThanTenAttemptsEndsWhenTheBackendAnswersAgain) {
    using ferrow::app::BackendConnectionState;
    signInAndConnect();
    OfflineSurfaces surfaces(h, *service);
    auto offline = [&] { return surfaces.offline(); };
    auto online = [&] { return surfaces.online(); };
    ASSERT_TRUE(online());

    // The outage: no request gets an answer, and the open connection is cut.
    for (const char* path : {"/api/auth/ws-ticket", "/api/auth/refresh"}) {
        backend.server->script("POST", path, ScriptedAnswer::dropped(), 100000);
    }
    backend.server->script("GET", "/api/auth/me", ScriptedAnswer::dropped(), 100000);
    backend.server->refuseRealtimeUpgrades(100000);
    backend.server->dropRealtimeConnections();
    ASSERT_TRUE(waitForStatus(WebSocketConnectionStatus::reconnecting(1)));

    // Ten attempts at 1, 2, 4 ... 60 s, then the client stops (about five minutes).
    const std::chrono::seconds delays[] = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s, 60s};
    for (int attempt = 1; attempt <= 10; ++attempt) {
        SCOPED_TRACE(attempt);
        h.clock.advance(delays[attempt - 1]);
        const auto next = attempt < 10 ? WebSocketConnectionStatus::reconnecting(attempt + 1)
                                       : WebSocketConnectionStatus::disconnected();
        ASSERT_TRUE(waitForStatus(next)) << realtime->connectionStatus().description().toStdString();
        if (attempt == 1) {
            ASSERT_TRUE(spinUntil(offline));
        }
    }
    EXPECT_TRUE(h.log.contains("Max reconnect attempts reached"));
    EXPECT_FALSE(realtime->hasScheduledReconnect());
    EXPECT_EQ(realtime->reconnectAttempts(), 10);

    // Ten more minutes of outage: a check of the backend every 60 s, still
    // offline, and the realtime client stays stopped.
    // A check made (after `checks` of them) and the next one scheduled.
    auto checked = [&](size_t checks) {
        return spinUntil([&] { return backend.count("GET", "/api/auth/me") > checks; }) &&
               spinUntil([&] { return service->hasScheduledBackendCheck(); });
    };
    ASSERT_TRUE(spinUntil([&] { return service->hasScheduledBackendCheck(); }));
    const size_t earlier = backend.count("GET", "/api/auth/me");
    h.clock.advance(60s);  // the check due within the minute; the next one a minute after it
    ASSERT_TRUE(checked(earlier));
    const size_t tickets = count("/api/auth/ws-ticket");
    for (int minute = 0; minute < 10; ++minute) {
        SCOPED_TRACE(minute);
        const size_t checks = backend.count("GET", "/api/auth/me");
        h.clock.advance(59s);
        // Not before the minute is up: the check still waits on the clock.
        EXPECT_TRUE(service->hasScheduledBackendCheck()) << "not before the minute is up";
        EXPECT_EQ(backend.count("GET", "/api/auth/me"), checks);
        h.clock.advance(1s);
        ASSERT_TRUE(checked(checks));
        EXPECT_TRUE(offline());
    }
    EXPECT_EQ(count("/api/auth/ws-ticket"), tickets);
    EXPECT_EQ(realtime->connectionStatus(), WebSocketConnectionStatus::disconnected());
    EXPECT_TRUE(h.log.contains("Backend still unreachable"));

    // The backend is back: the next check answers, everything is online
    // again and the realtime connection is made, its attempts counted anew.
    backend.server->clearScripts();
    backend.server->refuseRealtimeUpgrades(0);
    h.clock.advance(60s);
    ASSERT_TRUE(waitFor(Kind::connected)) << realtime->connectionStatus().description().toStdString();
    EXPECT_TRUE(spinUntil(online));
    EXPECT_EQ(service->backendConnectionState(), BackendConnectionState::online());
    EXPECT_FALSE(service->hasScheduledBackendCheck());
    EXPECT_EQ(realtime->reconnectAttempts(), 0);
    EXPECT_TRUE(h.log.contains("Backend answers again (HTTP 200) - back online"));
    EXPECT_TRUE(service->authState().isSignedIn());
    ASSERT_TRUE(spinUntil([&] { return backend.server->openRealtimeConnections() == 1; }));
    EXPECT_EQ(backend.server->realtimeConnectionCount(), 2u);
    // Events arrive again.
    backend.server->pushRealtimeText(event("account.updated"));
    ASSERT_TRUE(spinUntil([&] { return realtime->lastEvent().has_value(); }));
    EXPECT_EQ(realtime->lastEvent()->type, "account.updated");
}

TEST_F(RealtimeClientTest, RefusedUpgradesBackOffOneTwoFourToSixtySecondsForTenAttemptsThenStop) {
    runTask(service->login(readerEmail, readerPassword));
    ASSERT_TRUE(waitFor(Kind::connected));
    realtime->disconnect();
    backend.server->refuseRealtimeUpgrades(1000);
    ferrow::app::TaskScope scope;
    scope.spawn(realtime->connect());
    ASSERT_TRUE(waitForStatus(WebSocketConnectionStatus::reconnecting(1)));
    const std::chrono::seconds delays[] = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s, 60s};
    for (int attempt = 1; attempt <= 10; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(realtime->connectionStatus(), WebSocketConnectionStatus::reconnecting(attempt));
        const size_t before = count("/api/auth/ws-ticket");
        h.clock.advance(delays[attempt - 1] - 1ms);
        // Not before its delay is up: the attempt still waits on the clock.
        EXPECT_TRUE(realtime->hasScheduledReconnect());
        EXPECT_EQ(count("/api/auth/ws-ticket"), before);
        h.clock.advance(1ms);
        const auto next = attempt < 10 ? WebSocketConnectionStatus::reconnecting(attempt + 1)
                                       : WebSocketConnectionStatus::disconnected();
        ASSERT_TRUE(waitForStatus(next)) << realtime->connectionStatus().description().toStdString();
    }
    EXPECT_TRUE(h.log.contains("Max reconnect attempts reached"));
    EXPECT_FALSE(realtime->hasScheduledReconnect());
    EXPECT_EQ(backend.server->realtimeConnectionCount(), 1u);
    EXPECT_EQ(realtime->reconnectAttempts(), 10);

    // A later connect() starts again at attempt 1.
    backend.server->refuseRealtimeUpgrades(1);
    scope.spawn(realtime->connect());
    ASSERT_TRUE(waitForStatus(WebSocketConnectionStatus::reconnecting(1)));
    h.clock.advance(1s);
    ASSERT_TRUE(waitFor(Kind::connected));
    EXPECT_EQ(backend.server->realtimeConnectionCount(), 2u);
}

TEST_F(RealtimeClientTest, WithoutASessionOneAuthenticationFailureAndNoTimer) {
    ferrow::app::TaskScope scope;
    scope.spawn(realtime->connect());
    ASSERT_TRUE(spinUntil([&] { return posted[InProcessNotificationCenter::webSocketAuthenticationFailed] == 1; }));
    EXPECT_EQ(realtime->connectionStatus(), WebSocketConnectionStatus::disconnected());
    EXPECT_FALSE(realtime->hasScheduledReconnect());
    EXPECT_FALSE(realtime->shouldAutoReconnect());
    try {
        std::rethrow_exception(realtime->lastError());
    } catch (const AuthError& error) {
        EXPECT_EQ(error.kind(), AuthError::Kind::notAuthenticated);
    }
    EXPECT_EQ(count("/api/auth/ws-ticket"), 0u);
    EXPECT_EQ(posted[InProcessNotificationCenter::webSocketConnectionStatusChanged], 0);
    spinFor(100ms);
    EXPECT_EQ(posted[InProcessNotificationCenter::webSocketAuthenticationFailed], 1);
}

TEST_F(RealtimeClientTest, AFailedTicketRequestRetriesLaterAndNeverSendsTheToken) {
    backend.server->script("POST", "/api/auth/ws-ticket", ScriptedAnswer::reply(500, R"({"error":"busy"})"));
    runTask(service->login(readerEmail, readerPassword));
    ASSERT_TRUE(waitForStatus(WebSocketConnectionStatus::reconnecting(1)));
    EXPECT_EQ(count("/ws"), 0u);
    EXPECT_EQ(realtime->lastErrorDescription(), "busy");
    h.clock.advance(1s);
    ASSERT_TRUE(waitFor(Kind::connected));
    for (const auto& request : backend.server->requests()) {
        EXPECT_EQ(request.target.find("token="), std::string::npos) << request.target;
    }
}

TEST_F(RealtimeClientTest, DisconnectWhileTheTicketIsPendingOpensNoSocket) {
    auto gate = std::make_shared<ferrow::devbackend::ReplyGate>();
    backend.server->script("POST", "/api/auth/ws-ticket", ScriptedAnswer::held(gate));
    runTask(service->login(readerEmail, readerPassword));
    ASSERT_TRUE(waitFor(Kind::connecting));
    ASSERT_TRUE(spinUntil([&] { return count("/api/auth/ws-ticket") == 1; }));
    int ticketReplies = 0;
    QObject watching;
    QObject::connect(&manager, &QNetworkAccessManager::finished, &watching, [&](QNetworkReply* reply) {
        if (reply->url().path() == QLatin1String("/api/auth/ws-ticket")) ++ticketReplies;
    });
    realtime->disconnect();
    EXPECT_EQ(realtime->connectionStatus(), WebSocketConnectionStatus::disconnected());
    // The ticket arrives after the disconnect; what it resumes opens nothing.
    gate->open();
    ASSERT_TRUE(spinUntil([&] { return ticketReplies == 1; }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(realtime->findChild<QWebSocket*>(), nullptr);
    EXPECT_EQ(backend.server->realtimeConnectionCount(), 0u);
    EXPECT_EQ(count("/ws"), 0u);
    EXPECT_EQ(realtime->connectionStatus(), WebSocketConnectionStatus::disconnected());
    EXPECT_FALSE(realtime->hasScheduledReconnect());
}

TEST_F(RealtimeClientTest, LogoutClosesWithGoingAway) {
    signInAndConnect();
    const int before = posted[InProcessNotificationCenter::webSocketConnectionStatusChanged];
    runTask(service->logout());
    EXPECT_EQ(realtime->connectionStatus(), WebSocketConnectionStatus::disconnected());
    EXPECT_EQ(posted[InProcessNotificationCenter::webSocketConnectionStatusChanged], before + 1);
    ASSERT_TRUE(spinUntil([&] { return !backend.server->realtimeCloses().empty(); }));
    EXPECT_EQ(backend.server->realtimeCloses()[0], (std::pair<uint16_t, std::string>{1001, "User disconnected"}));
    spinFor(200ms);
    EXPECT_FALSE(realtime->hasScheduledReconnect());
    EXPECT_EQ(realtime->connectionStatus(), WebSocketConnectionStatus::disconnected());
}

TEST_F(RealtimeClientTest, BinaryAndGarbageFramesAreDroppedAndTheNextEventArrives) {
    signInAndConnect();
    backend.server->pushRealtimeBinary("twelve bytes");
    backend.server->pushRealtimeText("garbage");
    backend.server->pushRealtimeText(R"({"type":"x","version":1,"timestamp":"soon"})");
    backend.server->pushRealtimeText(event("account.updated", R"({"secret":"payload-xyz","n":1})"));
    ASSERT_TRUE(spinUntil([&] { return realtime->lastEvent().has_value(); }));
    EXPECT_EQ(realtime->lastEvent()->type, "account.updated");
    EXPECT_EQ(posted[InProcessNotificationCenter::webSocketEventReceived], 1);
    EXPECT_TRUE(h.log.contains("Received unexpected binary message: 12 bytes"));
    EXPECT_TRUE(h.log.contains("Failed to decode event"));
    EXPECT_TRUE(h.log.contains("Unhandled event type: account.updated"));
    EXPECT_EQ(h.log.all().find("payload-xyz"), std::string::npos);  // payloads only in developer builds
    EXPECT_EQ(realtime->connectionStatus(), WebSocketConnectionStatus::connected());
    EXPECT_EQ(backend.server->realtimeConnectionCount(), 1u);

    // A pong event is kept and posted, nothing else.
    backend.server->pushRealtimeText(event("pong"));
    ASSERT_TRUE(spinUntil([&] { return realtime->lastEvent()->type == "pong"; }));
    EXPECT_EQ(posted[InProcessNotificationCenter::deviceAssignmentChanged], 0);
}

TEST_F(RealtimeClientTest, PingsKeepTheConnectionAndAMissingPongFailsIt) {
    signInAndConnect();
    // The server answers every ping: thirty seconds on, still connected.
    for (int ping = 0; ping < 2; ++ping) {
        h.clock.advance(30s);
        EXPECT_TRUE(realtime->awaitingPong());
        ASSERT_TRUE(spinUntil([&] { return !realtime->awaitingPong(); }));
        EXPECT_EQ(realtime->connectionStatus(), WebSocketConnectionStatus::connected());
    }
    EXPECT_EQ(backend.server->realtimeConnectionCount(), 1u);

    // A server that stops answering: the pong still missing when the next ping is due fails the connection.
    backend.server->stallRealtimeConnections();
    h.clock.advance(30s);
    EXPECT_TRUE(realtime->awaitingPong());
    spinFor(200ms);
    EXPECT_EQ(realtime->connectionStatus(), WebSocketConnectionStatus::connected());
    h.clock.advance(30s);
    ASSERT_TRUE(waitForStatus(WebSocketConnectionStatus::reconnecting(1)));
    EXPECT_TRUE(h.log.contains("Ping failed: no pong within 30 s"));
    EXPECT_EQ(realtime->lastErrorDescription(), "no pong within 30 s");
    backend.server->resumeRealtimeConnections();
    h.clock.advance(1s);
    ASSERT_TRUE(waitFor(Kind::connected));
    EXPECT_EQ(backend.server->realtimeConnectionCount(), 2u);

    // Developer builds log payloads.
    auto verbose = makeManager(true);
    realtime->disconnect();
    realtime = std::move(verbose);
    ferrow::app::TaskScope scope;
    scope.spawn(realtime->connect());
    ASSERT_TRUE(waitFor(Kind::connected));
    ASSERT_TRUE(spinUntil([&] { return backend.server->openRealtimeConnections() == 1; }));
    backend.server->pushRealtimeText(event("account.updated", R"({"secret":"payload-xyz"})"));
    ASSERT_TRUE(spinUntil([&] { return realtime->lastEvent().has_value(); }));
    EXPECT_TRUE(h.log.contains("payload-xyz"));
}

TEST_F(RealtimeClientTest, TheSocketChecksTheServersCertificate) {
    WebSocketManager::Options untrusting;
    untrusting.endpoint = backend.untrustedEndpoint();  // the system's authorities only
    realtime = makeManager(false, untrusting);
    runTask(service->login(readerEmail, readerPassword));
    ASSERT_TRUE(waitForStatus(WebSocketConnectionStatus::reconnecting(1)));
    EXPECT_EQ(backend.server->realtimeConnectionCount(), 0u);
    EXPECT_EQ(count("/ws"), 0u);  // refused before any request
    EXPECT_EQ(posted[InProcessNotificationCenter::webSocketConnectionStatusChanged], 0);
}

TEST_F(RealtimeClientTest, AHandshakeWithoutAnswerEndsAfterThirtySeconds) {
    QTcpServer silent;  // takes the connection and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    WebSocketManager::Options options;
    options.realtimeUrl = QUrl(QStringLiteral("wss://127.0.0.1:%1/ws").arg(silent.serverPort()));
    realtime = makeManager(false, options);
    runTask(service->login(readerEmail, readerPassword));
    ASSERT_TRUE(spinUntil([&] { return silent.hasPendingConnections(); }));
    h.clock.advance(30s - 1ms);
    spinFor(50ms);
    EXPECT_EQ(realtime->connectionStatus(), WebSocketConnectionStatus::connecting());
    h.clock.advance(1ms);
    ASSERT_TRUE(waitForStatus(WebSocketConnectionStatus::reconnecting(1)));
    EXPECT_EQ(realtime->lastErrorDescription(), "the handshake timed out");
}

// A message over 1 MiB ends the connection (close code 1009) before it is
// taken in whole, and the client reconnects as after any failure. The
// client closes without waiting for the server's answer while the rest of
// the message still comes (the toolkit's socket ends at once), so its close
// frame races its own reset: the server reads 1009 when the frame comes
// first, and sees an abnormal end (1006) when the reset overtakes it (one
// run in a dozen beside busy loops); it never takes a message or another code.
TEST_F(RealtimeClientTest, AMessageOverOneMiBEndsTheConnection) {
    signInAndConnect();
    const std::string big = "\"" + std::string(2 * 1024 * 1024, 'a') + "\"";
    backend.server->pushRealtimeText(event("account.updated", big.c_str()));
    ASSERT_TRUE(waitForStatus(WebSocketConnectionStatus::reconnecting(1)))
        << realtime->connectionStatus().description().toStdString();
    // The connection's end as the server has it: closed, not only closing.
    ASSERT_TRUE(spinUntil([&] {
        return !backend.server->realtimeCloses().empty() && backend.server->openRealtimeConnections() == 0;
    }));
    const uint16_t code = backend.server->realtimeCloses().front().first;
    EXPECT_TRUE(code == 1009 || code == 1006) << code;
    EXPECT_EQ(backend.server->realtimeCloses().size(), 1u);
    EXPECT_FALSE(realtime->lastEvent().has_value());
    EXPECT_EQ(posted[InProcessNotificationCenter::webSocketEventReceived], 0);
}

// A flood of frames writes a line per kind: one per event type not handled
// here, one for undecodable frames and one for binary ones, however many come.
TEST_F(RealtimeClientTest, AFloodOfFramesWritesALinePerKind) {
    signInAndConnect();
    const char* const types[] = {"a.unknown", "b.unknown", "pong"};
    for (int i = 0; i < 300; ++i) {
        backend.server->pushRealtimeText(event(types[i % 3]));
        if (i % 10 == 0) {
            backend.server->pushRealtimeText("garbage");
            backend.server->pushRealtimeBinary("two");
        }
    }
    backend.server->pushRealtimeText(event("c.unknown"));
    ASSERT_TRUE(spinUntil([&] { return posted[InProcessNotificationCenter::webSocketEventReceived] == 301; }));
    const auto lines = [&](const std::string& text) {
        size_t count = 0;
        for (const auto& message : h.log.sink->messages()) count += message.find(text) != std::string::npos;
        return count;
    };
    for (const char* type : {"a.unknown", "b.unknown", "c.unknown"}) {
        EXPECT_EQ(lines(type), 1u) << type << "\n" << h.log.all();
        EXPECT_EQ(lines(std::string("Unhandled event type: ") + type), 1u) << type;
    }
    EXPECT_EQ(lines("pong"), 0u);
    EXPECT_EQ(lines("Failed to decode event"), 1u);
    EXPECT_EQ(lines("Received unexpected binary message"), 1u);
    EXPECT_EQ(realtime->connectionStatus(), WebSocketConnectionStatus::connected());
}
