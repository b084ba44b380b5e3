#include <gtest/gtest.h>

#include <QTcpServer>
#include <functional>

#include "app/core/account/ConnectionStateModel.h"
#include "app/core/account/ForgotPasswordForm.h"
#include "app/core/account/SignInForm.h"
#include "app/core/foundation/TaskScope.h"
#include "app/core/protection/ProtectionStatusBarModel.h"
#include "core/account/AccountHarness.h"

// The account forms against a backend that is down, slow or answers
// garbage: each ends with the account texts, a request never answered at
// the service's own deadline (on the test's clock), and the service keeps
// working afterwards.

namespace ferrow::test {
namespace {

using devbackend::ScriptedAnswer;
using std::chrono::milliseconds;

const QString badBackendEmail = QStringLiteral("bad-backend@example.com");
const QString badBackendPassword = QStringLiteral("first password 1");
const QString networkText = QStringLiteral("Network error. Please check your connection.");
const QString unrecognisedText = QStringLiteral("Something went wrong. Please try again.");
// The transport's own inactivity limit, long enough never to end a case
// here: a loaded machine may take seconds over a handshake.
constexpr milliseconds idleLimit{60000};
// Bound on waits for a state, reached only when it never comes.
constexpr milliseconds settleLimit{60000};

// A loopback port with nothing listening on it.
quint16 closedPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

struct FailureBench {
    explicit FailureBench(std::optional<app::BackendEndpoint> endpoint = std::nullopt) {
        backend.server->ensureUser(badBackendEmail.toStdString(), badBackendPassword.toStdString());
        auto options = harness.options();
        options.restoreAtStart = false;
        options.requestTimeout = idleLimit;
        if (endpoint) options.endpoint = *endpoint;
        harness.start(options);
    }
    ~FailureBench() {
        if (gate) gate->open();
    }
    app::AccountFormContext context() {
        return {*harness.service, harness.scheduler, harness.localizer, tasks, harness.log.logger};
    }
    bool settled(const app::AccountForm& form) {
        return spinUntil([&] { return !form.isLoading() && !harness.service->isLoading(); }, settleLimit);
    }
    // Once `arrived` holds (the request is with the server), the service's
    // whole-request deadline passes.
    bool deadlinePasses(const std::function<bool()>& arrived) {
        if (!spinUntil(arrived, settleLimit)) return false;
        harness.clock.advance(app::AccountService::Options().resourceTimeout);
        return true;
    }

    TestBackend backend;
    AccountHarness harness{backend};
    app::TaskScope tasks;
    std::shared_ptr<devbackend::ReplyGate> gate;
};

TEST(AccountBackendFailureTest, SignInShowsTheAccountTextForEachBadReply) {
    struct Case {
        const char* name;
        std::optional<ScriptedAnswer> answer;  // nothing: the request is held and never answered
        std::optional<QString> text;           // nothing: the decoder's description
    };
    const std::vector<Case> cases = {
        {"never answered", std::nullopt, networkText},
        {"connection dropped", ScriptedAnswer::dropped(), networkText},
        {"HTML error page", ScriptedAnswer::reply(502, "<html><body>Bad gateway</body></html>"), unrecognisedText},
        {"empty error", ScriptedAnswer::reply(500, ""), unrecognisedText},
        {"error of another shape", ScriptedAnswer::reply(400, R"({"error":5,"code":["x"]})"), unrecognisedText},
        {"not JSON", ScriptedAnswer::reply(200, "hello"), std::nullopt},
        {"HTML portal", ScriptedAnswer::reply(200, "<!doctype html><title>Sign in to Wi-Fi</title>"), std::nullopt},
        {"truncated JSON", ScriptedAnswer::reply(200, R"({"jwt":"a.b.c","refresh_tok)"), std::nullopt},
        {"wrong types", ScriptedAnswer::reply(200, R"({"jwt":["a"],"refresh_token":7})"), std::nullopt},
        {"JSON array", ScriptedAnswer::reply(200, "[1,2,3]"), std::nullopt},
    };
    FailureBench bench;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer) {
            // Qt sends a request again when the connection closes before any
            // reply, more often on a loaded machine: every resend gets the answer.
            bench.backend.server->clearScripts();
            bench.backend.server->script("POST", "/api/auth/login", *c.answer, 16);
        } else {
            bench.gate = std::make_shared<devbackend::ReplyGate>();
            bench.backend.server->script("POST", "/api/auth/login", ScriptedAnswer::held(bench.gate));
        }
        app::SignInForm form(bench.context());
        form.setEmail(badBackendEmail);
        form.setPassword(badBackendPassword);
        ASSERT_TRUE(form.canSubmit());
        const size_t sent = bench.backend.count("POST", "/api/auth/login");
        form.submit();
        if (!c.answer) {
            ASSERT_TRUE(bench.deadlinePasses([&] { return bench.backend.count("POST", "/api/auth/login") > sent; }))
                << "the request did not reach the backend";
        }
        ASSERT_TRUE(bench.settled(form)) << "still loading";
        if (c.text) {
            EXPECT_EQ(form.errorMessage(), *c.text);
        } else {
            EXPECT_FALSE(form.errorMessage().isEmpty());
            EXPECT_NE(form.errorMessage(), networkText);
        }
        EXPECT_FALSE(bench.harness.service->authState().isSignedIn());
        EXPECT_FALSE(bench.harness.service->hasAccessToken());
        EXPECT_FALSE(form.isLockedOut());
        EXPECT_TRUE(form.canSubmit());  // the user may try again
        if (bench.gate) {
            bench.gate->open();
            bench.gate.reset();
        }
    }
    // The same service signs in once the backend answers properly again.
    bench.backend.server->clearScripts();
    app::SignInForm form(bench.context());
    form.setEmail(badBackendEmail);
    form.setPassword(badBackendPassword);
    form.submit();
    ASSERT_TRUE(bench.settled(form));
    EXPECT_TRUE(form.errorMessage().isEmpty()) << form.errorMessage().toStdString();
    EXPECT_TRUE(bench.harness.service->authState().isSignedIn());
}

// Nothing listening, or a listener that accepts and never says a word
// (not even the TLS greeting): the forms end, at the latest at the
// service's deadline.
TEST(AccountBackendFailureTest, ABackendThatIsDownGivesTheNetworkTextOnEveryForm) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const quint16 closed = closedPort();
    ASSERT_NE(closed, 0);
    for (const quint16 port : {closed, silent.serverPort()}) {
        SCOPED_TRACE(port == closed ? "nothing listening" : "accepts and never answers");
        app::BackendEndpoint down;
        down.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(port);
        FailureBench bench(down);

        app::SignInForm signIn(bench.context());
        signIn.setEmail(badBackendEmail);
        signIn.setPassword(badBackendPassword);
        // The request's deadline is the one task the service puts on the clock.
        size_t before = bench.harness.clock.pendingCount();
        signIn.submit();
        if (port != closed) {
            ASSERT_TRUE(bench.deadlinePasses([&] { return bench.harness.clock.pendingCount() > before; }));
        }
        ASSERT_TRUE(bench.settled(signIn));
        EXPECT_EQ(signIn.errorMessage(), networkText);

        app::ForgotPasswordForm forgot(bench.context());
        forgot.setEmail(badBackendEmail);
        before = bench.harness.clock.pendingCount();
        forgot.submit();
        if (port != closed) {
            ASSERT_TRUE(bench.deadlinePasses([&] { return bench.harness.clock.pendingCount() > before; }));
        }
        ASSERT_TRUE(bench.settled(forgot));
        EXPECT_EQ(forgot.errorMessage(), networkText);
        EXPECT_FALSE(forgot.showSuccess());

        EXPECT_FALSE(bench.harness.service->authState().isSignedIn());
        EXPECT_EQ(bench.backend.count("POST", "/api/auth/login"), 0u);
    }
}

