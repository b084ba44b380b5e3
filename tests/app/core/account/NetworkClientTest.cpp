/*
 * Sends posts through NetworkClient to a TLS test backend, and to loopback ports that stay silent
 * or refuse, then checks the decoded reply, the request as recorded by the backend, or the kind
 * and text of the NetworkError. The fixture supplies the network manager, manual clock and logger
 * that its clients share. Tests that count requests rely on the backend's record, so traffic from
 * setup has to be cleared first. The final test builds user agent strings from files in a
 * temporary directory and needs no network.
 */
#include "app/core/account/NetworkClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <fstream>

#include "app/core/account/RequestSigner.h"
#include "app/core/devices/WebSocketTicketResponse.h"
#include "app/core/foundation/JsonReader.h"
#include "app/core/foundation/ManualClock.h"
#include "core/account/TestBackend.h"
#include "core/foundation/AsyncTestSupport.h"
#include "support/TestLogger.h"

using ferrow::app::AppVersion;
using ferrow::app::ManualClock;
using ferrow::app::NetworkClient;
using ferrow::app::NetworkError;
using ferrow::app::RequestSigner;
using ferrow::app::WebSocketTicketResponse;
using ferrow::devbackend::ScriptedAnswer;
using ferrow::test::runTask;
using ferrow::test::taskError;
using ferrow::test::TestBackend;
using ErrorKind = NetworkError::Kind;

namespace {

// Smallest reply type that post can be given: of the login answer only the required "jwt" string
// is kept.
struct JwtReply {
    QString jwt;
    static JwtReply decode(const QByteArray& json) {
        return {ferrow::app::JsonReader::requiredString(ferrow::app::JsonReader::object(json), "jwt")};
    }
};

// A loopback port that accepts connections into its backlog and never answers.
class SilentListener {
public:
    // The zeroed address leaves sin_port at 0, so the kernel picks a free port. Once listen has
    // run, the kernel completes TCP handshakes by itself; as nothing calls accept or writes, a
    // client connects and then waits for a TLS answer that does not come.
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        // In and out parameter: getsockname needs the buffer size on entry. The call has to follow
        // bind, which is what assigns the port.
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A port nobody listens on.
uint16_t closedPort() {
    // The port number is copied into the return value before the destructor closes the socket, so
    // the caller gets a port that was free a moment ago and now refuses connections.
    SilentListener listener;
    return listener.port();
}

class NetworkClientTest : public ::testing::Test {
protected:
    // Tests vary only the timeout and the trust in the backend's certificate; everything else
    // comes from the fixture.
    NetworkClient client(std::chrono::milliseconds timeout = std::chrono::seconds(30), bool trustBackend = true) {
        NetworkClient::Options options;
        options.requestTimeout = timeout;
        // Only the TLS settings change here. url() still points at the same running backend, so a
        // failure with trustBackend off comes from the certificate and not from the address.
        options.ssl = trustBackend ? backend.endpoint.ssl : backend.untrustedEndpoint().ssl;
        return NetworkClient(manager, clock, log.logger, options);
    }
    QUrl url(const char* path) const { return backend.endpoint.url(QString::fromLatin1(path)); }

    // Goes through the real login endpoint, unsigned, so it leaves a request in the backend's
    // record. Callers that count requests clear the record afterwards.
    QString signIn(NetworkClient& c) {
        backend.server->ensureUser("reader@example.com", "correct horse");
        return runTask(c.post<JwtReply>(url("/api/auth/login"),
                                        {{"email", "reader@example.com"}, {"password", "correct horse"}}, {}, false))
            .jwt;
    }

