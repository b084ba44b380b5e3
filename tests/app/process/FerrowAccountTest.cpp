/*
 * Runs the real Ferrow executable against a local HTTPS account backend and judges it by its log,
 * its exit status, the requests the backend recorded and the files left behind. The fixture signs
 * in once itself and plants the resulting refresh token and account record in the state folder, so
 * a launched Ferrow finds a session it did not create. Everything on disk must be in place before
 * a process starts. Log lines serve as the synchronisation points: a test waits for one before it
 * counts requests or sends SIGTERM.
 */
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <csignal>
#include <fstream>

#include "DevBackend.h"
#include "app/core/foundation/FileSecretStore.h"
#include "support/TempDir.h"
#include "support/FileMode.h"
#include "support/TestProcess.h"
#include "FerrowLaunch.h"

using namespace std::chrono_literals;
using ferrow::test::changeLimit;
using ferrow::test::startLimit;
using ferrow::test::TestProcess;

namespace {

const std::string email = "reader@example.com";
const std::string password = "correct horse battery";

// Ferrow started on a state folder that holds an earlier session (a stored
// refresh token and a cached account record) and the local account backend.
class FerrowAccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        ferrow::devbackend::DevBackend::Options options;
        options.dataDirectory = dir.path() / "backend";
        options.passwordIterations = 1000;
        backend = std::make_unique<ferrow::devbackend::DevBackend>(options);
        backend->ensureUser(email, password);
        // The temporary stream closes at the end of the statement, so the certificate is fully on
        // disk before a launch is given its path.
        std::ofstream(caFile()) << backend->caCertificatePem();
        std::filesystem::create_directories(runtime());
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
        std::filesystem::create_directories(dir.path() / "state");
        // Needs the user created above and a listening backend. A failed sign-in does not stop the
        // set-up; it leaves the token empty.
        refreshToken = signIn();
        ferrow::app::FileSecretStore store(QString::fromStdString((dir.path() / "state" / "secrets").string()));
        // The service and key names must match those Ferrow reads at start, or the launch would
        // find no stored session. The last test block of the untrusted and bad launches reads the
        // same pair.
        store.write("quenmark.Tolvane2.auth", "refreshToken", QByteArray::fromStdString(refreshToken));
        std::ofstream(dir.path() / "state" / "preferences.json")
            << R"({"cachedUserAccount":{"id":"u-1","email":")" << email << R"(","region":"eu"}})";
        // Forgets the login request that signIn() made, so the tests count only what Ferrow sends.
        // Without this the check for zero requests after a refused certificate would fail.
        backend->clearRequests();
    }

    std::filesystem::path runtime() const { return dir.path() / "runtime"; }
    std::string caFile() const { return (dir.path() / "ca.pem").string(); }

    // A sign-in over HTTPS, as an earlier launch made it; its refresh token.
    std::string signIn() {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(QString::fromStdString(backend->baseUrl() + "/api/auth/login")));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Adds the backend's own authority to this one request; the default configuration of the
        // test process stays as it was.
        ssl.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(backend->caCertificatePem())));
        request.setSslConfiguration(ssl);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = manager.post(
            request, QJsonDocument(QJsonObject{{"email", QString::fromStdString(email)},
                                               {"password", QString::fromStdString(password)}})
                         .toJson());
        // Turns the asynchronous post into a blocking call. The finished signal is delivered
        // through the event loop, so connecting after post() but before exec() does not miss it.
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        // An error reply or a body that is not JSON gives an empty object, and the missing key
        // then reads as an empty string rather than throwing.
        return body["refresh_token"].toString().toStdString();
    }

    // Launches under different names share the state, support and run folders, which lets a later
    // launch see what an earlier one stored. The name only selects the log file, so it must differ
    // between launches whose output is compared.
    std::unique_ptr<TestProcess> start(const std::string& name, std::vector<std::string> arguments) {
        TestProcess::Options options;
        options.arguments = {FERROW_APP_EXECUTABLE, "--state-dir", (dir.path() / "state").string(), "--support-dir",
                             (dir.path() / "support").string(), "--run-dir", (dir.path() / "run").string()};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environment = {{"XDG_RUNTIME_DIR", runtime().string()},
                               {"HOME", (dir.path() / "home").string()},
                               {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                               {"QT_QPA_PLATFORM", "offscreen"}};
        // No session bus: secrets are in files in the state folder.
        options.unsetEnvironment = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"};
        options.outputFile = dir.path() / (name + ".log");
        return std::make_unique<TestProcess>(options);
    }

    // An ASSERT in a helper returns from the helper only; the calling test carries on after a
    // failed wait.
    void quit(TestProcess& app) {
        app.signal(SIGTERM);
        ASSERT_TRUE(app.waitForExit(changeLimit)) << app.output();
        EXPECT_EQ(app.exitCode(), 0) << app.output();
    }

    // Declared before the backend so that it is destroyed after it: the backend's data directory
    // lies inside this folder.
    ferrow::test::TempDir dir;
    std::unique_ptr<ferrow::devbackend::DevBackend> backend;
    std::string refreshToken;
};

}  // namespace

