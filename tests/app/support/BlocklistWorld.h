/*
 * Lets a test play out blocklist work step by step by choosing when and how each queued daemon
 * call is answered. Calls in ScriptedDaemon's queues wait until an answer method takes one out and
 * runs its callback inside that same call. BlocklistWorld adds real configuration, localisation
 * and notification objects over a temporary folder, with the recording sink as the outlet handed
 * to the notification manager.
 */
#pragma once

// The blocklist side of the application over fakes: a temporary support
// folder with config.json, a scripted daemon whose answers the test gives in
// any order, recorded notifications, the manual clock.

#include <QStringList>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/daemon/DaemonResult.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/notifications/NotificationManager.h"
#include "app/core/notifications/NotificationSink.h"
#include "app/core/notifications/SystemNotifications.h"
#include "app/core/parental/AdminError.h"
#include "shared/SharedConfig.h"
#include "support/TempDir.h"
#include "support/TempPreferences.h"
#include "support/TestLogger.h"

namespace ferrow::test {

// Every local notification shown, as "title|body".
class RecordingNotificationSink : public app::NotificationSink {
public:
    void requestAuthorization(AuthorizationHandler handler) override { handler(true, {}); }
    void setCategories(const QList<app::NotificationCategory>&) override {}
    void add(const app::NotificationRequest& request, Completion completion) override {
        // Recorded before completing, so a completion that looks at `shown` finds its own entry;
        // title "A" with body "B" is kept as "A|B".
        shown.push_back((request.title + "|" + request.body).toStdString());
        completion({});
    }
    std::vector<std::string> shown;
};

class FakeSystemNotifications : public app::SystemNotifications {
public:
    void post(const QString& name) override { posted.push_back(name.toStdString()); }
    void deliver(const char* name) { emit received(QString::fromLatin1(name)); }
    std::vector<std::string> posted;
};

// One call that waits for the test's answer.
template <typename Result>
struct PendingCall {
    std::string what;
    std::function<void(Result)> answer;
};

// A daemon (and administrator fallback) whose calls wait until answered.
class ScriptedDaemon {
public:
    using Ack = app::DaemonAck;
    using Lists = app::DaemonResult<QStringList>;

    std::deque<PendingCall<Ack>> acks;  // in the order sent
    std::deque<PendingCall<Lists>> lists;
    std::deque<PendingCall<std::optional<app::AdminError>>> admin;
    std::vector<std::string> sent;  // every request, in order
    QStringList allowlist, blocklist;  // what the daemon holds
    std::vector<QStringList> categorySets;  // each setEnabledCategories
    int maxAcksInFlight = 0;

    // The peak is taken after the push and counts waiting calls only: two sends with no answer
    // between them give 2, while send, answer, send leaves it at 1.
    void recordAck(std::string what, std::function<void(Ack)> done) {
        sent.push_back(what);
        acks.push_back({std::move(what), std::move(done)});
        maxAcksInFlight = std::max<int>(maxAcksInFlight, static_cast<int>(acks.size()));
    }
    // Answers the oldest (or the given) waiting acknowledgement.
    void answerAck(Ack result, size_t index = 0) {
        // The call leaves the queue before its callback runs, so a callback that sends the next
        // request is not counted beside the one just answered. An index past the end throws from
        // at().
        auto call = std::move(acks.at(index));
        acks.erase(acks.begin() + static_cast<long>(index));
        call.answer(std::move(result));
    }
    void answerList(Lists result) {
        // A list call must be waiting: front() on an empty deque is undefined.
        auto call = std::move(lists.front());
        lists.pop_front();
        call.answer(std::move(result));
    }
    void answerAdmin(std::optional<app::AdminError> error) {
        auto call = std::move(admin.front());
        admin.pop_front();
        call.answer(std::move(error));
    }
    static Ack ok() { return Ack(std::monostate{}); }
    static Ack refused(const char* text) { return Ack(app::DaemonClientError::operationFailed(QString::fromUtf8(text))); }
    static Ack unreachable() { return Ack(app::DaemonClientError::connectionFailed()); }
    static Ack dropped() { return Ack(app::DaemonClientError::replyDropped(QStringLiteral("no reply within 30 s"))); }
};

struct BlocklistWorld {
    BlocklistWorld()
        : prefs(R"({"notificationsEnabled": true, "notifyOnManualChanges": true, "notifyOnBlocklistUpdates": true})") {
        std::filesystem::create_directories(supportDir());
        config = std::make_unique<shared::SharedConfig>(supportDir(), log.logger);
        localizer = std::make_unique<app::Localizer>(":/none", log.logger);
        notifications = std::make_unique<app::NotificationManager>(*prefs.preferences, sink, *localizer, log.logger);
    }

    std::filesystem::path supportDir() const { return dir.path() / "support"; }
    void writeConfig(const std::function<void(shared::SharedConfig::Config&)>& change) {
        // Starts from the record reload() returns, so fields that `change` leaves alone keep their
        // values. The version is set before `change` runs, which may therefore override it.
        auto record = config->reload();
        record.configVersion = 2;  // past the migration to format 4
        change(record);
        config->writeConfig(record);
        config->reload();
    }
    void writeFile(const std::string& name, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the file is written when
        // this returns; an existing file of that name is replaced.
        std::ofstream(supportDir() / name, std::ios::binary) << bytes;
    }

    TempDir dir;
    TestLogger log;
    TempPreferences prefs;
    app::ManualClock clock;
    RecordingNotificationSink sink;
    FakeSystemNotifications systemNotifications;
    ScriptedDaemon daemon;
    // These three come after the objects they are built from, so they are destroyed before them.
    std::unique_ptr<shared::SharedConfig> config;
    std::unique_ptr<app::Localizer> localizer;
    std::unique_ptr<app::NotificationManager> notifications;
};

}  // namespace ferrow::test
