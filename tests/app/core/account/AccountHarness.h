#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/account/AccountService.h"
#include "app/core/account/SessionManager.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/foundation/Preferences.h"
#include "core/account/TestBackend.h"
#include "core/foundation/AsyncTestSupport.h"
#include "core/foundation/FaultySecretStore.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

namespace ferrow::test {

// A scheduler that notes every delay it is given and hands the work to a manual clock.
class RecordingScheduler : public app::Scheduler {
public:
    explicit RecordingScheduler(app::ManualClock& clock) : clock_(clock) {}
    const app::Clock& clock() const override { return clock_; }
    // A request deadline a test can set: far off, and not recorded among the delays.
    static constexpr app::Clock::Duration requestDeadline = std::chrono::hours(1);

    app::ScheduledTask schedule(app::Clock::Duration delay, std::function<void()> work) override {
        if (delay != requestDeadline) delays.push_back(delay);
        return clock_.schedule(delay, std::move(work));
    }
    std::vector<app::Clock::Duration> delays;

private:
    app::ManualClock& clock_;
};

// An account service over a file secret store and preferences in a
// temporary folder, a manual clock and the in-process backend. The store
// and the preferences outlive the service, so a test can start another on
// the same state.
struct AccountHarness {
    explicit AccountHarness(TestBackend& backend) : backend(backend) { openPreferences(); }
    ~AccountHarness() {
        service.reset();
        session.reset();
    }

    void openPreferences() {
        preferences = std::make_unique<app::Preferences>(stateDir(), log.logger.withCategory("Preferences"));
    }
    QString stateDir() const { return QString::fromStdString((dir.path() / "state").string()); }

    app::AccountService::Options options() const {
        app::AccountService::Options o;
        o.endpoint = backend.endpoint;
        o.deviceName = QStringLiteral("test-host");
        return o;
    }

    app::AccountService& start() { return start(options()); }
    app::AccountService& start(app::AccountService::Options o) {
        service.reset();
        session = std::make_unique<app::SessionManager>(log.logger.withCategory("SessionManager"));
        ready = 0;
        ending = 0;
        service = std::make_unique<app::AccountService>(std::move(o), store, *preferences, scheduler, localizer,
                                                        *session, log.logger.withCategory("AccountService"));
        QObject::connect(service.get(), &app::AccountService::authSessionReady, [this] { ++ready; });
        QObject::connect(service.get(), &app::AccountService::authSessionEnding, [this] { ++ending; });
        return *service;
    }

    // Stops the service and reopens the preferences, as a new launch would.
    void restart() {
        service.reset();
        session.reset();
        preferences.reset();
        openPreferences();
    }

    bool waitForRestore() {
        return spinUntil([this] { return service->isSessionRestoreComplete(); });
    }

    app::SecretResult item(const char* key) {
        return store.files().read(app::AccountService::keychainServiceName, key);
    }
    void putItem(const char* key, const QByteArray& value) {
        store.files().write(app::AccountService::keychainServiceName, key, value);
    }
    void cacheRecord(const std::string& email) {
        QJsonObject record{{"id", "u-1"}, {"email", QString::fromStdString(email)}, {"region", "eu"}};
        preferences->setObject(app::AccountService::cachedUserKey, record);
        preferences->flush();
    }

    TestBackend& backend;
    TempDir dir;
    TestLogger log;
    FaultySecretStore store{QString::fromStdString((dir.path() / "secrets").string())};
    std::unique_ptr<app::Preferences> preferences;
    app::ManualClock clock;
    RecordingScheduler scheduler{clock};
    app::Localizer localizer{QStringLiteral(":/i18n"), log.logger.withCategory("Localizer")};
    std::unique_ptr<app::SessionManager> session;
    std::unique_ptr<app::AccountService> service;
    int ready = 0;
    int ending = 0;
};

// A JSON Web Token with the given payload (the signature is not checked by the application).
inline QString unsignedJwt(const QJsonObject& payload) {
    auto part = [](const QByteArray& bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return part(R"({"alg":"HS256","typ":"JWT"})") + "." + part(QJsonDocument(payload).toJson(QJsonDocument::Compact)) +
           ".c2lnbmF0dXJl";
}

}  // namespace ferrow::test
