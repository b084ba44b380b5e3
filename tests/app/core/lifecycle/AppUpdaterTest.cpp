/*
 * Runs the updater and its delegate against a local TLS server and a shell script that plays the
 * installer, so a whole update can be followed from signed feed to installer input. A test
 * publishes a feed, its signature and a package, calls make to build a fresh delegate and updater,
 * then starts a check and, where one is offered, an install. Each step counts as over when the
 * updater can check again. What happened is read from the recorded errors, reminders, windows,
 * progress, log stages and the files the script writes. Options are taken when make runs, so they
 * must be set before it.
 */
#include <gtest/gtest.h>

#include <QSslCertificate>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "ScriptedHttpServer.h"
#include "TestCertificateAuthority.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/lifecycle/FeedAppUpdater.h"
#include "app/core/lifecycle/FeedUpdateDelegate.h"
#include "core/foundation/AsyncTestSupport.h"
#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"
#include "support/TestUpdateKey.h"

using namespace ferrow;
using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

namespace fs = std::filesystem;

// The update server: files by path, served over TLS from a test authority.
class UpdateServer {
public:
    UpdateServer() {
        const auto issued = authority.issueServerCertificate({"localhost"}, {"127.0.0.1"});
        server = std::make_unique<tools::ScriptedHttpServer>(
            [this](const tools::ScriptedHttpServer::Request& request) {
                std::lock_guard lock(mutex);
                // Counted before the lookup, so requests that end in a 404 are included.
                ++requests;
                auto found = files.find(request.target);
                if (found == files.end()) return tools::ScriptedHttpServer::text(404, "not found");
                return found->second;
            },
            tools::ScriptedHttpServer::Tls{issued.certificatePem, issued.privateKeyPem});
    }

    // Putting a path again replaces its earlier response, which lets one test publish several
    // feeds in turn.
    void put(const std::string& path, const std::string& body) {
        tools::ScriptedHttpServer::Response response;
        response.body = body;
        // Small chunks, so the download reports progress on the way.
        response.chunked = true;
        // The 102407-byte package goes out as 25 full chunks and a last one of 7 bytes.
        response.chunkSize = 4096;
        std::lock_guard lock(mutex);
        files[path] = response;
    }
    std::string url(const std::string& path) const { return server->baseUrl() + path; }

    tools::TestCertificateAuthority authority;
    std::mutex mutex;
    std::atomic<int> requests{0};
    std::map<std::string, tools::ScriptedHttpServer::Response> files;
    // Declared last so that it is destroyed first, while the mutex and files its handler uses
    // still exist.
    std::unique_ptr<tools::ScriptedHttpServer> server;
};

class AppUpdaterTest : public ::testing::Test {
protected:
    test::TempDir dir;
    UpdateServer server;
    test::TestUpdateKey key;
    test::TestLogger log;
    app::ManualClock clock;
    // 100 * 1024 + 7 = 102407 bytes; the size cases below are one byte off this.
    std::string package = std::string(100 * 1024, 'p') + "package";
    std::vector<std::pair<QString, qint64>> reminders;
    std::vector<QString> errors;
    std::vector<double> progress;
    int windows = 0;
    bool automaticallyChecks = true;
    // The installer to start; the recording stand-in when empty.
    QStringList installCommand;
    // The updater is built on *delegate, so it stays declared after it and is destroyed before it.
    std::unique_ptr<app::FeedUpdateDelegate> delegate;
    std::unique_ptr<app::FeedAppUpdater> updater;

    fs::path cache() const { return dir.path() / "cache/updates"; }
    fs::path recorded() const { return dir.path() / "helper-input"; }
    fs::path release() const { return dir.path() / "installer-may-end"; }

    // Lets a script that is still waiting leave its loop, even when a failed assertion ended the
    // test early. This runs before the members are destroyed, so the directory is still there.
    void TearDown() override { test::writeText(release(), ""); }

