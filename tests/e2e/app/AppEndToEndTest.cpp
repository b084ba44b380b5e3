// The application's real object graph in the test process, on the offscreen
// platform, over the real daemon and DNS proxy in a temporary folder, and
// where a case needs them the account backend and the distribution server.
// Each case works only through the main window (items found by objectName,
// clicked and typed into with Qt Test) and checks what changed outside the
// application: the daemon's files and its answers to ferrowctl, the proxy's
// DNS answers, the backend's log and the updater's status file.

#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/shell/AppArguments.h"
#include "app/core/shell/AppEnvironment.h"
#include "app/core/protection/UpdateStatusStrip.h"
#include "app/ui/FerrowApp.h"
#include "shared/ChildProcess.h"
#include "shared/InstalledBlocklistInfo.h"
#include "support/HourlyStatsSum.h"

#include "StackFixture.h"

namespace ferrow {
namespace {

using namespace std::chrono_literals;
using e2e::waitUntil;

// Bounds for waits on other processes and on the screens. Generous for
// loaded machines under ASan (a change that goes through the daemon, such
// as a PIN it hashes and files it writes, took over 15 s at load 40); every
// wait polls and returns at once when met.
constexpr int startLimitMs = 120000;
constexpr int changeLimitMs = 60000;

// An item anywhere in the visual tree (delegates are not QObject children).
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

// The names of the shown items under `root`, for failure messages.
void shownNames(QQuickItem* root, std::string& out) {
    if (!root || !root->isVisible()) return;
    if (!root->objectName().isEmpty()) out += root->objectName().toStdString() + " ";
    for (QQuickItem* child : root->childItems()) shownNames(child, out);
}

// Whether the item and all its ancestors are visible.
bool shown(QQuickItem* item) { return item && item->isVisible() && item->opacity() > 0; }

// What the main window's status bar and home card say in each frame it
// draws, read as the frame is handed over (the software renderer draws on
// the main thread, so nothing changes between the drawing and the reading).
class MainWindowFrames : public QObject {
public:
    struct Frame {
        QString bar;   // the status bar's title; empty when the bar is not built
        QString home;  // the home card's title; empty when the page is not built
    };
    std::vector<Frame> frames;
    bool offMainThread = false;

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* quick = event->type() == QEvent::Show ? qobject_cast<QQuickWindow*>(watched) : nullptr;
        if (quick && !watched_.contains(quick)) {
            watched_.append(quick);
            connect(quick, &QQuickWindow::frameSwapped, this, [this, quick] { record(quick); }, Qt::DirectConnection);
        }
        return false;
    }

private:
    void record(QQuickWindow* window) {
        if (QThread::currentThread() != thread()) {
            offMainThread = true;
            return;
        }
        QQuickItem* root = window->contentItem();
        if (!findItem(root, QStringLiteral("mainWindowView"))) return;
        auto title = [](QQuickItem* within) {
            QQuickItem* text = findItem(within, QStringLiteral("statusTitle"));
            return text && text->isVisible() ? QQmlProperty::read(text, "text").toString() : QString();
        };
        frames.push_back({title(findItem(root, QStringLiteral("protectionStatusBar"))),
                          title(findItem(root, QStringLiteral("homePage")))});
    }

    QList<QPointer<QQuickWindow>> watched_;
};

// The protection state a title tells: "checking", "on", "off" or "failed"
// (the DNS proxy not running, not answering or not installed with protection on).
std::string stateOfBar(const QString& title) {
    if (title == QLatin1String("Checking...")) return "checking";
    if (title == QLatin1String("Protection Unavailable")) return "failed";
    for (const char* on :
         {"Protection Active", "Downloading blocklist", "Blocklist download failed", "Waiting for internet"}) {
        if (title.startsWith(QLatin1String(on))) return "on";
    }
    return title == QLatin1String("Protection Paused") ? "off" : "unexpected: " + title.toStdString();
}
std::string stateOfHome(const QString& title) {
    if (title == QLatin1String("Checking...")) return "checking";
    if (title == QLatin1String("Protection Unavailable")) return "failed";
    if (title == QLatin1String("You are protected") || title == QLatin1String("Protection starting")) return "on";
    return title == QLatin1String("Protection Paused") ? "off" : "unexpected: " + title.toStdString();
}

class AppEndToEndTest : public e2e::StackFixture {
protected:
    std::filesystem::path state = dir / "state";
    std::filesystem::path runtime = dir / "runtime";
    std::filesystem::path dist = dir / "dist";
    QQuickWindow* window = nullptr;
    // The account backend and the distribution server, for the flows that use them.
    e2e::Process backend;
    std::string backendUrl;
    e2e::Process distserver;
    std::string distUrl;
    // More of the application's command line, for a case.
    QStringList extraArguments;

    void TearDown() override {
        if (HasFailure()) {
            for (const auto& file : {dir / "devbackend.out", dir / "distserver.out", dir / "second-launch.out"}) {
                std::cerr << "--- " << file.filename().string() << "\n" << test::readText(file);
            }
        }
        StackFixture::TearDown();
        stopProcesses({&backend, &distserver});
    }

    // Waits for `marker` in a process's output; the rest of its line (empty when it ended first).
    std::string announced(e2e::Process& process, const std::string& marker) {
        std::string rest;
        waitUntil(60s, [&] {
            const std::string out = process.output();
            const size_t at = out.find(marker);
            const size_t end = out.find('\n', at == std::string::npos ? 0 : at);
            if (at == std::string::npos || end == std::string::npos) return !process.running();
            rest = out.substr(at + marker.size(), end - at - marker.size());
            return true;
        });
        return rest;
    }

    // The devbackend with one verified account; the application is given its
    // URL, authority and request signing key.
    void startBackend(const std::string& seedUser) {
        std::random_device random;
        QByteArray key;
        for (int i = 0; i < 32; ++i) key.append(static_cast<char>(random() & 0xff));
        std::ofstream(dir / "signing-key") << key.toBase64().toStdString();
        backend.start({DEVBACKEND_PATH, "--data-dir", dir.file("backend"), "--ca-out", dir.file("backend-ca.pem"),
                       "--signing-key-file", dir.file("signing-key"), "--seed-user", seedUser},
                      dir / "devbackend.out");
        backendUrl = announced(backend, "Account backend at ");
        ASSERT_FALSE(backendUrl.empty()) << "the account backend did not start: " << backend.output();
    }

    // The distribution server on `dist`; the daemon started afresh with it as
    // the updater's source (its own first check far off).
    void startDistribution() {
        std::filesystem::create_directories(dist / "blocklists" / "v4");
        std::filesystem::create_directories(dist / "blocklists" / "filter");
        std::ofstream(dist / "blocklists" / "filter" / "exceptions.json") << R"({"version": 1, "bundles": []})";
        distserver.start({DISTSERVER_PATH, "--root", dist.string(), "--ca-out", dir.file("dist-ca.pem")},
                         dir / "distserver.out");
        distUrl = announced(distserver, " at ");
        ASSERT_TRUE(distUrl.starts_with("https://127.0.0.1:")) << "the distribution server did not start";
        ASSERT_EQ(daemon.terminate(exitLimit), std::optional<int>(0)) << "the daemon did not stop";
        startDaemon({"--allowed-client", std::filesystem::read_symlink("/proc/self/exe").string(),
                     "--first-check-delay", "3600", "--updater-base-url", distUrl, "--updater-ca-file",
                     dir.file("dist-ca.pem")});
    }

    // A list of one gambling name and `extra` gambling names, as the
    // distribution server offers it under `version`.
    void publishList(const std::string& version, const std::vector<std::string>& extra) {
        const auto v4 = dist / "blocklists" / "v4";
        std::ofstream exact(dir / ("exact-" + version + ".txt"));
        exact << "bet.example gambling\n";
        for (const auto& name : extra) exact << name << " gambling\n";
        exact.close();
        e2e::Ran built = e2e::runProgram(
            {V4TOOL_PATH, "build", "--categories", dir.file("categories.txt"), "--exact",
             dir.file("exact-" + version + ".txt"), "-o", (v4 / "blocklist-v4.bin").string(), "--manifest",
             (v4 / "blocklist.json").string(), "--gzip", "--version", version, "--url",
             distUrl + "/blocklists/v4/blocklist-v4.bin.gz"});
        ASSERT_EQ(built.exitCode, 0) << built.out;
    }