    // Members are destroyed in reverse order, so the manager goes before the backend it has
    // connections to. Clients are locals of the test bodies and go before both.
    TestBackend backend;
    QNetworkAccessManager manager;
    ManualClock clock;
    ferrow::test::TestLogger log;
};

}  // namespace

TEST_F(NetworkClientTest, SignedTicketRequestCarriesTheUserAgentAndTheFourHeaders) {
    NetworkClient c = client();
    c.setRequestSigner(std::make_shared<RequestSigner>(QByteArray(TestBackend::signingKey), log.logger));
    const QString jwt = signIn(c);
    // Drops the login, so that the ticket request is the single entry expected below.
    backend.server->clearRequests();

    // The User-Agent given here is bait: the client has to send its own in its place.
    const NetworkClient::Headers headers = {{"Authorization", "Bearer " + jwt.toUtf8()}, {"User-Agent", "mine/1.0"}};
    const WebSocketTicketResponse ticket =
        runTask(c.post<WebSocketTicketResponse>(url("/api/auth/ws-ticket"), {{"device_id", "d1"}}, headers, true));
    EXPECT_FALSE(ticket.ticket.isEmpty());
    EXPECT_EQ(ticket.expiresIn, 30);
    // The server recognising the ticket shows that the reply was decoded unchanged. It also uses
    // the ticket up, but the log searches below need only its text.
    EXPECT_TRUE(backend.server->consumeTicket(ticket.ticket.toStdString()));
    // Neither the ticket nor the JWT may appear in the log, since both are credentials.
    EXPECT_EQ(log.all().find(ticket.ticket.toStdString()), std::string::npos);
    EXPECT_EQ(log.all().find(jwt.toStdString()), std::string::npos);

    auto requests = backend.server->requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& sent = requests[0];
    EXPECT_EQ(sent.header("User-Agent"), c.userAgent().toStdString());  // the caller's own is replaced
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    // Compared byte for byte: the signature covers the body as sent, so even a change of spacing
    // would matter.
    EXPECT_EQ(sent.body, R"({"device_id":"d1"})");
    for (const char* name : {"X-Ferrow-Timestamp", "X-Ferrow-Nonce", "X-Ferrow-Signature", "X-Ferrow-Version"}) {
        EXPECT_FALSE(sent.header(name).empty()) << name;
    }
    // Names and kernel release may be empty, because a machine need not provide them:
    // "Ferrow/1.0.1 (Linux ; ) Linux/" matches too.
    const QRegularExpression shape(QStringLiteral(R"(^Ferrow/[^ ]+\.[^ ]+ \(Linux [^;]*; [^)]*\) Linux/\S*$)"));
    EXPECT_TRUE(shape.match(c.userAgent()).hasMatch()) << c.userAgent().toStdString();

    // Unsigned requests carry none of the four.
    runTask(c.post<JwtReply>(url("/api/auth/login"), {{"email", "reader@example.com"}, {"password", "correct horse"}},
                             {}, false));
    // The record is fetched again because the requests copy above was taken before this login.
    EXPECT_TRUE(backend.server->requests().back().header("X-Ferrow-Signature").empty());
}

TEST_F(NetworkClientTest, AnInvalidSigningKeyFailsTheCallBeforeAnythingIsSent) {
    NetworkClient c = client();
    c.setRequestSigner(std::make_shared<RequestSigner>(QByteArray("not a key"), log.logger));
    auto error = taskError<NetworkError>(
        c.post<WebSocketTicketResponse>(url("/api/auth/ws-ticket"), {{"device_id", "d1"}}, {}, true));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ErrorKind::serverError);
    EXPECT_TRUE(error->errorDescription().startsWith("Request signing failed")) << error->what();
    // A signing failure shares the serverError kind with real server answers, so the empty record
    // is what proves that nothing was sent.
    EXPECT_EQ(backend.server->requests().size(), 0u);
}

TEST_F(NetworkClientTest, StatusesMapToTheirErrors) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        ErrorKind kind;
        QString description;  // exact, or the prefix for decoding errors
    };
    // The rows fall into three groups. 404, 403 and 401 have fixed texts whatever the body holds.
    // Other failures use the body's "error" when it is a string, else a text with the status, so
    // {"error":5} with 500 gives "Request failed with status 500". A 2xx whose body does not fit
    // the type is a decoding error.
    const Case cases[] = {
        {"404 whatever the body", 404, R"({"error":"nope"})", ErrorKind::notFound, "Resource not found."},
        {"403", 403, "", ErrorKind::forbidden, "Access denied."},
        {"401 without reading the body", 401, "<html>", ErrorKind::unauthorized, "Session expired. Please sign in again."},
        {"500 with an error text", 500, R"({"error":"database on fire"})", ErrorKind::serverError, "database on fire"},
        {"500 with an empty body", 500, "", ErrorKind::serverError, "Request failed with status 500"},
        {"502 with HTML", 502, "<html>bad gateway</html>", ErrorKind::serverError, "Request failed with status 502"},
        {"500 with error of another type", 500, R"({"error":5})", ErrorKind::serverError, "Request failed with status 500"},
        {"201 that does not decode", 201, R"({"ticket":1})", ErrorKind::decodingError, "Failed to process response: "},
        {"200 that is not JSON", 200, "ticket", ErrorKind::decodingError, "Failed to process response: "},
        {"200 without expires_in", 200, R"({"ticket":"t"})", ErrorKind::decodingError, "Failed to process response: "},
    };
    NetworkClient c = client();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The scripted answer stands in for the endpoint's own, so no sign-in or signature is
        // needed to get each status.
        backend.server->script("POST", "/api/auth/ws-ticket", ScriptedAnswer::reply(test.status, test.body));
        auto error = taskError<NetworkError>(
            c.post<WebSocketTicketResponse>(url("/api/auth/ws-ticket"), {{"device_id", "d"}}, {}, false));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), test.kind);
        if (test.kind == ErrorKind::decodingError) {
            EXPECT_TRUE(error->errorDescription().startsWith(test.description)) << error->what();
            // Something has to follow the prefix, so that the message says what failed to decode.
            EXPECT_GT(error->errorDescription().size(), test.description.size());
        } else {
            EXPECT_EQ(error->errorDescription(), test.description);
        }
    }
    // 2xx other than 200 succeed.
    backend.server->script("POST", "/api/auth/ws-ticket",
                           ScriptedAnswer::reply(201, R"({"ticket":"t","expires_in":5,"extra":true})"));
    // The unknown "extra" key is ignored, so the backend may add fields without breaking the
    // client.
    EXPECT_EQ(runTask(c.post<WebSocketTicketResponse>(url("/api/auth/ws-ticket"), {}, {}, false)).ticket, "t");
}