// A launch whose session restore meets a bad backend keeps the session's
// tokens, shows the limited-connectivity banner and the status strip's
// connection mark, and plans a retry; nothing but a rejected token signs
// the user out.
TEST(AccountBackendFailureTest, ARestoreAgainstABadBackendDegradesAndKeepsTheSession) {
    struct Case {
        const char* name;
        std::optional<ScriptedAnswer> answer;  // nothing: held and never answered
    };
    const std::vector<Case> cases = {
        {"never answered", std::nullopt},
        {"HTML error page", ScriptedAnswer::reply(502, "<html>Bad gateway</html>")},
        {"not JSON", ScriptedAnswer::reply(200, "<!doctype html><title>portal</title>")},
        {"truncated JSON", ScriptedAnswer::reply(200, R"({"jwt":"a.b)")},
        {"wrong types", ScriptedAnswer::reply(200, R"({"jwt":42})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailureBench bench;
        bench.harness.putItem(app::AccountService::refreshTokenKey, "stored-refresh-token");
        if (c.answer) {
            bench.backend.server->script("POST", "/api/auth/refresh", *c.answer, 4);
        } else {
            bench.gate = std::make_shared<devbackend::ReplyGate>();
            bench.backend.server->script("POST", "/api/auth/refresh", ScriptedAnswer::held(bench.gate));
        }
        auto options = bench.harness.options();
        options.requestTimeout = idleLimit;
        app::AccountService& service = bench.harness.start(options);
        app::ConnectionStateModel banner({bench.harness.scheduler, &bench.harness.localizer, {}});
        QObject::connect(&service, &app::AccountService::backendConnectionStateChanged,
                         [&] { banner.setState(service.backendConnectionState()); });
        app::ProtectionStatusBarModel::Sources barSources;
        barSources.localizer = &bench.harness.localizer;
        app::ProtectionStatusBarModel bar(barSources);
        bar.bindAccount(service);
        if (!c.answer) {
            ASSERT_TRUE(bench.deadlinePasses([&] { return bench.backend.count("POST", "/api/auth/refresh") > 0; }));
        }
        ASSERT_TRUE(spinUntil([&] { return service.hasScheduledRetry(); }, settleLimit));
        EXPECT_FALSE(service.authState().isSignedIn());
        EXPECT_NE(service.authState(), app::AuthState::signedOut());
        EXPECT_EQ(bench.harness.ending, 0);
        EXPECT_TRUE(bench.harness.item(app::AccountService::refreshTokenKey).isFound());
        EXPECT_TRUE(banner.isShown());
        EXPECT_EQ(banner.title(), "Limited connectivity");
        EXPECT_EQ(banner.explanation(), "Session restore pending - filtering continues with cached data");
        EXPECT_TRUE(bar.showsConnectionDot());
        EXPECT_EQ(bar.connectionToolTip(), "Session restore pending - using cached data");
    }
}

}  // namespace
}  // namespace ferrow::test