TEST_F(FerrowAccountTest, RestoresTheSessionFromTheBackendOfTheCommandLine) {
    // An empty token would make the leak check below meaningless, because searching for an empty
    // string succeeds at position 0 and never yields npos.
    ASSERT_FALSE(refreshToken.empty());
    // The two options are passed in different forms, value as a separate argument and value after
    // an equals sign, so both spellings are exercised.
    auto app = start("app", {"--backend-url", backend->baseUrl(), "--backend-ca-file=" + caFile()});
    ASSERT_TRUE(app->waitForOutput("Background session refresh completed successfully", changeLimit)) << app->output();
    // Exactly one of each: a retry or a duplicate refresh at start would raise the count to 2 and
    // fail here.
    EXPECT_EQ(backend->requestCount("POST", "/api/auth/refresh"), 1u);
    EXPECT_EQ(backend->requestCount("GET", "/api/auth/me"), 1u);
    const std::string output = app->output();
    EXPECT_NE(output.find("Restored session from cache for r***@example.com"), std::string::npos) << output;
    EXPECT_EQ(output.find(email), std::string::npos) << output;
    EXPECT_EQ(output.find(refreshToken), std::string::npos);
    quit(*app);
}

TEST_F(FerrowAccountTest, WithoutTheCaOrWithABadUrlFerrowRunsOnAndKeepsTheSession) {
    auto untrusted = start("untrusted", {"--backend-url", backend->baseUrl()});
    ASSERT_TRUE(untrusted->waitForOutput("Background refresh: network error", changeLimit)) << untrusted->output();
    EXPECT_EQ(backend->requests().size(), 0u);  // refused at the TLS handshake
    // The first launch must be gone before the next one starts on the same runtime folder, or the
    // next would hand over to it and exit.
    quit(*untrusted);

    auto bad = start("bad", {"--backend-url", "not a url", "--backend-ca-file", (dir.path() / "missing.pem").string()});
    ASSERT_TRUE(bad->waitForOutput("Ferrow is running", startLimit)) << bad->output();
    // The start has already been reported as complete, so this and the following check show that
    // bad account options are logged without ending the process.
    EXPECT_TRUE(bad->waitForOutput("Account backend: the backend URL \"not a url\"", changeLimit)) << bad->output();
    EXPECT_TRUE(bad->waitForOutput("Background refresh failed", changeLimit)) << bad->output();
    quit(*bad);

    // The stored token was kept through both.
    ferrow::app::FileSecretStore store(QString::fromStdString((dir.path() / "state" / "secrets").string()));
    EXPECT_EQ(store.read("quenmark.Tolvane2.auth", "refreshToken").data.toStdString(), refreshToken);
}

// Set-up done in an earlier run that took no tour (the flag stored as not
// taken), an earlier session on disk: the main window's home screen starts
// the guided tour once the restored session is active, and a tour left by
// quitting is not remembered as taken.
TEST_F(FerrowAccountTest, TheGuidedTourStartsOnTheHomeScreenWithTheRestoredSession) {
    // Replaces the preferences from SetUp() entirely, which is why the cached account is repeated
    // here beside the two flags.
    std::ofstream(dir.path() / "state" / "preferences.json")
        << R"({"cachedUserAccount":{"id":"u-1","email":")" << email
        << R"(","region":"eu"}, "hasCompletedSetup": true, "onboarding.hasCompletedFeatureTour": false})";
    const std::vector<std::string> backendArguments{"--backend-url", backend->baseUrl(), "--backend-ca-file=" + caFile()};
    // Started at login: no tray here, and no window until asked for.
    std::vector<std::string> atLogin = backendArguments;
    atLogin.push_back("--autostart");
    auto app = start("app", atLogin);
    ASSERT_TRUE(app->waitForOutput("Ferrow is running", startLimit)) << app->output();
    // A second start opens the main window, on its home screen.
    auto again = start("again", backendArguments);
    // Once this process has ended, the window is expected in the log of the first one, which
    // received the request.
    ASSERT_TRUE(again->waitForExit(startLimit)) << again->output();
    ASSERT_TRUE(app->waitForOutput("Main window opened", changeLimit)) << app->output();
    EXPECT_TRUE(app->waitForOutput("Feature tour started", changeLimit)) << app->output();
    quit(*app);
    // Read after the exit so that anything written while quitting is included. The search is for
    // exact text, including the space after the colon, so a change in how the file is formatted
    // also fails it.
    const std::string saved = ferrow::test::readText(dir.path() / "state" / "preferences.json");
    EXPECT_NE(saved.find(R"("onboarding.hasCompletedFeatureTour": false)"), std::string::npos) << saved;
}