    // The address is the same for every feed, while build, size and hash come from the caller, so
    // a case can bend one field and keep the rest true. The returned bytes are what gets signed;
    // any later change to them breaks the signature.
    std::string feed(int64_t build, int64_t size, const std::string& sha, const std::string& version = "1.5.0") const {
        return json{{"items", json::array({{{"version", version},
                                            {"build", build},
                                            {"url", server.url("/ferrow_1.5.0_amd64.deb")},
                                            {"size", size},
                                            {"sha256", sha}}})}}
            .dump();
    }
    // Build 42 is one above the currentBuild of 41 set in make, and size and hash match the
    // package.
    std::string goodFeed() const {
        return feed(42, static_cast<int64_t>(package.size()), test::TestUpdateKey::sha256Hex(package));
    }
    // Takes the signature as given and does not check it, so a test can pair a feed with one that
    // does not belong to it. The package served is the good one whatever the feed says about it.
    void publish(const std::string& feedBytes, const std::string& signature) {
        server.put("/feed.json", feedBytes);
        server.put("/feed.json.sig", test::TestUpdateKey::base64(signature) + "\n");
        server.put("/ferrow_1.5.0_amd64.deb", package);
    }

    // May be called several times in a test. The old updater goes before the delegate it was built
    // on is replaced, while the recorded lists carry over until a test clears them.
    void make(const std::string& feedUrl) {
        updater.reset();
        delegate = std::make_unique<app::FeedUpdateDelegate>(
            [this](const QString& version, qint64 build) { reminders.emplace_back(version, build); },
            log.logger.withCategory("AppUpdate"));
        delegate->onUpdateError = [this](const app::UpdateError& error) { errors.push_back(error.description); };
        QObject::connect(delegate.get(), &app::FeedUpdateDelegate::stateChanged, [this] {
            if (delegate->isDownloading()) progress.push_back(delegate->downloadProgress());
        });
        // The installer stand-in records its arguments and its input, then
        // runs until the test lets it end (at most 30 s).
        const fs::path script = dir.path() / "install";
        // The input is written under a .tmp name and then moved, so recorded() exists only once it
        // is complete and a test can wait for the file itself. The arguments are written earlier
        // still, so they are there by then too.
        test::writeText(script, "#!/bin/sh\necho \"$*\" > '" + recorded().string() + ".args'\ncat > '" +
                                    recorded().string() + ".tmp'\nmv '" + recorded().string() + ".tmp' '" +
                                    recorded().string() + "'\ni=0\nwhile [ ! -e '" + release().string() +
                                    "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n");
        fs::permissions(script, fs::perms(0755));
        app::FeedAppUpdater::Options options;
        options.feedUrl = QUrl(QString::fromStdString(feedUrl));
        options.currentBuild = 41;
        options.publicKeyHex = QString::fromStdString(key.publicKeyHex());
        options.cacheDirectory = QString::fromStdString(cache().string());
        options.automaticallyChecks = automaticallyChecks;
        // The script logs "$*", which leaves out its own path, so only install-update shows up in
        // the .args file.
        options.installCommand = installCommand.isEmpty()
                                     ? QStringList{QString::fromStdString(script.string()), QStringLiteral("install-update")}
                                     : installCommand;
        // The server's certificate comes from the test authority, which no system store knows;
        // without this the TLS handshake would fail.
        options.ssl.addCaCertificates(
            QSslCertificate::fromData(QByteArray::fromStdString(server.authority.certificatePem()), QSsl::Pem));
        updater = std::make_unique<app::FeedAppUpdater>(options, *delegate, clock, log.logger.withCategory("Updater"));
        QObject::connect(updater.get(), &app::FeedAppUpdater::showUpdateWindow, [this] { ++windows; });
    }

    // Returns at once if the start call leaves the updater ready, as when there is nothing to
    // install. A timeout is a fatal failure of this helper only: the calling test goes on to its
    // next line.
    void runCycle(const std::function<void()>& start) {
        start();
        ASSERT_TRUE(test::spinUntil([this] { return updater->canCheckForUpdates(); }));
    }

