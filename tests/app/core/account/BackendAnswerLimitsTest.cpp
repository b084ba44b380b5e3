/*
 * Puts four different clients through the same two checks by hiding each behind a small interface
 * that starts a call and gives its deadline and its clock. A Shape selects the answer,
 * AnswerServer serves it over TLS, and the endpoint it prepares, which includes its own
 * certificate authority, is what a client is built from. Each case gets a new server and a new
 * client, and the event loop is spun until the call reports its end. Deadlines run on a manual
 * clock, so reaching one takes no real waiting.
 */
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <functional>
#include <memory>

#include "ScriptedHttpServer.h"
#include "TestCertificateAuthority.h"
#include "app/core/account/NetworkClient.h"
#include "app/core/devices/DeviceIdentifierSource.h"
#include "app/core/devices/DeviceService.h"
#include "app/core/foundation/TaskScope.h"
#include "app/core/lifecycle/FeedAppUpdater.h"
#include "app/core/lifecycle/FeedUpdateDelegate.h"
#include "core/account/AccountHarness.h"
#include "core/account/TestBackend.h"
#include "core/foundation/AsyncTestSupport.h"
#include "support/TempDir.h"

// Every client of the account backend and the update feed against a server
// that answers too much or too slowly: an answer announced as 200 MiB, an
// endless one, and one byte every 20 ms. Each call ends by itself: the big
// ones after a few MiB at most (the connection closed, not read to its
// end), the trickle at its deadline on the application's clock.

namespace ferrow::test {
namespace {

using tools::ScriptedHttpServer;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

// The first two put the size limit to the test, with and without a length known beforehand. The
// third stays so small that the deadline has to end it.
enum class Shape { announcedHuge, endless, trickle };

ScriptedHttpServer::Response answer(Shape shape) {
    ScriptedHttpServer::Response response;
    // With the connection held open, the end of a call has to come from the client and not from
    // the server closing.
    response.holdOpen = true;
    switch (shape) {
        case Shape::announcedHuge:
            response.body = std::string(64 * 1024, 'x');
            response.repetitions = 512;  // 32 MiB sent of the 200 announced
            response.announcedLength = 200LL * 1024 * 1024;
            break;
        case Shape::endless:
            response.body = std::string(64 * 1024, 'x');
            // 512 blocks of 64 KiB make 32 MiB, twice mostRead, so a client that read on would be
            // caught although the data is finite. Being chunked, the answer announces no length,
            // and the client has to count what arrives.
            response.repetitions = 512;
            response.chunked = true;
            break;
        case Shape::trickle:
            response.body = "x";
            response.chunkSize = 1;
            // A million bytes at 20 ms each take more than five hours, so the answer does not run
            // out during a test.
            response.repetitions = 1000000;
            response.delayPerChunk = 20ms;
            response.chunked = true;
            break;
    }
    return response;
}

// The server, with the answer of the current case for every request.
struct AnswerServer {
    explicit AnswerServer(Shape shape) {
        const auto issued = authority.issueServerCertificate({"localhost"}, {"127.0.0.1"});
        // The handler captures shape by copy, because it runs for later requests, when the
        // constructor and its parameter are gone.
        server = std::make_unique<ScriptedHttpServer>([shape](const ScriptedHttpServer::Request&) { return answer(shape); },
                                                      ScriptedHttpServer::Tls{issued.certificatePem, issued.privateKeyPem});
        endpoint.baseUrl = QString::fromStdString(server->baseUrl());
        endpoint.addCaCertificates(QByteArray::fromStdString(authority.certificatePem()));
    }