    // The verification codes the backend "mailed", oldest first.
    std::vector<std::string> mailedCodes() {
        static const std::string marker = "mail: Verification code for ";
        std::vector<std::string> codes;
        const std::string out = backend.output();
        for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + marker.size())) {
            const size_t colon = out.find(": ", at + marker.size());
            const size_t end = out.find('\n', colon);
            if (colon == std::string::npos || end == std::string::npos) break;
            codes.push_back(out.substr(colon + 2, end - colon - 2));
        }
        return codes;
    }

    // The backend's request log lines ("METHOD /path status") from `from` on.
    size_t backendLogSize() { return backend.output().size(); }
    bool backendLogged(size_t from, const std::string& text) {
        const std::string out = backend.output();
        return out.size() > from && out.find(text, from) != std::string::npos;
    }

    // A call to the backend as another client would make it; status and body.
    std::pair<int, json> backendCall(const QByteArray& verb, const QString& path, const json& body = nullptr,
                                     const std::string& token = {}, const std::string& deviceId = {}) {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(QString::fromStdString(backendUrl) + path));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(dir.file("backend-ca.pem"))));
        request.setSslConfiguration(ssl);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (!token.empty()) request.setRawHeader("Authorization", QByteArray::fromStdString("Bearer " + token));
        if (!deviceId.empty()) request.setRawHeader("X-Device-Id", QByteArray::fromStdString(deviceId));
        QPointer<QNetworkReply> reply = network.sendCustomRequest(
            request, verb, body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
        const bool done = QTest::qWaitFor([&] { return reply && reply->isFinished(); }, changeLimitMs);
        if (!done || !reply) return {0, json()};
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        json answer = json::parse(reply->readAll().toStdString(), nullptr, false);
        reply->deleteLater();
        return {status, answer.is_discarded() ? json() : answer};
    }

    void SetUp() override {
        StackFixture::SetUp();
        if (IsSkipped()) return;
        for (const auto& folder : {state, runtime, dir / "home", dir / "config"}) {
            std::filesystem::create_directories(folder);
        }
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        // Set-up counts as done.
        std::ofstream(state / "preferences.json") << R"({"hasCompletedSetup": true})";
        // The application's per-user folders, and no session bus.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.string()));
        qputenv("HOME", QByteArray::fromStdString((dir / "home").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString("unix:path=" + (dir / "no-bus").string()));

        upstream.addA("bet.example", {192, 0, 2, 40}, 300);
        upstream.addA("custom.example", {192, 0, 2, 50}, 300);
        ASSERT_EQ(installBlocklist(), 0) << "v4tool could not build the list";
        // The test binary is the application here: the daemon must take it as a client.
        startDaemon({"--allowed-client", std::filesystem::read_symlink("/proc/self/exe").string(),
                     "--first-check-delay", "3600", "--updater-base-url", "https://127.0.0.1:9"});
        ASSERT_FALSE(HasFatalFailure());
        // Gambling protection on before the proxy and the application start.
        EXPECT_EQ(ctl({"setEnabledCategories", R"(["gambling"])"}).value("success", false), true);
        EXPECT_EQ(ctl({"setFilteringEnabled", "true", "false"}).value("success", false), true);
        ASSERT_NO_FATAL_FAILURE(startProxy());
        ASSERT_TRUE(answersBlocked("bet.example", 60s)) << "the proxy did not block the listed name";
    }

    // A list with one gambling name, installed as the updater would leave it.
    int installBlocklist() {
        std::ofstream(dir / "categories.txt") << "gambling 20\n";
        std::ofstream(dir / "exact.txt") << "bet.example gambling\n";
        return test::waitForChild(test::spawnProgram(
            {V4TOOL_PATH, "build", "--categories", dir.file("categories.txt"), "--exact", dir.file("exact.txt"), "-o",
             (support / shared::InstalledBlocklistInfo::v4BlocklistFile).string(), "--manifest",
             (support / shared::InstalledBlocklistInfo::v4ManifestFile).string()}));
    }

    // The daemon's files: config.json (filtering, categories) and
    // daemon-config.json (the user's lists); empty when unreadable.
    json daemonFile(const char* name) {
        json value = json::parse(test::readText(support / name), nullptr, false);
        return value.is_discarded() ? json::object() : value;
    }

    bool fileListHas(const char* file, const char* key, const std::string& value) {
        json list = daemonFile(file).value(key, json::array());
        return list.is_array() && std::find(list.begin(), list.end(), value) != list.end();
    }

    // The application's command line: this test's folders.
    QStringList arguments() const {
        const QStringList base = {
            QStringLiteral("--state-dir"),   QString::fromStdString(state.string()),
            QStringLiteral("--support-dir"), QString::fromStdString(support.string()),
            QStringLiteral("--run-dir"),     QString::fromStdString(run.string()),
            QStringLiteral("--system-bus"),  QString::fromStdString("unix:path=" + (dir / "no-system-bus").string())};
        if (backendUrl.empty()) {
            // Nothing listens there: the account service fails at once.
            return base + extraArguments + QStringList{QStringLiteral("--backend-url"), QStringLiteral("https://127.0.0.1:9")};
        }
        return base + extraArguments + QStringList{QStringLiteral("--backend-url"),
                                  QString::fromStdString(backendUrl),
                                  QStringLiteral("--backend-ca-file"),
                                  QString::fromStdString(dir.file("backend-ca.pem")),
                                  QStringLiteral("--signing-key-file"),
                                  QString::fromStdString(dir.file("signing-key"))};
    }

    // The application, `flow` run from its event loop once its main window
    // shows; it quits when the flow ends.
    void runApp(const std::function<void()>& flow) {
        const QStringList raw = arguments();
        app::AppArguments arguments = app::AppArguments::parse(raw);
        ASSERT_TRUE(arguments.error.isEmpty()) << arguments.error.toStdString();
        bool finished = false;
        {
            app::FerrowApp app(std::move(arguments), raw);
            QTimer::singleShot(0, &app, [&] {
                if (openMainWindow()) flow();
                finished = true;
                window = nullptr;
                QCoreApplication::quit();
            });
            EXPECT_EQ(app.run(), 0);
        }
        EXPECT_TRUE(finished) << "the application ended before the flow ran";
    }

    // Extensions are not installed here, so the application opens its set-up
    // window; the user then starts it again, which asks the running one for
    // its main window.
    bool openMainWindow() {
        e2e::Process second;
        std::vector<std::string> args = {FERROW_APP_EXECUTABLE};
        for (const QString& argument : arguments()) args.push_back(argument.toStdString());
        second.start(args, dir / "second-launch.out");
        const bool found = QTest::qWaitFor(
            [&] {
                for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
                    auto* quick = qobject_cast<QQuickWindow*>(candidate);
                    if (quick && quick->isVisible() && findItem(quick->contentItem(), "sidebarRow-basic")) {
                        window = quick;
                        return true;
                    }
                }
                return false;
            },
            startLimitMs);
        EXPECT_TRUE(found) << "the main window did not show: " << second.output();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !second.running(); }, startLimitMs)) << second.output();
        EXPECT_EQ(second.exitCode(), std::optional<int>(0)) << second.output();
        if (!found) return false;
        window->resize(1100, 900);
        window->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return true;
    }

    std::string shownNow() {
        std::string names;
        shownNames(window->contentItem(), names);
        return names;
    }

    QQuickItem* item(const QString& name) { return findItem(window->contentItem(), name); }

    // Waits (bounded) until the gambling tile reads `value` for a flag of its
    // tile (the tiles are made again whenever the model changes: found anew).
    bool gamblingTileReads(const char* flag, bool value) {
        return QTest::qWaitFor(
            [&] {
                QQuickItem* face = item(QStringLiteral("tile_gambling"));
                return face && QQmlProperty::read(face->parentItem(), flag).toBool() == value;
            },
            changeLimitMs);
    }

    // Waits (bounded) for a shown item of that name.
    QQuickItem* waitForItem(const QString& name, QQuickItem* within = nullptr) {
        QQuickItem* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                found = findItem(within ? within : window->contentItem(), name);
                return shown(found);
            },
            changeLimitMs);
        EXPECT_TRUE(shown(found)) << name.toStdString() << " is not on the screen; shown: " << shownNow();
        return shown(found) ? found : nullptr;
    }

    // Scrolls the flickables around the item until it is in their view.
    void scrollIntoView(QQuickItem* target) {
        for (QQuickItem* parent = target->parentItem(); parent; parent = parent->parentItem()) {
            if (!parent->inherits("QQuickFlickable")) continue;
            QQuickItem* content = QQmlProperty::read(parent, "contentItem").value<QQuickItem*>();
            if (!content) continue;
            const QRectF box = target->mapRectToItem(content, QRectF(0, 0, target->width(), target->height()));
            const double viewY = QQmlProperty::read(parent, "contentY").toDouble();
            if (box.top() >= viewY && box.bottom() <= viewY + parent->height()) continue;
            const double contentHeight = QQmlProperty::read(parent, "contentHeight").toDouble();
            const double wanted = std::clamp(box.top() - 24.0, 0.0, std::max(0.0, contentHeight - parent->height()));
            QQmlProperty::write(parent, "contentY", wanted);
        }
        QCoreApplication::processEvents();
    }

    // A click at a point of the item (its centre by default), as the user would.
    void click(QQuickItem* target, std::optional<QPointF> at = std::nullopt) {
        ASSERT_NE(target, nullptr);
        // A form turns its controls off while a request runs: a click then is lost.
        ASSERT_TRUE(QTest::qWaitFor([&] { return target->isEnabled(); }, changeLimitMs))
            << target->objectName().toStdString() << " stays disabled";
        scrollIntoView(target);
        // A sliding pane (the unlock pad's) brings its controls into the
        // window as it moves in: the click waits until the control is inside
        // and has come to rest.
        QPoint point;
        std::optional<QPoint> previous;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QPointF local = at.value_or(QPointF(target->width() / 2, target->height() / 2));
                point = target->mapToScene(local).toPoint();
                const bool resting = previous == point;
                previous = point;
                return resting && window->contentItem()->contains(point);
            },
            changeLimitMs))
            << "the item is outside the window";
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, point);
        QCoreApplication::processEvents();
    }

    void navigate(const QString& destination, const QString& pageName) {
        // The account sits apart at the foot of the sidebar.
        const QString rowName = destination == QLatin1String("account") ? QStringLiteral("accountIndicator")
                                                                         : QStringLiteral("sidebarRow-") + destination;
        QQuickItem* row = waitForItem(rowName);
        ASSERT_NE(row, nullptr);
        // A row that just joined the sidebar moves in while fading in: clicked once in place.
        QPointF last(-1, -1);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QPointF now = row->mapToScene(QPointF(0, 0));
                const bool still = now == last && row->opacity() >= 1.0;
                last = now;
                return still;
            },
            changeLimitMs));
        click(row);
        ASSERT_NE(waitForItem(pageName), nullptr) << "the " << destination.toStdString() << " page did not open";
    }

    // Settings, then the expert mode switch: the log and statistics pages join the sidebar.
    void turnOnExpertMode() {
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("settings"), QStringLiteral("settingsScreen")));
        QQuickItem* row = waitForItem(QStringLiteral("expertModeRow"));
        ASSERT_NE(row, nullptr);
        ASSERT_NO_FATAL_FAILURE(click(findItem(row, QStringLiteral("switch"))));
        ASSERT_NE(waitForItem(QStringLiteral("sidebarRow-logs")), nullptr) << "expert mode did not turn on";
    }

    // The text input inside a field item (the item itself when it is one).
    static QQuickItem* textInputIn(QQuickItem* field) {
        if (!field) return nullptr;
        if (field->inherits("QQuickTextInput")) return field;
        for (QQuickItem* child : field->childItems()) {
            if (QQuickItem* found = textInputIn(child)) return found;
        }
        return nullptr;
    }

    // Clicks into a field and types `text` into it.
    void typeInto(QQuickItem* field, const std::string& text) {
        QQuickItem* input = textInputIn(field);
        ASSERT_NE(input, nullptr) << "no text input";
        ASSERT_NO_FATAL_FAILURE(click(input));
        ASSERT_TRUE(QTest::qWaitFor([&] { return input->hasActiveFocus(); }, changeLimitMs))
            << field->objectName().toStdString() << " took no focus";
        for (char c : text) QTest::keyClick(window, c);
        ASSERT_EQ(QQmlProperty::read(input, "text").toString().toStdString(), text)
            << field->objectName().toStdString();
    }

    QString textOf(QQuickItem* target, const char* property = "text") {
        return target ? QQmlProperty::read(target, property).toString() : QStringLiteral("(missing)");
    }

    // Until the shown item `name` has `expected` as its text.
    bool showsText(const QString& name, const QString& expected) {
        const bool met = QTest::qWaitFor([&] { return shown(item(name)) && textOf(item(name)) == expected; },
                                         changeLimitMs);
        if (!met) ADD_FAILURE() << name.toStdString() << " shows \"" << textOf(item(name)).toStdString() << "\", not \""
                                << expected.toStdString() << "\"; shown: " << shownNow();
        return met;
    }

    // The account page's e-mail sign-in, as the user fills it in.
    void signIn(const std::string& email, const std::string& password) {
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("account"), QStringLiteral("accountScreen")));
        ASSERT_NO_FATAL_FAILURE(click(waitForItem(QStringLiteral("emailSignInButton"))));
        QQuickItem* page = waitForItem(QStringLiteral("signInPage"));
        ASSERT_NE(page, nullptr);
        ASSERT_NO_FATAL_FAILURE(typeInto(findItem(page, QStringLiteral("emailField")), email));
        ASSERT_NO_FATAL_FAILURE(typeInto(findItem(page, QStringLiteral("passwordField")), password));
        ASSERT_NO_FATAL_FAILURE(click(findItem(page, QStringLiteral("submitButton"))));
        ASSERT_NO_FATAL_FAILURE(expectSignedInAs(email));
    }

    // Signed in, the window turns to the home page; the account page then shows the address.
    void expectSignedInAs(const std::string& email) {
        ASSERT_NE(waitForItem(QStringLiteral("homePage")), nullptr) << "not signed in";
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("account"), QStringLiteral("accountScreen")));
        ASSERT_TRUE(showsText(QStringLiteral("userEmail"), QString::fromStdString(email)));
    }

    // Closes the main window (it goes, as the user's close makes it go) and
    // opens a new one as a second start of the application would.
    bool reopenMainWindow() {
        window->close();
        window = nullptr;
        QCoreApplication::processEvents();
        return openMainWindow();
    }

    // The account page at its root, signed in, no sub-page over it: every
    // row is there and takes clicks.
    void expectAccountRoot() {
        QQuickItem* root = waitForItem(QStringLiteral("rootContent"));
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                QQuickItem* subPage = item(QStringLiteral("subPage"));
                return root->opacity() == 1.0 && root->isEnabled() && subPage &&
                       !QQmlProperty::read(subPage, "item").value<QQuickItem*>();
            },
            changeLimitMs))
            << "the account page is not at its root; shown: " << shownNow();
        for (const char* row : {"parentalControlsRow", "devicesRow", "passkeysRow", "signOutRow"}) {
            QQuickItem* found = waitForItem(QString::fromLatin1(row));
            ASSERT_NE(found, nullptr) << "the account page shows no " << row;
            EXPECT_TRUE(found->isEnabled()) << row;
        }
    }

    // The settings page at its root, no sub-page over it.
    void expectSettingsRoot() {
        QQuickItem* column = waitForItem(QStringLiteral("settingsColumn"));
        ASSERT_NE(column, nullptr);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return column->opacity() == 1.0 && column->isEnabled() && !shown(item(QStringLiteral("exceptionsPage"))); },
            changeLimitMs))
            << "the settings page is not at its root; shown: " << shownNow();
        QQuickItem* row = waitForItem(QStringLiteral("exceptionsRow"));
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->isEnabled());
    }

    // Polls the proxy (and keeps the screens running) until `name` gets `expected`.
    bool proxyAnswers(const std::string& name, const std::string& expected, int limitMs = changeLimitMs) {
        std::string last;
        const bool met = QTest::qWaitFor([&] { return (last = ask(name)) == expected; }, limitMs);
        if (!met) ADD_FAILURE() << name << " answered " << last << ", not " << expected;
        return met;
    }
};