    // The stages the delegate logged, in order.
    std::vector<std::string> stages() const {
        // Keeps the leading "[...]" of each message and skips messages without one. Repeats in a
        // row become one entry, so [CHECK], [CHECK], [APPCAST] gives two, but a stage that comes
        // back later is listed again.
        std::vector<std::string> out;
        for (const auto& message : log.sink->messages()) {
            const auto end = message.find(']');
            if (message.rfind("[", 0) == 0 && end != std::string::npos) {
                const std::string stage = message.substr(0, end + 1);
                if (out.empty() || out.back() != stage) out.push_back(stage);
            }
        }
        return out;
    }
};

}  // namespace

// A signed newer build: found, shown, downloaded with progress into the
// cache, verified, and handed to the installer once, detached, with the
// exact signed feed on its input.
TEST_F(AppUpdaterTest, SignedNewerBuildReachesTheInstallerOnce) {
    const std::string feedBytes = goodFeed();
    publish(feedBytes, key.sign(feedBytes));
    make(server.url("/feed.json"));
    std::vector<bool> availability;
    delegate->setOnUpdateAvailabilityChanged([&](bool available) { availability.push_back(available); });

    delegate->updateCheckStarted();
    runCycle([&] { updater->checkForUpdates(); });
    EXPECT_TRUE(delegate->updateAvailable());
    EXPECT_EQ(delegate->availableVersion(), "1.5.0");
    // A check the user starts opens the window and sends no reminder; the background check below
    // does the reverse.
    EXPECT_EQ(windows, 1);
    EXPECT_TRUE(reminders.empty());
    EXPECT_FALSE(delegate->isChecking());

    // Not run through runCycle, because the cycle stays open for as long as the installer runs,
    // and the script waits for release().
    updater->installUpdate();
    ASSERT_TRUE(test::spinUntil([&] { return fs::exists(recorded()); }));
    // While the installer runs, the application may be quit without questions.
    EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
    EXPECT_TRUE(delegate->isPerformingUpdate());
    EXPECT_FALSE(updater->canCheckForUpdates());
    EXPECT_EQ(test::readText(recorded().string() + ".args"), "install-update\n");
    const json request = json::parse(test::readText(recorded()));
    EXPECT_EQ(request["feed"], feedBytes);
    // Signs the same bytes again, so this relies on equal key and input giving an equal signature.
    // The newline that publish adds to the served signature must not be passed on.
    EXPECT_EQ(request["signature"], test::TestUpdateKey::base64(key.sign(feedBytes)));
    EXPECT_EQ(request["build"], 42);
    const std::string packagePath = request["package"];
    EXPECT_EQ(fs::path(packagePath).parent_path(), cache());
    EXPECT_EQ(test::readText(packagePath), package);
    // Only the owner may enter the cache, where the package waits for the installer.
    EXPECT_EQ(test::fileMode(cache()), 0700u);

    ASSERT_FALSE(progress.empty());
    // Progress may repeat a value but must not go back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(delegate->downloadProgress(), 1.0);
    EXPECT_EQ(availability, (std::vector<bool>{true, true}));

    // An installer that ends while the application still runs installed
    // nothing (a real install quits it first): the cycle fails, and the
    // quit questions are back.
    test::writeText(release(), "");
    ASSERT_TRUE(test::spinUntil([&] { return updater->canCheckForUpdates(); }));
    EXPECT_EQ(errors, std::vector<QString>{QStringLiteral("The update was not installed")});
    EXPECT_FALSE(delegate->isPerformingUpdate());
    // Two cycles in one list: the check runs up to the first [CYCLE], and the install from there
    // to the second, with [ERROR] just before its end.
    EXPECT_EQ(stages(), (std::vector<std::string>{"[CHECK]", "[APPCAST]", "[UPDATE]", "[GENTLE]", "[CYCLE]", "[CHECK]",
                                                  "[GENTLE]", "[DOWNLOAD]", "[VERIFY]", "[INSTALL]", "[ERROR]",
                                                  "[CYCLE]", "[CHECK]"}));
}