TEST_F(NetworkClientTest, ASilentServerTimesOutAsOfflineInAboutTheTimeout) {
    // Has to live until the request ends. A closed port would also give offline, but at once, and
    // the lower time bound would fail.
    SilentListener silent;
    NetworkClient c = client(std::chrono::seconds(1));
    // Real time is measured, since the fixture's ManualClock moves only when told to.
    const auto started = std::chrono::steady_clock::now();
    auto error = taskError<NetworkError>(c.post<JwtReply>(
        QUrl(QStringLiteral("https://127.0.0.1:%1/api/auth/ws-ticket").arg(silent.port())), {}, {}, false));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ErrorKind::offline);
    EXPECT_EQ(error->errorDescription(), "You appear to be offline. Please check your connection.");
    // The lower bound shows that the client waited for the timeout, with some room for an early
    // timer. The upper one is loose for slow machines, yet well under the default of 30 seconds.
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    EXPECT_TRUE(log.contains("Network offline"));
}

TEST_F(NetworkClientTest, ARefusedConnectionIsOfflineAndAnUntrustedCertificateIsAServerError) {
    NetworkClient c = client();
    auto refused = taskError<NetworkError>(c.post<JwtReply>(
        QUrl(QStringLiteral("https://127.0.0.1:%1/api/auth/ws-ticket").arg(closedPort())), {}, {}, false));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), ErrorKind::offline);

    // Same backend and URL as a working login, but with TLS settings that do not trust its
    // certificate. Being offline would be the wrong message here, as the server can be reached.
    NetworkClient untrusting = client(std::chrono::seconds(30), false);
    auto tls = taskError<NetworkError>(untrusting.post<JwtReply>(url("/api/auth/login"), {}, {}, false));
    ASSERT_TRUE(tls);
    EXPECT_EQ(tls->kind(), ErrorKind::serverError);
    // The handshake fails before any HTTP is sent, so the backend has no request to record.
    EXPECT_EQ(backend.server->requests().size(), 0u);

    // This text has no scheme or host to connect to; the call still ends in a NetworkError, and
    // not in offline.
    auto invalid = taskError<NetworkError>(c.post<JwtReply>(QUrl(QStringLiteral("not a url")), {}, {}, false));
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->kind(), ErrorKind::serverError);
}

TEST(NetworkClientUserAgentTest, Shape) {
    ferrow::test::TempDir dir;
    {
        // PRETTY_NAME has to win over NAME, and its quotes have to go. Each temporary stream
        // closes at the end of its statement, so the files are complete before they are read.
        std::ofstream(dir.path() / "os-release") << "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
        std::ofstream(dir.path() / "product_name") << "Standard PC (Q35 + ICH9, 2009)\n";
    }
    NetworkClient::SystemFacts facts;
    facts.osReleasePath = QString::fromStdString((dir.path() / "os-release").string());
    facts.productNamePath = QString::fromStdString((dir.path() / "product_name").string());
    facts.kernelRelease = QStringLiteral("6.1.0-18-amd64");
    // Version "2.3" and build "45" join to 2.3.45. The parentheses inside both names are kept, and
    // the line end of product_name is dropped.
    EXPECT_EQ(NetworkClient::makeUserAgent(AppVersion(QStringLiteral("2.3"), QStringLiteral("45")), facts),
              "Ferrow/2.3.45 (Linux Debian GNU/Linux 12 (bookworm); Standard PC (Q35 + ICH9, 2009)) Linux/6.1.0-18-amd64");

    // Unreadable files and a null kernel release leave their places empty while the punctuation
    // stays, and an absent version and build give 1.0.1.
    NetworkClient::SystemFacts missing;
    missing.osReleasePath = QString::fromStdString((dir.path() / "absent").string());
    missing.productNamePath = missing.osReleasePath;
    missing.kernelRelease = QString();
    EXPECT_EQ(NetworkClient::makeUserAgent(AppVersion(std::nullopt, std::nullopt), missing),
              "Ferrow/1.0.1 (Linux ; ) Linux/");
}