TEST_F(AppEndToEndTest, HomeTileSwitchesAListedCategoryOffAndOnAtTheDaemonAndProxy) {
    runApp([&] {
        // Every shared service of the application reaches the views.
        QQuickItem* root = item(QStringLiteral("mainWindowView"));
        ASSERT_NE(root, nullptr);
        QObject* shell = QQmlProperty::read(root, "shell").value<QObject*>();
        ASSERT_NE(shell, nullptr);
        for (const char* entry : app::AppEnvironment::names) {
            EXPECT_NE(shell->property(entry).value<QObject*>(), nullptr) << entry << " does not reach the views";
        }
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("basic"), QStringLiteral("homePage")));
        // The tiles are made again whenever the model changes: found anew each time.
        auto tile = [&] { return waitForItem(QStringLiteral("tile_gambling")); };
        auto tileOn = [&](bool on) { return gamblingTileReads("isOn", on); };
        ASSERT_TRUE(tileOn(true)) << "the tile does not show the daemon's state";
        ASSERT_TRUE(fileListHas("config.json", "enabledCategories", "gambling")) << daemonFile("config.json").dump();
        // The tiles are disabled, and a tap does nothing, until the daemon's
        // answer to a change is read. The daemon writes config.json and tells
        // the proxy before it answers, so both can show the change first:
        // each tap waits until the tiles take taps again.
        QObject* tiles = QQmlProperty::read(item(QStringLiteral("homePage")), "tilesModel").value<QObject*>();
        ASSERT_NE(tiles, nullptr);
        // Left of the level dots: the tap toggles the tile.
        auto toggle = [&] {
            ASSERT_TRUE(QTest::qWaitFor([&] { return tiles->property("controlsEnabled").toBool(); }, changeLimitMs))
                << "the tiles stay disabled";
            QQuickItem* face = tile();
            ASSERT_NE(face, nullptr);
            click(face, QPointF(face->width() * 0.25, face->height() * 0.5));
        };

        ASSERT_NO_FATAL_FAILURE(toggle());
        EXPECT_TRUE(tileOn(false));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !fileListHas("config.json", "enabledCategories", "gambling"); },
                                    changeLimitMs))
            << daemonFile("config.json").dump();
        EXPECT_TRUE(proxyAnswers("bet.example", "192.0.2.40"));

        ASSERT_NO_FATAL_FAILURE(toggle());
        EXPECT_TRUE(tileOn(true));
        EXPECT_TRUE(QTest::qWaitFor([&] { return fileListHas("config.json", "enabledCategories", "gambling"); },
                                    changeLimitMs))
            << daemonFile("config.json").dump();
        EXPECT_TRUE(proxyAnswers("bet.example", "0.0.0.0"));
        EXPECT_TRUE(daemonFile("config.json").value("filteringEnabled", false));
    });
}