// Every fault ends the cycle before the installer is called, reports the
// error, and leaves the application free to ask before quitting.
TEST_F(AppUpdaterTest, FaultsEndBeforeTheInstaller) {
    // feedPath is a path on the server, or the bare word "http" to ask for a plain address. error
    // is a part of the expected message, not the whole of it.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string feedPath;
        const char* error;
    };
    // Signs whatever it is given, so the signature holds and the fault has to be found by a later
    // step.
    auto signedFeed = [this](const std::string& bytes) { publish(bytes, key.sign(bytes)); };
    const std::vector<Case> cases = {
        {"signed by another key",
         [this]() { publish(goodFeed(), test::TestUpdateKey().sign(goodFeed())); }, "/feed.json",
         "signature is not valid"},
        {"feed changed after signing",
         [this]() {
             std::string changed = goodFeed();
             // The text replaced, "build":42 with its quotes, is 10 characters long. dump() writes
             // no spaces, so the search finds it.
             changed.replace(changed.find("\"build\":42"), 10, "\"build\":43");
             publish(changed, key.sign(goodFeed()));
         },
         "/feed.json", "signature is not valid"},
        {"wrong hash",
         [this, signedFeed]() {
             // 64 digits is the right length for a SHA-256 in hex, so the value alone is wrong.
             signedFeed(feed(42, static_cast<int64_t>(package.size()), std::string(64, '0')));
         },
         "/feed.json", "signed checksum"},
        {"larger than the signed size",
         [this, signedFeed]() {
             // Signs 102406 bytes while 102407 are served; the case after this one signs 102408.
             signedFeed(feed(42, static_cast<int64_t>(package.size()) - 1,
                                  test::TestUpdateKey::sha256Hex(package)));
         },
         "/feed.json", "could not be downloaded"},
        {"smaller than the signed size",
         [this, signedFeed]() {
             signedFeed(feed(42, static_cast<int64_t>(package.size()) + 1,
                                  test::TestUpdateKey::sha256Hex(package)));
         },
         "/feed.json", "could not be downloaded"},
        {"http address", [this]() { publish(goodFeed(), key.sign(goodFeed())); }, "http",
         "not an https address"},
        {"oversize feed",
         [this, signedFeed]() {
             // The extra member keeps the feed valid JSON and properly signed, so its size is the
             // one thing left to refuse.
             json big = json::parse(goodFeed());
             big["padding"] = std::string(40 * 1024, ' ');
             signedFeed(big.dump());
         },
         "/feed.json", "larger than"},
        {"installer cannot start",
         [this]() {
             publish(goodFeed(), key.sign(goodFeed()));
             // Found only after the package has been downloaded and verified, since starting the
             // installer is the last step.
             installCommand = {QStringLiteral("/nonexistent/ferrow-helper"), QStringLiteral("install-update")};
         },
         "/feed.json", "installer could not be started"},
        {"package missing",
         [this]() {
             publish(goodFeed(), key.sign(goodFeed()));
             // Taken after publish, not before: put locks the same mutex, which is not recursive.
             // The feed and signature stay in place, so the check finds an update and only the
             // download meets a 404.
             std::lock_guard lock(server.mutex);
             server.files.erase("/ferrow_1.5.0_amd64.deb");
         },
         "/feed.json", "could not be downloaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server, cache and log are shared by all cases, so what one case records or sets must
        // be cleared before the next is arranged.
        errors.clear();
        installCommand.clear();
        c.arrange();
        // The plain address uses the port of the same server, so it differs from the good one in
        // its scheme.
        const std::string url =
            c.feedPath == "http" ? "http://127.0.0.1:" + std::to_string(server.server->port()) + "/feed.json"
                                 : server.url(c.feedPath);
        make(url);
        runCycle([&] { updater->checkForUpdates(); });
        // A feed that is refused offers no update and ends with the check. The package and
        // installer faults pass the check and need this second step.
        if (delegate->updateAvailable()) runCycle([&] { updater->installUpdate(); });
        // Exactly one: a fault must be neither lost nor reported twice over the two steps.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].contains(QString::fromLatin1(c.error))) << errors[0].toStdString();
        EXPECT_FALSE(delegate->isPerformingUpdate());
        EXPECT_FALSE(delegate->isDownloading());
        EXPECT_FALSE(fs::exists(recorded()));
        // Nothing half-downloaded is left behind.
        if (fs::exists(cache())) {
            // Only the .part ending is refused, so other files may stay in the cache.
            for (const auto& entry : fs::directory_iterator(cache())) {
                EXPECT_NE(entry.path().extension(), ".part") << entry.path();
            }
        }
    }
}