    tools::TestCertificateAuthority authority;
    std::unique_ptr<ScriptedHttpServer> server;
    app::BackendEndpoint endpoint;
};

// Drops the device list, as the test asks just whether the call failed. The service is held by
// reference and has to outlive the task.
app::Task<void> listDevices(app::DeviceService& service) {
    co_await service.fetchDevices(QString::fromLatin1("a.b.c"));
}

// The address is taken by value, so the coroutine owns it across its suspensions. The client is a
// reference and has to outlive the task.
app::Task<void> askForTicket(app::NetworkClient& client, QUrl url) {
    QJsonObject body;
    body.insert(QString::fromLatin1("device_id"), QString::fromLatin1("device-a"));
    co_await client.postRaw(std::move(url), std::move(body), {}, false);
}

// One client call: started against the server, it reports its end with the failure it had.
struct Client {
    // The tests destroy clients through unique_ptr<Client>, which needs a virtual destructor.
    virtual ~Client() = default;
    virtual void start(std::function<void(bool failed)> done) = 0;
    // How long a whole call may take on the application's clock.
    virtual app::Clock::Duration deadline() const = 0;
    virtual app::ManualClock& clock() = 0;
};

// The transport's own inactivity limit, long enough never to end a case here.
constexpr milliseconds idleLimit = 60s;

struct AccountClient : Client {
    explicit AccountClient(const app::BackendEndpoint& endpoint) {
        auto options = harness.options();
        options.endpoint = endpoint;
        // Without a restore at start, the login is the call that meets the server's answer.
        options.restoreAtStart = false;
        // Longer than the 20 s waits of the tests, so a call that ends in time was not ended for
        // inactivity.
        options.requestTimeout = idleLimit;
        harness.start(options);
    }
    void start(std::function<void(bool)> done) override {
        tasks.spawn(harness.service->login(readerEmail, readerPassword),
                    [done](std::exception_ptr failure) { done(failure != nullptr); });
    }
    // Read from the default options instead of repeated as a number, so the test follows the limit
    // when it changes.
    app::Clock::Duration deadline() const override { return app::AccountService::Options().resourceTimeout; }
    app::ManualClock& clock() override { return harness.clock; }

    // The harness needs a backend to be constructed, but the endpoint is replaced above, so the
    // login does not go here.
    TestBackend unused;
    AccountHarness harness{unused};
    app::TaskScope tasks;
};

struct DeviceClient : Client {
    explicit DeviceClient(const app::BackendEndpoint& endpoint) {
        app::DeviceService::Options options;
        options.endpoint = endpoint;
        options.requestTimeout = idleLimit;
        service = std::make_unique<app::DeviceService>(options, ids, manual, log.logger);
    }
    void start(std::function<void(bool)> done) override {
        tasks.spawn(listDevices(*service), [done](std::exception_ptr failure) { done(failure != nullptr); });
    }
    app::Clock::Duration deadline() const override { return app::DeviceService::Options().resourceTimeout; }
    app::ManualClock& clock() override { return manual; }

    TestLogger log;
    app::ManualClock manual;
    app::DeviceIdentifierSource ids{[] { return QStringLiteral("device-a"); }};
    std::unique_ptr<app::DeviceService> service;
    // Declared last and so destroyed first, before the service that its tasks refer to.
    app::TaskScope tasks;
};

struct TicketClient : Client {
    // postRaw takes a complete address, so the path is joined here and just the TLS settings of
    // the endpoint go into the options.
    explicit TicketClient(const app::BackendEndpoint& endpoint) : url(endpoint.url(QStringLiteral("/api/auth/ws-ticket"))) {
        app::NetworkClient::Options options;
        options.ssl = endpoint.ssl;
        options.requestTimeout = idleLimit;
        client = std::make_unique<app::NetworkClient>(manager, manual, log.logger, options);
    }
    void start(std::function<void(bool)> done) override {
        tasks.spawn(askForTicket(*client, url), [done](std::exception_ptr failure) { done(failure != nullptr); });
    }
    app::Clock::Duration deadline() const override { return app::NetworkClient::Options().resourceTimeout; }
    app::ManualClock& clock() override { return manual; }

    QUrl url;
    TestLogger log;
    app::ManualClock manual;
    QNetworkAccessManager manager;
    std::unique_ptr<app::NetworkClient> client;
    app::TaskScope tasks;
};

// Unlike the other clients, this one has no task to wait for: a failure arrives through the
// delegate. A check that ended without an error would leave done uncalled, and the wait in the
// test would run out.
struct FeedClient : Client {
    explicit FeedClient(const app::BackendEndpoint& endpoint)
        : delegate([](const QString&, qint64) {}, log.logger) {
        app::FeedAppUpdater::Options options;
        options.feedUrl = endpoint.url(QStringLiteral("/feed.json"));
        options.currentBuild = 41;
        options.publicKeyHex = QString(64, u'0');
        options.cacheDirectory = QString::fromStdString((dir.path() / "cache").string());
        options.ssl = endpoint.ssl;
        updater = std::make_unique<app::FeedAppUpdater>(options, delegate, manual, log.logger);
    }
    void start(std::function<void(bool)> done) override {
        // Set before the check starts, so that an early error is not missed.
        delegate.onUpdateError = [done](const app::UpdateError&) { done(true); };
        updater->checkForUpdates();
    }
    app::Clock::Duration deadline() const override { return app::FeedAppUpdater::feedTimeout; }
    app::ManualClock& clock() override { return manual; }