TEST_F(AppEndToEndTest, ANameAddedOnTheBlockListScreenIsBlockedAndResolvesOnceRemoved) {
    EXPECT_EQ(ask("custom.example"), "192.0.2.50");

    runApp([&] {
        ASSERT_NO_FATAL_FAILURE(turnOnExpertMode());
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("blocklists"), QStringLiteral("blocklistsPage")));
        QQuickItem* card = waitForItem(QStringLiteral("blockListCard"));
        ASSERT_NE(card, nullptr);
        QQuickItem* field = findItem(card, QStringLiteral("domainField"));
        ASSERT_NO_FATAL_FAILURE(click(field));
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, changeLimitMs)) << "the field took no focus";
        for (char c : std::string("custom.example")) QTest::keyClick(window, c);
        ASSERT_EQ(QQmlProperty::read(field, "text").toString(), QStringLiteral("custom.example"));
        ASSERT_NO_FATAL_FAILURE(click(findItem(card, QStringLiteral("addButton"))));
        const auto added = e2e::Clock::now();

        // Blocked within a second; the bound leaves slack for a loaded machine.
        EXPECT_TRUE(proxyAnswers("custom.example", "0.0.0.0", 5000));
        const auto blockedMs = std::chrono::duration_cast<std::chrono::milliseconds>(e2e::Clock::now() - added).count();
        RecordProperty("blockedAfterMs", std::to_string(blockedMs));
        EXPECT_TRUE(fileListHas("daemon-config.json", "userBlocklist", "custom.example")) << daemonFile("daemon-config.json").dump();
        EXPECT_TRUE(QQmlProperty::read(field, "text").toString().isEmpty()) << "the field keeps the added name";

        ASSERT_NO_FATAL_FAILURE(click(waitForItem(QStringLiteral("removeButton-custom.example"), card)));
        EXPECT_TRUE(proxyAnswers("custom.example", "192.0.2.50", 5000));
        EXPECT_FALSE(fileListHas("daemon-config.json", "userBlocklist", "custom.example")) << daemonFile("daemon-config.json").dump();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !findItem(card, QStringLiteral("removeButton-custom.example")); },
                                    changeLimitMs))
            << "the removed name is still listed";
    });
}

TEST_F(AppEndToEndTest, QueriesSentToTheProxyShowOnTheLogAndInTheStatisticsTotals) {
    // The newest three, oldest first.
    EXPECT_EQ(ask("custom.example"), "192.0.2.50");
    EXPECT_EQ(ask("bet.example"), "0.0.0.0");
    EXPECT_EQ(ask("probe.example"), "192.0.2.1");
    // Every query recorded in stats.db (flushed on the proxy's timer) before the pages read it.
    shared::QueryStatsSnapshot sums;
    ASSERT_TRUE(waitUntil(60s, [&] { return (sums = test::hourlyStatsSum(support)).totalQueries >= queriesSent; }, 100ms))
        << sums.totalQueries << " of " << queriesSent << " queries recorded";
    ASSERT_EQ(sums.totalQueries, queriesSent);
    const QString sent = QString::number(queriesSent);
    const QString blocked = QString::number(blockedAnswers);

    runApp([&] {
        ASSERT_NO_FATAL_FAILURE(turnOnExpertMode());
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("logs"), QStringLiteral("logsPage")));
        QQuickItem* count = waitForItem(QStringLiteral("countText"));
        ASSERT_NE(count, nullptr);
        const QString expected = QStringLiteral("Showing %1 of %1 entries").arg(sent);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QQmlProperty::read(count, "text").toString() == expected; },
                                    changeLimitMs))
            << QQmlProperty::read(count, "text").toString().toStdString() << ", not " << expected.toStdString();
        // The rows on screen, top to bottom.
        QQuickItem* list = waitForItem(QStringLiteral("logList"));
        ASSERT_NE(list, nullptr);
        auto rows = [&] {
            QQuickItem* content = QQmlProperty::read(list, "contentItem").value<QQuickItem*>();
            std::vector<std::pair<double, std::string>> found;
            for (QQuickItem* row : content ? content->childItems() : QList<QQuickItem*>{}) {
                const QVariant domain = row->property("domain");
                if (row->isVisible() && domain.isValid()) found.emplace_back(row->y(), domain.toString().toStdString());
            }
            std::sort(found.begin(), found.end());
            std::vector<std::string> domains;
            for (const auto& [y, domain] : found) domains.push_back(domain);
            return domains;
        };
        const std::vector<std::string> newest = {"probe.example", "bet.example", "custom.example"};
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                auto shownRows = rows();
                return shownRows.size() >= newest.size() && std::equal(newest.begin(), newest.end(), shownRows.begin());
            },
            changeLimitMs))
            << ::testing::PrintToString(rows());

        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("statistics"), QStringLiteral("statisticsPage")));
        auto value = [&](const char* card) {
            QQuickItem* item = this->item(QString::fromLatin1(card));
            return item ? QQmlProperty::read(item, "value").toString() : QStringLiteral("(missing)");
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return value("allTimeCard") == sent; }, changeLimitMs))
            << value("allTimeCard").toStdString() << ", not " << sent.toStdString();
        EXPECT_EQ(value("todayCard"), sent);
        EXPECT_EQ(value("blockedCard"), blocked);
    });
}