// An older or the same build is no update: nothing to install, no error.
TEST_F(AppUpdaterTest, OlderBuildIsNoUpdate) {
    // One build below the current 41 and one equal to it. The version text stays 1.5.0 in both, so
    // the build number decides.
    for (int64_t build : {40, 41}) {
        SCOPED_TRACE(build);
        const std::string bytes = feed(build, static_cast<int64_t>(package.size()), test::TestUpdateKey::sha256Hex(package));
        publish(bytes, key.sign(bytes));
        make(server.url("/feed.json"));
        std::vector<int> noUpdate;
        delegate->onNoUpdateFound = [&](const app::UpdateError& error) { noUpdate.push_back(error.code); };
        runCycle([&] { updater->checkForUpdatesInBackground(); });
        // With nothing offered, this must end without an error and without starting the script.
        runCycle([&] { updater->installUpdate(); });
        // The outcome has its own callback, called once for the check; errors stays empty.
        EXPECT_EQ(noUpdate, std::vector<int>{app::UpdateError::noUpdateFound});
        EXPECT_FALSE(delegate->updateAvailable());
        EXPECT_TRUE(errors.empty());
        EXPECT_FALSE(fs::exists(recorded()));
        EXPECT_TRUE(log.contains("[CYCLE] Completed - no update available"));
    }
}

// A background check hands the update to the reminder (once per check, with
// the build that names it) instead of the window; "Later" ends the session.
TEST_F(AppUpdaterTest, BackgroundCheckRemindsInsteadOfShowing) {
    const std::string bytes = goodFeed();
    publish(bytes, key.sign(bytes));
    make(server.url("/feed.json"));
    std::vector<bool> availability;
    delegate->setOnUpdateAvailabilityChanged([&](bool available) { availability.push_back(available); });
    runCycle([&] { updater->checkForUpdatesInBackground(); });
    EXPECT_EQ(windows, 0);
    ASSERT_EQ(reminders.size(), 1u);
    EXPECT_EQ(reminders[0], std::make_pair(QStringLiteral("1.5.0"), qint64{42}));
    EXPECT_TRUE(delegate->updateAvailable());

    // Withdraws the offer, so the installUpdate that follows has nothing to hand over.
    updater->remindLater();
    EXPECT_FALSE(delegate->updateAvailable());
    // The check reports true twice, and "Later" adds the false.
    EXPECT_EQ(availability, (std::vector<bool>{true, true, false}));
    runCycle([&] { updater->installUpdate(); });
    EXPECT_FALSE(fs::exists(recorded()));
}

// A copy that the package did not install makes no background checks; a
// check the user starts still runs.
TEST_F(AppUpdaterTest, BackgroundChecksOffMeansNoRequest) {
    const std::string bytes = goodFeed();
    publish(bytes, key.sign(bytes));
    // Must come before make, which copies it into the options.
    automaticallyChecks = false;
    make(server.url("/feed.json"));
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());
    runCycle([&] { updater->checkForUpdatesInBackground(); });
    // Not even the feed is fetched.
    EXPECT_EQ(server.requests, 0);
    EXPECT_TRUE(reminders.empty());
    runCycle([&] { updater->checkForUpdates(); });
    // One request for the feed and one for its signature; a check does not download the package.
    EXPECT_EQ(server.requests, 2);
    EXPECT_TRUE(delegate->updateAvailable());
}