    TempDir dir;
    // Has to stay above delegate, whose initialiser already uses the logger: members are
    // initialised in the order of their declaration.
    TestLogger log;
    app::ManualClock manual;
    app::FeedUpdateDelegate delegate;
    std::unique_ptr<app::FeedAppUpdater> updater;
};

struct ClientKind {
    const char* name;
    std::function<std::unique_ptr<Client>(const app::BackendEndpoint&)> make;
};

// Holds factories and not finished clients, because a client is tied to the endpoint of its own
// case's server.
const std::vector<ClientKind> clientKinds = {
    {"account", [](const app::BackendEndpoint& e) { return std::make_unique<AccountClient>(e); }},
    {"devices", [](const app::BackendEndpoint& e) { return std::make_unique<DeviceClient>(e); }},
    {"realtime ticket", [](const app::BackendEndpoint& e) { return std::make_unique<TicketClient>(e); }},
    {"update feed", [](const app::BackendEndpoint& e) { return std::make_unique<FeedClient>(e); }},
};

// No client keeps more than a few MiB of an answer.
constexpr uint64_t mostRead = 16u * 1024 * 1024;

}  // namespace

TEST(BackendAnswerLimitsTest, ABigAnswerEndsTheCallAfterAFewMiB) {
    for (const Shape shape : {Shape::announcedHuge, Shape::endless}) {
        for (const ClientKind& kind : clientKinds) {
            SCOPED_TRACE(std::string(kind.name) + (shape == Shape::endless ? ", endless" : ", announced 200 MiB"));
            AnswerServer server(shape);
            auto client = kind.make(server.endpoint);
            // Empty while the call runs, which keeps a call that has not ended apart from one that
            // ended without a failure.
            std::optional<bool> failed;
            client->start([&](bool f) { failed = f; });
            ASSERT_TRUE(spinUntil([&] { return failed.has_value(); }, 20s));
            EXPECT_TRUE(*failed);
            // The client hung up: the server is not left sending.
            ASSERT_TRUE(spinUntil([&] { return server.server->openConnections() == 0; }, 20s));
            // Read after the connection has closed, when the count no longer grows. Bytes sent can
            // exceed bytes read by what lies in the socket buffers, so the bound leaves room above
            // the few MiB a client takes.
            EXPECT_LT(server.server->bodyBytesSent(), mostRead);
        }
    }
}

TEST(BackendAnswerLimitsTest, ATrickleEndsTheCallAtItsDeadline) {
    for (const ClientKind& kind : clientKinds) {
        SCOPED_TRACE(kind.name);
        AnswerServer server(Shape::trickle);
        auto client = kind.make(server.endpoint);
        std::optional<bool> failed;
        client->start([&](bool f) { failed = f; });
        // Bytes keep coming, so the transport never finds the call idle.
        ASSERT_TRUE(spinUntil([&] { return server.server->bodyBytesSent() >= 3; }, 20s));
        // Goes to 1 ms before the deadline, where the call must still run, and then over that last
        // step. With a limit of 30 s this would be 29.999 s and then 30 s, so a deadline that came
        // early would be noticed as well as one that did not come.
        client->clock().advance(client->deadline() - 1ms);
        // Real time for the event loop to deliver an end that came too soon; without it the next
        // check could pass before the news arrived.
        spinFor(50ms);
        EXPECT_FALSE(failed.has_value());
        client->clock().advance(1ms);
        ASSERT_TRUE(spinUntil([&] { return failed.has_value(); }, 20s));
        EXPECT_TRUE(*failed);
        // Ending the call must also close the connection, as the server would otherwise go on
        // sending its bytes.
        ASSERT_TRUE(spinUntil([&] { return server.server->openConnections() == 0; }, 20s));
    }
}

}  // namespace ferrow::test