TEST_F(AppEndToEndTest, APinSetOnTheParentalScreenLocksTheSettingsUntilUnlockedOnThePad) {
    ASSERT_NO_FATAL_FAILURE(startBackend("parent@example.com:ferrow-parent-1234"));
    const QString pin = QStringLiteral("2468");

    runApp([&] {
        ASSERT_NO_FATAL_FAILURE(signIn("parent@example.com", "ferrow-parent-1234"));
        ASSERT_NO_FATAL_FAILURE(click(waitForItem(QStringLiteral("parentalControlsRow"))));
        QQuickItem* controls = waitForItem(QStringLiteral("parentalControlPage"));
        ASSERT_NE(controls, nullptr);
        ASSERT_NO_FATAL_FAILURE(click(waitForItem(QStringLiteral("enableButton"), controls)));
        QQuickItem* setup = waitForItem(QStringLiteral("pinSetupPage"));
        ASSERT_NE(setup, nullptr);
        ASSERT_NO_FATAL_FAILURE(typeInto(findItem(setup, QStringLiteral("pinField")), pin.toStdString()));
        ASSERT_NO_FATAL_FAILURE(typeInto(findItem(setup, QStringLiteral("confirmField")), pin.toStdString()));
        ASSERT_NO_FATAL_FAILURE(click(findItem(setup, QStringLiteral("submitButton"))));

        // Back on the parental page, locked; so is the daemon.
        controls = waitForItem(QStringLiteral("parentalControlPage"));
        ASSERT_NE(controls, nullptr);
        QQuickItem* unlock = waitForItem(QStringLiteral("unlockButton"), controls);
        ASSERT_NE(unlock, nullptr) << "the page does not show the lock";
        EXPECT_EQ(ctl({"getParentalLockState"}).value("value", false), true);

        // Without the PIN the daemon refuses a write from any client.
        json refused = ctl({"setUserBlocklist", R"(["custom.example"])"});
        EXPECT_EQ(refused.value("success", true), false) << refused.dump();
        EXPECT_EQ(refused.value("message", std::string()),
                  "Settings are locked. Unlock parental controls to make changes.");
        EXPECT_FALSE(fileListHas("daemon-config.json", "userBlocklist", "custom.example"));
        EXPECT_EQ(ask("custom.example"), "192.0.2.50");

        // The pad: a wrong PIN is refused and emptied, the right one unlocks and closes it.
        ASSERT_NO_FATAL_FAILURE(click(unlock));
        QQuickItem* pad = waitForItem(QStringLiteral("unlockSlideOver"));
        ASSERT_NE(pad, nullptr) << "the unlock pad did not open";
        QQuickItem* padField = findItem(pad, QStringLiteral("pinField"));
        ASSERT_NO_FATAL_FAILURE(typeInto(padField, "1357"));
        ASSERT_NO_FATAL_FAILURE(click(findItem(pad, QStringLiteral("unlockButton"))));
        EXPECT_TRUE(QTest::qWaitFor([&] { return textOf(padField, "message") == QStringLiteral("Incorrect PIN"); },
                                    changeLimitMs))
            << textOf(padField, "message").toStdString();
        EXPECT_EQ(ctl({"getParentalLockState"}).value("value", false), true);
        ASSERT_NO_FATAL_FAILURE(typeInto(padField, pin.toStdString()));
        ASSERT_NO_FATAL_FAILURE(click(findItem(pad, QStringLiteral("unlockButton"))));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(item(QStringLiteral("unlockSlideOver"))); }, changeLimitMs))
            << "the pad stays open";
        EXPECT_NE(waitForItem(QStringLiteral("lockButton"), controls), nullptr) << "the page still shows the lock";

        // The next change, made on a screen, goes through to the daemon and the proxy.
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("basic"), QStringLiteral("homePage")));
        QQuickItem* tile = waitForItem(QStringLiteral("tile_gambling"));
        ASSERT_NE(tile, nullptr);
        ASSERT_NO_FATAL_FAILURE(click(tile, QPointF(tile->width() * 0.25, tile->height() * 0.5)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !fileListHas("config.json", "enabledCategories", "gambling"); },
                                    changeLimitMs))
            << daemonFile("config.json").dump();
        EXPECT_TRUE(proxyAnswers("bet.example", "192.0.2.40"));
    });
}

TEST_F(AppEndToEndTest, ABlocklistUpdateStartedOnTheScreenInstallsTheNewListAndShowsProgressAndResult) {
    ASSERT_NO_FATAL_FAILURE(startDistribution());
    // Offered: the installed version; the application's own first check finds nothing new.
    ASSERT_NO_FATAL_FAILURE(publishList("1", {}));
    const auto statusFile = support / "updater-status.json";
    // The updater's phase; empty while its file is missing or being replaced.
    auto phase = [&] {
        json status = json::parse(test::readText(statusFile), nullptr, false);
        return status.is_object() ? status.value("phase", std::string()) : std::string();
    };

    runApp([&] {
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("settings"), QStringLiteral("settingsScreen")));
        QQuickItem* refresh = waitForItem(QStringLiteral("refreshBlocklistButton"));
        ASSERT_NE(refresh, nullptr);
        QQuickItem* bar = waitForItem(QStringLiteral("updateStatusBar"));
        ASSERT_NE(bar, nullptr);
        auto* strip = qobject_cast<app::UpdateStatusStrip*>(QQmlProperty::read(bar, "strip").value<QObject*>());
        ASSERT_NE(strip, nullptr);
        // The application checks once, 5 s after it starts: that check ends
        // first, the daemon's answer included (a click before it is dropped),
        // and so does its outcome on the strip (which hides new activity). The
        // updater's file says "upToDate" before the daemon answers.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return phase() == "upToDate" && strip->mode() == "idle" && strip->lastCheckTime().isValid() &&
                       refresh->isEnabled();
            },
            startLimitMs))
            << test::readText(statusFile) << strip->mode().toStdString() << ", checked "
            << strip->lastCheckTime().isValid() << ", enabled " << refresh->isEnabled();

        // What the status strip shows from here on, in order.
        std::vector<std::string> shownStates;
        auto record = [&] {
            const std::string state = strip->mode().toStdString() + ": " + strip->text().toStdString();
            if (shownStates.empty() || shownStates.back() != state) shownStates.push_back(state);
        };
        record();
        struct Watch {
            QMetaObject::Connection connection;
            ~Watch() { QObject::disconnect(connection); }
        } watch{QObject::connect(strip, &app::UpdateStatusStrip::displayChanged, window, record)};

        EXPECT_NE(ask("casino.example"), "0.0.0.0");
        ASSERT_NO_FATAL_FAILURE(publishList("2", {"casino.example"}));
        ASSERT_NO_FATAL_FAILURE(click(refresh));
        EXPECT_TRUE(QTest::qWaitFor([&] { return phase() == "complete"; }, startLimitMs)) << test::readText(statusFile);
        EXPECT_EQ(shared::InstalledBlocklistInfo::current(4, support).version, std::optional<std::string>("2"));
        EXPECT_TRUE(proxyAnswers("casino.example", "0.0.0.0"));
        // The strip: busy from the click until the daemon has answered, then the outcome.
        const std::string busy = "busy: Checking for updates...";
        const std::string result = "success: Up to date";
        auto outcomeShown = [&] {
            auto busyAt = std::find(shownStates.begin(), shownStates.end(), busy);
            return busyAt != shownStates.end() && std::find(busyAt, shownStates.end(), result) != shownStates.end();
        };
        EXPECT_TRUE(QTest::qWaitFor(outcomeShown, changeLimitMs)) << ::testing::PrintToString(shownStates);
        EXPECT_TRUE(refresh->isEnabled()) << "the refresh control stays busy";
    });
}

TEST_F(AppEndToEndTest, AnAccountRegisteredAndVerifiedOnTheScreensSignsInAgainAndEndsWhenItsDeviceIsRemoved) {
    ASSERT_NO_FATAL_FAILURE(startBackend("someone@example.com:ferrow-someone-1234"));
    const std::string email = "new.user@example.com";
    const std::string password = "Ferrow-Test-2468!";

    runApp([&] {
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("account"), QStringLiteral("accountScreen")));
        ASSERT_NO_FATAL_FAILURE(click(waitForItem(QStringLiteral("createAccountButton"))));
        QQuickItem* form = waitForItem(QStringLiteral("registrationPage"));
        ASSERT_NE(form, nullptr);
        ASSERT_NO_FATAL_FAILURE(typeInto(findItem(form, QStringLiteral("emailField")), email));
        ASSERT_NO_FATAL_FAILURE(typeInto(findItem(form, QStringLiteral("newPasswordField")), password));
        ASSERT_NO_FATAL_FAILURE(typeInto(findItem(form, QStringLiteral("confirmPasswordField")), password));
        // The first region of the list, picked with the keyboard from the open list.
        QQuickItem* region = findItem(form, QStringLiteral("regionPicker"));
        ASSERT_NO_FATAL_FAILURE(click(region));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QQmlProperty::read(region, "popup.visible").toBool(); }, changeLimitMs))
            << "the region list did not open";
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QQmlProperty::read(region, "currentIndex").toInt() == 1; },
                                    changeLimitMs));
        ASSERT_NO_FATAL_FAILURE(click(findItem(form, QStringLiteral("termsCheckBox"))));
        ASSERT_NO_FATAL_FAILURE(click(findItem(form, QStringLiteral("submitButton"))));
        // Registered and signed in: the window stays on the account page, which
        // goes on with the passkey offer, then the verification of the code
        // mailed at registration; a resend replaces that code.
        ASSERT_NO_FATAL_FAILURE(click(waitForItem(QStringLiteral("passkeyPromptSkip"))));
        QQuickItem* verify = waitForItem(QStringLiteral("verifyEmailPage"));
        ASSERT_NE(verify, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !mailedCodes().empty(); }, changeLimitMs))
            << "no code was mailed at registration";
        const size_t mailed = mailedCodes().size();
        ASSERT_NO_FATAL_FAILURE(click(waitForItem(QStringLiteral("resendButton"), verify)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return mailedCodes().size() > mailed; }, changeLimitMs))
            << "no code was sent";
        ASSERT_NO_FATAL_FAILURE(typeInto(findItem(verify, QStringLiteral("codeField")), mailedCodes().back()));
        ASSERT_NO_FATAL_FAILURE(click(findItem(verify, QStringLiteral("submitButton"))));
        EXPECT_TRUE(showsText(QStringLiteral("userEmail"), QString::fromStdString(email)));
        EXPECT_FALSE(shown(item(QStringLiteral("emailVerificationSection"))))
            << "the account still asks for verification";
        const auto [verifiedStatus, verified] =
            backendCall("POST", QStringLiteral("/api/auth/login"),
                        {{"email", email}, {"password", password}, {"device_name", "Check"}});
        EXPECT_EQ(verifiedStatus, 200) << verified.dump();
        EXPECT_EQ(verified.value("user", json::object()).value("email_verified", false), true) << verified.dump();

        // Signed out, then in again with the new account.
        ASSERT_NO_FATAL_FAILURE(click(waitForItem(QStringLiteral("signOutRow"))));
        ASSERT_NE(waitForItem(QStringLiteral("emailSignInButton")), nullptr) << "not signed out";
        const size_t signingIn = backendLogSize();
        ASSERT_NO_FATAL_FAILURE(signIn(email, password));

        // This device, as the backend knows it, is the current one of the list.
        ASSERT_NO_FATAL_FAILURE(click(waitForItem(QStringLiteral("devicesRow"))));
        QQuickItem* devices = waitForItem(QStringLiteral("deviceManagementPage"));
        ASSERT_NE(devices, nullptr);
        QQuickItem* current = waitForItem(QStringLiteral("currentDeviceRow"), devices);
        ASSERT_NE(current, nullptr);
        const auto [loginStatus, tablet] =
            backendCall("POST", QStringLiteral("/api/auth/login"),
                        {{"email", email}, {"password", password}, {"device_name", "Tablet"}});
        ASSERT_EQ(loginStatus, 200) << tablet.dump();
        const std::string token = tablet.value("jwt", "");
        const auto [listStatus, list] = backendCall("GET", QStringLiteral("/api/devices"), nullptr, token, "tablet-1");
        ASSERT_EQ(listStatus, 200) << list.dump();
        json mine;
        for (const json& device : list.value("devices", json::array())) {
            if (device.value("device_id", "") != "tablet-1") mine = device;
        }
        ASSERT_TRUE(mine.is_object()) << list.dump();
        EXPECT_EQ(textOf(current, "name").toStdString(), mine.value("device_name", "")) << list.dump();
        EXPECT_EQ(findItem(devices, QStringLiteral("otherDeviceRow")), nullptr) << "the list holds another device";

        // Removed from the tablet: the backend pushes "device.removed" over the
        // application's realtime connection and ends the sessions of this device.
        ASSERT_TRUE(QTest::qWaitFor([&] { return backendLogged(signingIn, "GET /ws 101"); }, changeLimitMs))
            << "the application did not connect for realtime events";
        const size_t removing = backendLogSize();
        const QString path = QStringLiteral("/api/devices/") + QString::fromStdString(mine.value("id", ""));
        const auto [removeStatus, removed] = backendCall("DELETE", path, nullptr, token, "tablet-1");
        ASSERT_EQ(removeStatus, 200) << removed.dump();
        // The application refreshes its user: the backend refuses the token and
        // its refresh, as this device's sessions have ended. The open device
        // list then fetches again and shows the refusal with a retry.
        for (const char* line : {"GET /api/auth/me 401", "POST /api/auth/refresh 401", "GET /api/devices 401"}) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return backendLogged(removing, line); }, changeLimitMs))
                << line << " is not in the backend's log: " << backend.output().substr(removing);
        }
        EXPECT_TRUE(showsText(QStringLiteral("listError"), QStringLiteral("Invalid or expired token")));
        EXPECT_NE(waitForItem(QStringLiteral("tryAgainButton"), devices), nullptr);
        EXPECT_FALSE(shown(item(QStringLiteral("currentDeviceRow")))) << "the removed device is still listed";
    });
}

// Started as the demo starts it without a display (saving screenshots), the
// application opens its main window at launch, before the DNS proxy
// extension's first status check has returned. Every frame from the first
// on, the status bar and the home card tell the same protection state:
// "Checking..." on both until the check returns, then, the extension not
// being installed here with protection on, "Protection Unavailable" on both
// (never "Protection Paused" over "You are protected").
TEST_F(AppEndToEndTest, TheMainWindowsFirstFramesShowOneProtectionStateOnTheBarAndTheHomeCard) {
    const std::filesystem::path shots = dir / "screenshots";
    QStringList raw = arguments();
    raw << QStringLiteral("--screenshot-dir") << QString::fromStdString(shots.string());
    app::AppArguments parsed = app::AppArguments::parse(raw);
    ASSERT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
    MainWindowFrames recorder;
    qApp->installEventFilter(&recorder);
    bool finished = false;
    {
        app::FerrowApp app(std::move(parsed), raw);
        QTimer::singleShot(0, &app, [&] {
            // The screenshot of the first frame is saved; the check has returned once the bar leaves "Checking...".
            EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(shots / "main-window.png"); },
                                        startLimitMs))
                << "the main window was not drawn";
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return !recorder.frames.empty() && stateOfBar(recorder.frames.back().bar) == "failed" &&
                           stateOfHome(recorder.frames.back().home) == "failed";
                },
                startLimitMs))
                << "the check did not settle on not installed";
            finished = true;
            QCoreApplication::quit();
        });
        EXPECT_EQ(app.run(), 0);
    }
    qApp->removeEventFilter(&recorder);
    ASSERT_TRUE(finished) << "the application ended before the flow ran";
    ASSERT_FALSE(recorder.offMainThread) << "frames are handed over on another thread: not read";
    ASSERT_FALSE(recorder.frames.empty());
    // The very first frame already has both, and they agree.
    EXPECT_FALSE(recorder.frames.front().bar.isEmpty());
    EXPECT_FALSE(recorder.frames.front().home.isEmpty());
    for (size_t i = 0; i < recorder.frames.size(); ++i) {
        const MainWindowFrames::Frame& frame = recorder.frames[i];
        if (frame.bar.isEmpty() || frame.home.isEmpty()) continue;
        EXPECT_EQ(stateOfBar(frame.bar), stateOfHome(frame.home))
            << "frame " << i << ": the bar says \"" << frame.bar.toStdString() << "\", the home card \""
            << frame.home.toStdString() << "\"";
    }
}

// A page left on one of its sub-pages (for another page, or with its
// window) shows its root when it is built again, and every row of the root
// leads on from there.
TEST_F(AppEndToEndTest, APageLeftOnASubPageShowsItsRootWhenBuiltAgain) {
    ASSERT_NO_FATAL_FAILURE(startBackend("parent@example.com:ferrow-parent-1234"));

    runApp([&] {
        ASSERT_NO_FATAL_FAILURE(signIn("parent@example.com", "ferrow-parent-1234"));
        // Account › Settings PIN, Home, Account again.
        ASSERT_NO_FATAL_FAILURE(click(waitForItem(QStringLiteral("parentalControlsRow"))));
        ASSERT_NE(waitForItem(QStringLiteral("parentalControlPage")), nullptr);
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("basic"), QStringLiteral("homePage")));
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("account"), QStringLiteral("accountScreen")));
        ASSERT_NO_FATAL_FAILURE(expectAccountRoot());
        // The rows lead on: Devices, and back with Escape.
        ASSERT_NO_FATAL_FAILURE(click(waitForItem(QStringLiteral("devicesRow"))));
        ASSERT_NE(waitForItem(QStringLiteral("deviceManagementPage")), nullptr);
        QTest::keyClick(window, Qt::Key_Escape);
        ASSERT_NO_FATAL_FAILURE(expectAccountRoot());

        // The window closed on a sub-page: the next one opens on the root.
        ASSERT_NO_FATAL_FAILURE(click(waitForItem(QStringLiteral("parentalControlsRow"))));
        ASSERT_NE(waitForItem(QStringLiteral("parentalControlPage")), nullptr);
        ASSERT_TRUE(reopenMainWindow());
        ASSERT_NE(waitForItem(QStringLiteral("accountScreen")), nullptr);
        ASSERT_NO_FATAL_FAILURE(expectAccountRoot());

        // Settings the same way: the exceptions sub-page, left for Home and with the window.
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("settings"), QStringLiteral("settingsScreen")));
        ASSERT_NO_FATAL_FAILURE(click(waitForItem(QStringLiteral("exceptionsRow"))));
        ASSERT_NE(waitForItem(QStringLiteral("exceptionsPage")), nullptr);
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("basic"), QStringLiteral("homePage")));
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("settings"), QStringLiteral("settingsScreen")));
        ASSERT_NO_FATAL_FAILURE(expectSettingsRoot());
        ASSERT_NO_FATAL_FAILURE(click(waitForItem(QStringLiteral("exceptionsRow"))));
        ASSERT_NE(waitForItem(QStringLiteral("exceptionsPage")), nullptr);
        ASSERT_TRUE(reopenMainWindow());
        ASSERT_NE(waitForItem(QStringLiteral("settingsScreen")), nullptr);
        ASSERT_NO_FATAL_FAILURE(expectSettingsRoot());
    });
}

// The lock and the categories changed through the daemon by another client
// (ferrowctl) show in the open window at once: the parental page, the
// header's badge and the home tiles follow.
TEST_F(AppEndToEndTest, ALockAndCategoriesChangedByAnotherClientShowInTheOpenWindow) {
    ASSERT_NO_FATAL_FAILURE(startBackend("parent@example.com:ferrow-parent-1234"));

    runApp([&] {
        ASSERT_NO_FATAL_FAILURE(signIn("parent@example.com", "ferrow-parent-1234"));
        ASSERT_NO_FATAL_FAILURE(click(waitForItem(QStringLiteral("parentalControlsRow"))));
        QQuickItem* controls = waitForItem(QStringLiteral("parentalControlPage"));
        ASSERT_NE(controls, nullptr);
        ASSERT_NO_FATAL_FAILURE(click(waitForItem(QStringLiteral("enableButton"), controls)));
        QQuickItem* setup = waitForItem(QStringLiteral("pinSetupPage"));
        ASSERT_NE(setup, nullptr);
        ASSERT_NO_FATAL_FAILURE(typeInto(findItem(setup, QStringLiteral("pinField")), "2468"));
        ASSERT_NO_FATAL_FAILURE(typeInto(findItem(setup, QStringLiteral("confirmField")), "2468"));
        ASSERT_NO_FATAL_FAILURE(click(findItem(setup, QStringLiteral("submitButton"))));
        controls = waitForItem(QStringLiteral("parentalControlPage"));
        ASSERT_NE(controls, nullptr);
        ASSERT_NE(waitForItem(QStringLiteral("unlockButton"), controls), nullptr);
        // The header's "Locked" badge.
        auto badgeShown = [&](bool locked) {
            return QTest::qWaitFor([&] { return shown(item(QStringLiteral("parentalLockIndicator"))) == locked; },
                                   changeLimitMs);
        };
        ASSERT_TRUE(badgeShown(true)) << shownNow();

        // Switched off with ferrowctl: the page offers to enable it again and the badge goes.
        EXPECT_EQ(ctl({"disableParentalControl", "2468"}).value("success", false), true);
        EXPECT_NE(waitForItem(QStringLiteral("enableButton"), controls), nullptr) << "the page still shows the lock";
        EXPECT_FALSE(shown(item(QStringLiteral("unlockButton"))));
        EXPECT_TRUE(badgeShown(false)) << shownNow();

        // Switched on again elsewhere: locked at once, the home tiles refuse taps.
        EXPECT_EQ(ctl({"enableParentalControl", "1357"}).value("success", false), true);
        EXPECT_NE(waitForItem(QStringLiteral("unlockButton"), controls), nullptr) << "the page does not show the lock";
        EXPECT_TRUE(badgeShown(true)) << shownNow();
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("basic"), QStringLiteral("homePage")));
        auto tilesRefused = [&](bool refused) { return gamblingTileReads("isDisabled", refused); };
        EXPECT_TRUE(tilesRefused(true)) << "the tiles take taps while locked";
        EXPECT_EQ(ctl({"disableParentalControl", "1357"}).value("success", false), true);
        EXPECT_TRUE(tilesRefused(false)) << "the tiles still refuse taps";
        EXPECT_TRUE(badgeShown(false)) << shownNow();

        // The home tiles follow a change of the categories made elsewhere.
        auto tileOn = [&](bool on) { return gamblingTileReads("isOn", on); };
        ASSERT_TRUE(tileOn(true));
        EXPECT_EQ(ctl({"setEnabledCategories", "[]"}).value("success", false), true);
        EXPECT_TRUE(tileOn(false)) << "the tile does not follow the daemon";
        EXPECT_TRUE(proxyAnswers("bet.example", "192.0.2.40"));
        EXPECT_EQ(ctl({"setEnabledCategories", R"(["gambling"])"}).value("success", false), true);
        EXPECT_TRUE(tileOn(true)) << "the tile does not follow the daemon";
    });
}

// Seven clicks on the "App" line of Settings › Components turn developer
// mode on: the confirmation shows, the application writes its line and the
// sidebar offers the developer page, which opens.
TEST_F(AppEndToEndTest, SevenClicksOnTheAppLineOpenTheDeveloperPage) {
    std::ostringstream out;
    std::streambuf* const standardOutput = std::cout.rdbuf(out.rdbuf());
    runApp([&] {
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("settings"), QStringLiteral("settingsScreen")));
        QQuickItem* line = waitForItem(QStringLiteral("appStatusLine"));
        ASSERT_NE(line, nullptr);
        EXPECT_FALSE(shown(item(QStringLiteral("sidebarRow-developer"))));
        for (int i = 0; i < 7; ++i) {
            // Towards the line's left end: its title, where nothing else takes the click.
            ASSERT_NO_FATAL_FAILURE(click(line, QPointF(40, line->height() / 2)));
        }
        EXPECT_NE(waitForItem(QStringLiteral("developerModeToast")), nullptr);
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("developer"), QStringLiteral("developerScreen")));
    });
    std::cout.rdbuf(standardOutput);
    EXPECT_NE(out.str().find("[DeveloperMode] Developer mode enabled\n"), std::string::npos) << out.str();
}

// Expert mode off (as it starts): the home page's statistics section and its
// "View details", and the custom-mode link, open the pages they name.
TEST_F(AppEndToEndTest, TheHomePageLinksOpenTheirPagesWithoutExpertMode) {
    runApp([&] {
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("basic"), QStringLiteral("homePage")));
        EXPECT_FALSE(shown(item(QStringLiteral("sidebarRow-statistics"))));
        struct Link {
            const char* name;
            const char* page;
        };
        for (const Link& link : {Link{"viewDetailsLink", "statisticsPage"}, Link{"blockedCard", "statisticsPage"},
                                 Link{"totalCard", "statisticsPage"}, Link{"customModeLink", "blocklistsPage"}}) {
            SCOPED_TRACE(link.name);
            ASSERT_NO_FATAL_FAILURE(click(waitForItem(QString::fromLatin1(link.name))));
            EXPECT_NE(waitForItem(QString::fromLatin1(link.page)), nullptr);
            EXPECT_FALSE(shown(item(QStringLiteral("homePage"))));
            ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("basic"), QStringLiteral("homePage")));
        }
    });
}

// The DNS proxy run by its unit under the demo's service manager, as `make
// run` has it, and the application counting this test's folder as its
// install folder (ferrow-helper there runs the testing build on the root in
// the working directory), with no service manager on the system bus.
// Stopping the unit shows the proxy as not running (a failure, not a pause)
// on the status bar, the home card and Settings › Components, without
// "Refresh status"; starting it again shows protection active again,
// without a restart.
TEST_F(AppEndToEndTest, AStoppedProxyShowsAsNotRunningEverywhereAndActiveOnceItRunsAgain) {
#ifndef FERROW_HELPER_WRAPPER
    GTEST_SKIP() << "ferrow-helper's testing build is not built";
#else
    namespace fs = std::filesystem;
    if (::geteuid() != 0) GTEST_SKIP() << "ferrow-helper accepts its test options from root only";
    const fs::path installDir = fs::read_symlink("/proc/self/exe").parent_path();
    // The build folder may be reached through a link.
    ASSERT_EQ(installDir, fs::canonical(fs::path(FERROW_HELPER_WRAPPER).parent_path()));
    // The fixture's proxy gives way to the unit's.
    ASSERT_TRUE(proxy.terminate(exitLimit).has_value());

    const fs::path root = dir / "root";
    const fs::path services = dir / "service-manager";
    const fs::path libexec = root / "usr/lib/ferrow";
    for (const fs::path& folder : {libexec, root / "etc/systemd/system", root / "run/ferrow", root / "var/lib",
                                   services / "units"}) {
        fs::create_directories(folder);
    }
    fs::create_directory_symlink(support, root / "var/lib/ferrow");
    std::ofstream(root / "etc/resolv.conf") << "nameserver 192.0.2.53\n";
    // The extensions as installed: the proxy itself, and a content filter of the same build that only waits.
    fs::create_hard_link(PROXY_PATH, libexec / "quenmark.Tolvane2.extension");
    e2e::Ran version = e2e::runProgram({PROXY_PATH, "--version"});
    ASSERT_EQ(version.exitCode, 0);
    version.out.erase(version.out.find_last_not_of("\n") + 1);
    std::ofstream(libexec / "quenmark.Tolvane2.contentfilter")
        << "#!/bin/sh\nif [ \"$1\" = --version ]; then echo " << version.out << "; exit 0; fi\nexec sleep 600\n";
    fs::permissions(libexec / "quenmark.Tolvane2.contentfilter", fs::perms(0755));
    fs::copy_file(FERROW_DEMO_SYSTEMCTL, services / "systemctl");
    fs::permissions(services / "systemctl", fs::perms(0755));
    const std::string dnsUnit = "quenmark.Tolvane2.extension.service";
    const std::string filterUnit = "quenmark.Tolvane2.contentfilter.service";
    dnsPort = test::randomHighPort();
    std::ofstream command(services / "units" / (dnsUnit + ".command"));
    for (const std::string& argument :
         {std::string(PROXY_PATH), std::string("--support-dir"), support.string(), std::string("--run-dir"),
          run.string(), std::string("--listen"), "127.0.0.1:" + std::to_string(dnsPort), std::string("--config"),
          dir.file("provider.json"), std::string("--resolv-conf"), dir.file("resolv.conf"), std::string("--log-file"),
          dir.file("proxy.log"), std::string("--log-dir"), logs.string()}) {
        command << argument << "\n";
    }
    command.close();
    std::ofstream(services / "units" / (dnsUnit + ".output")) << dir.file("proxy.out") << "\n";
    std::ofstream(services / "units" / (filterUnit + ".command")) << (libexec / "quenmark.Tolvane2.contentfilter").string()
                                                                  << "\n";
    auto systemctl = [&](const char* verb, const std::string& unit) {
        return e2e::runProgram({(services / "systemctl").string(), verb, unit}).exitCode;
    };
    struct UnitsStopper {
        std::function<void()> stop;
        ~UnitsStopper() { stop(); }
    } stopper{[&] {
        systemctl("stop", dnsUnit);
        systemctl("stop", filterUnit);
    }};

    // The helper finds its root and service manager in the working directory.
    const fs::path workingDir = fs::current_path();
    fs::current_path(dir.path());
    struct Back {
        fs::path to;
        ~Back() { fs::current_path(to); }
    } back{workingDir};
    auto helper = [&](const char* verb, const std::string& input) {
        e2e::Ran ran = e2e::runProgram({"/bin/sh", "-c", "printf '%s' \"$1\" | \"$2\" \"$3\" 2>&1", "sh", input,
                              FERROW_HELPER_WRAPPER, verb});
        EXPECT_EQ(ran.exitCode, 0) << verb << ": " << ran.out;
    };
    helper("activate-extension", R"({"id":"quenmark.Tolvane2.extension"})");
    helper("activate-extension", R"({"id":"quenmark.Tolvane2.contentfilter"})");
    // Switched on: the helper starts the proxy's unit and points the resolver at it.
    helper("save-configuration",
           R"({"record":{"kind":"dnsProxy","providerBundleIdentifier":"quenmark.Tolvane2.extension","serverAddress":"Local Blocklist","providerConfiguration":{"providerName":"Local Blocklist","protocol":"system"},"enabled":true}})");
    helper("save-configuration",
           R"({"record":{"kind":"transparentProxy","providerBundleIdentifier":"quenmark.Tolvane2.contentfilter","serverAddress":"Ferrow Transparent Proxy","providerConfiguration":{"providerName":"Ferrow Transparent Proxy"},"localizedDescription":"Ferrow Transparent Proxy","enabled":true}})");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(answersBlocked("bet.example", 60s)) << "the unit's proxy does not answer";
    extraArguments = {QStringLiteral("--install-dir"), QString::fromStdString(installDir.string()),
                      QStringLiteral("--unit-dir"), QString::fromStdString((root / "etc/systemd/system").string())};

    runApp([&] {
        QQuickItem* bar = waitForItem(QStringLiteral("protectionStatusBar"));
        ASSERT_NE(bar, nullptr);
        auto barState = [&] { return stateOfBar(textOf(findItem(bar, QStringLiteral("statusTitle")))); };
        auto homeSays = [&](const char* name) { return textOf(findItem(item(QStringLiteral("homePage")), name)); };
        auto settingsLine = [&] { return textOf(item(QStringLiteral("dnsProxyStatusLine")), "statusName"); };
        auto waitFor = [&](const std::function<bool()>& met) { return QTest::qWaitFor(met, 2 * changeLimitMs); };

        ASSERT_TRUE(waitFor([&] { return barState() == "on"; })) << barState();
        EXPECT_EQ(stateOfHome(homeSays("statusTitle")), "on");
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("settings"), QStringLiteral("settingsScreen")));
        EXPECT_TRUE(waitFor([&] { return settingsLine() == QLatin1String("Running"); })) << settingsLine().toStdString();

        // Stopped as an administrator would stop it; nobody asks for a refresh.
        ASSERT_EQ(systemctl("stop", dnsUnit), 0);
        const auto stopped = std::chrono::steady_clock::now();
        EXPECT_TRUE(waitFor([&] { return barState() == "failed" && settingsLine() == QLatin1String("Error"); }))
            << "bar " << barState() << ", settings " << settingsLine().toStdString();
        std::cerr << "shown as not running after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped)
                         .count()
                  << " ms\n";
        // The way back is Repair, not a disabled Enable.
        EXPECT_FALSE(QQmlProperty::read(findItem(bar, QStringLiteral("protectionToggle")), "disabled").toBool());
        EXPECT_EQ(textOf(findItem(bar, QStringLiteral("toggleTitle"))), QStringLiteral("Repair"));
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("basic"), QStringLiteral("homePage")));
        EXPECT_EQ(stateOfHome(homeSays("statusTitle")), "failed");
        EXPECT_EQ(homeSays("statusSubtitle"), QStringLiteral("The DNS proxy is not running. Repair it in Settings."));

        // Started again: active everywhere, the application as it was.
        ASSERT_EQ(systemctl("start", dnsUnit), 0);
        EXPECT_TRUE(answersBlocked("bet.example", 60s)) << "the unit's proxy does not answer again";
        EXPECT_TRUE(waitFor([&] { return barState() == "on" && stateOfHome(homeSays("statusTitle")) == "on"; }))
            << "bar " << barState() << ", home " << homeSays("statusTitle").toStdString();
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("settings"), QStringLiteral("settingsScreen")));
        EXPECT_TRUE(waitFor([&] { return settingsLine() == QLatin1String("Running"); })) << settingsLine().toStdString();

        // The unit file taken away while the proxy runs and answers: not
        // installed, a failure on the home page too, with no page asking for
        // a check; put back, active again.
        ASSERT_NO_FATAL_FAILURE(navigate(QStringLiteral("basic"), QStringLiteral("homePage")));
        const fs::path unitFile = root / "etc/systemd/system" / dnsUnit;
        fs::rename(unitFile, dir / "unit-aside");
        EXPECT_TRUE(answersBlocked("bet.example", 30s)) << "the proxy still answers";
        EXPECT_TRUE(waitFor([&] { return barState() == "failed" && stateOfHome(homeSays("statusTitle")) == "failed"; }))
            << "bar " << barState() << ", home " << homeSays("statusTitle").toStdString();
        EXPECT_EQ(homeSays("statusSubtitle"), QStringLiteral("The DNS proxy is not installed. Repair it in Settings."));
        EXPECT_EQ(textOf(findItem(bar, QStringLiteral("toggleTitle"))), QStringLiteral("Repair"));
        fs::rename(dir / "unit-aside", unitFile);
        EXPECT_TRUE(waitFor([&] { return barState() == "on" && stateOfHome(homeSays("statusTitle")) == "on"; }))
            << "bar " << barState() << ", home " << homeSays("statusTitle").toStdString();
    });
#endif
}

}  // namespace
}  // namespace ferrow
