/*
 * Tests the account screen's device and passkey pages over real services, with an in-process
 * backend, a software authenticator and a clock that the tests move by hand. Each test builds a
 * Screens object, scripts backend replies, opens a page and drives it as its buttons would, then
 * waits for the reply and checks the page, the navigation stack and the requests sent. Replies
 * must be scripted before the action that fetches them. Gated replies hold an answer back, and so
 * let a test look at a request still in flight or make two answers arrive out of order.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/core/account/AccountScreenModel.h"
#include "app/core/devices/DeviceIdentifierSource.h"
#include "app/core/devices/DeviceManagementModel.h"
#include "app/core/devices/DeviceService.h"
#include "app/core/devices/PasskeyCoordinator.h"
#include "app/core/devices/PasskeyManagementModel.h"
#include "app/core/devices/PasskeySetupPromotionManager.h"
#include "app/core/devices/PasskeySetupPromptForm.h"
#include "app/core/devices/RemoveDeviceForm.h"
#include "app/core/devices/RenamePasskeyForm.h"
#include "app/core/devices/SoftwarePasskeyAuthenticator.h"
#include "app/core/foundation/RelativeDateText.h"
#include "app/core/notifications/InProcessNotificationCenter.h"
#include "app/core/shell/DeepLinkRouter.h"
#include "core/account/AccountHarness.h"
#include "core/devices/ScriptedPasskeyPrompt.h"

namespace ferrow::test {
namespace {

using app::AccountSubDestination;
using devbackend::ReplyGate;
using devbackend::ScriptedAnswer;
using Kind = AccountSubDestination::Kind;
using std::chrono::milliseconds;

const std::string devicesEmail = "devices@example.com";
const std::string devicesPassword = "device password 1";

// Each name is derived from the id, so "a" gives device_id "dev-a" and name "Name a". Keeping id
// and device_id different makes a page that confuses the two fail the id checks.
std::string deviceJson(const QString& id, bool current) {
    return QJsonDocument(QJsonObject{{"id", id},
                                     {"device_id", "dev-" + id},
                                     {"device_name", "Name " + id},
                                     {"device_type", current ? "linux" : "ios"},
                                     {"is_current", current},
                                     {"assigned_at", "2026-01-01T00:00:00Z"}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

// Keeps the given order, which the grouping test relies on. An empty vector gives {"devices":[]},
// a valid list and not an error.
std::string deviceList(const std::vector<std::pair<QString, bool>>& devices) {
    std::string body = "{\"devices\":[";
    for (size_t i = 0; i < devices.size(); ++i) body += (i ? "," : "") + deviceJson(devices[i].first, devices[i].second);
    return body + "]}";
}

// Ids are not checked for duplicates, and the delete test uses that to send "p1" twice. The name
// "Key p1" is what the delete confirmation is later searched for.
std::string passkeyList(const std::vector<QString>& ids) {
    QJsonArray list;
    for (const QString& id : ids)
        list.append(QJsonObject{{"id", id}, {"device_name", "Key " + id}, {"created_at", 1000}, {"last_used_at", 2000}});
    return QJsonDocument(QJsonObject{{"passkeys", list}}).toJson(QJsonDocument::Compact).toStdString();
}

// The account page over the real account and device services, the
// in-process backend, this computer's software passkeys and a manual clock.
// With `keyringLockedAtLaunch`, the signed-in user's next launch finds the
// keyring locked: signed in from the cached record, without a session.
struct Screens {
    explicit Screens(bool keyringLockedAtLaunch = false) {
        backend.server->ensureUser(devicesEmail, devicesPassword);
        auto options = harness.options();
        // In the ordinary case nothing is restored at this start, and the constructor signs in
        // explicitly further down.
        options.restoreAtStart = false;
        harness.start(options);
        if (keyringLockedAtLaunch) {
            // The login has to come first, with the keyring still readable, so that there is a
            // user record to come back to. Reads then start failing between the restart and the
            // new start, so that the restore itself meets the locked keyring.
            runTask(harness.service->login(QString::fromStdString(devicesEmail), QString::fromStdString(devicesPassword)));
            harness.restart();
            harness.store.failReads = true;
            harness.start();
            EXPECT_TRUE(harness.waitForRestore());
        }
        // Done after the branch above, because a restart and a second start may have put a
        // different service in place.
        harness.service->setPasskeyCoordinator(&coordinator);
        app::DeviceService::Options deviceOptions;
        deviceOptions.endpoint = backend.endpoint;
        devices = std::make_unique<app::DeviceService>(deviceOptions, ids, harness.scheduler,
                                                       harness.log.logger.withCategory("DeviceService"));
        promotion = std::make_unique<app::PasskeySetupPromotionManager>(*harness.preferences, [] { return 1.0e9; });
        // Built last, since it is handed references and pointers to everything set up before it.
        screen = std::make_unique<app::AccountScreenModel>(app::AccountScreenModel::Services{
            *harness.service, router, harness.scheduler, harness.localizer,
            harness.log.logger.withCategory("AccountScreen"), promotion.get(), devices.get(), &notifications});
        // In the locked case the user already counts as signed in from the cached record, and a
        // login here would create the very session that the case must lack.
        if (!keyringLockedAtLaunch) {
            runTask(harness.service->login(QString::fromStdString(devicesEmail), QString::fromStdString(devicesPassword)));
        }
        // Forgets the traffic of the sign-in, so that counts and paths() start from zero with what
        // the test itself causes.
        backend.server->clearRequests();
    }
    // The screen refers to the services, the router and the notification centre, so it has to go
    // before any of them.
    ~Screens() { screen.reset(); }

    // Goes to the destination and returns its form as the wanted type. The cast gives null when
    // another kind of form is on top, which is why tests assert the pointer before they use it.
    template <typename Form>
    Form* open(const AccountSubDestination& destination) {
        screen->navigate(destination);
        return qobject_cast<Form*>(screen->form());
    }
    // Timed steps wait on this manual clock, so a pause ends exactly when a test moves it far
    // enough. Replies do not depend on it and still need spinning.
    void advance(milliseconds step) { harness.clock.advance(step); }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& request : backend.server->requests()) out.push_back(request.method + " " + request.path);
        return out;
    }
    // Keeps order and duplicates, so a comparison also catches rows that were sorted or merged.
    static QStringList rowIds(const QVariantList& rows) {
        QStringList out;
        for (const QVariant& row : rows) out << row.toMap().value("id").toString();
        return out;
    }

    // The order of these members matters: each is built from ones above it, the harness from the
    // backend, the authenticator from the harness's store and the prompt, the coordinator from the
    // authenticator. Destruction runs the other way round.
    TestBackend backend;
    AccountHarness harness{backend};
    app::DeepLinkRouter router{harness.log.logger.withCategory("DeepLinkRouter")};
    app::DeviceIdentifierSource ids{[] { return QStringLiteral("device-a"); }};
    app::InProcessNotificationCenter notifications;
    ScriptedPasskeyPrompt prompt;
    app::SoftwarePasskeyAuthenticator authenticator{harness.store, prompt, harness.log.logger.withCategory("Passkeys")};
    app::PasskeyCoordinator coordinator{authenticator, harness.log.logger.withCategory("PasskeyCoordinator")};
    // These three start out null and are filled in the constructor's body, after the harness has
    // been started.
    std::unique_ptr<app::DeviceService> devices;
    std::unique_ptr<app::PasskeySetupPromotionManager> promotion;
    std::unique_ptr<app::AccountScreenModel> screen;
};

TEST(DeviceAndPasskeyScreensTest, DeviceGroupingTable) {
    struct Case {
        std::vector<std::pair<QString, bool>> devices;
        QString current;
        QStringList others;
    };
    // An empty `current` means that no device is marked. In the third case both a and c are
    // marked: a becomes the current device, b is listed among the others, and c appears in neither
    // group. The last case has no current device but is still not empty.
    const std::vector<Case> cases = {
        {{}, "", {}},
        {{{"a", false}, {"b", true}, {"c", false}}, "b", {"a", "c"}},
        {{{"a", true}, {"b", false}, {"c", true}}, "a", {"b"}},  // only the first current one shows
        {{{"a", false}}, "", {"a"}},
    };
    Screens s;
    auto* list = s.open<app::DeviceManagementModel>(AccountSubDestination::of(Kind::deviceManagement));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->body(), "loading");  // before the first load ends, never the empty card
    ASSERT_TRUE(spinUntil([&] { return list->body() == "list"; }));
    for (const Case& c : cases) {
        // Scripted before load(), which sends the request that takes this reply.
        s.backend.server->script("GET", "/api/devices", ScriptedAnswer::reply(200, deviceList(c.devices)));
        list->load();
        // load() must switch to "loading" at once, although a list is already showing. The wait
        // below depends on it: if the body still read "list" from the previous case, it would end
        // immediately and the checks would see old rows.
        EXPECT_EQ(list->body(), "loading");
        ASSERT_TRUE(spinUntil([&] { return list->body() == "list"; }));
        // Without a current device the row has no id, which reads as an empty string and so
        // matches the empty `current` of the first and last case.
        EXPECT_EQ(list->currentDeviceRow().value("id").toString(), c.current);
        EXPECT_EQ(list->hasCurrentDevice(), !c.current.isEmpty());
        EXPECT_EQ(Screens::rowIds(list->otherDeviceRows()), c.others);
        EXPECT_EQ(list->isEmpty(), c.devices.empty());
    }
    EXPECT_EQ(app::DeviceManagementModel::iconName(app::DeviceType::linux), "desktopcomputer");
    EXPECT_EQ(app::DeviceManagementModel::iconName(app::DeviceType::ipad), "ipad");
}

TEST(DeviceAndPasskeyScreensTest, ANotificationReloadsAndAnOlderLoadFinishingLateIsDropped) {
    Screens s;
    // Holds back the reply to the first request, so that the second one can overtake it.
    auto held = std::make_shared<ReplyGate>();
    ScriptedAnswer old = ScriptedAnswer::reply(200, deviceList({{"old", true}}));
    old.gate = held;
    s.backend.server->script("GET", "/api/devices", old);
    s.backend.server->script("GET", "/api/devices", ScriptedAnswer::reply(200, deviceList({{"new", true}})));
    auto* list = s.open<app::DeviceManagementModel>(AccountSubDestination::of(Kind::deviceManagement));
    // The first request has to reach the backend and take the gated reply before the notification
    // starts another load. Otherwise the two requests could swap their answers.
    ASSERT_TRUE(spinUntil([&] { return s.backend.count("GET", "/api/devices") == 1; }));
    s.notifications.post(app::InProcessNotificationCenter::deviceAssignmentChanged);
    // The first reply is still held, so a finished list can come only from the second request.
    ASSERT_TRUE(spinUntil([&] { return list->body() == "list"; }));
    EXPECT_EQ(list->currentDeviceRow().value("id").toString(), "new");
    held->open();
    // The service takes the late list; the page keeps the newer one.
    ASSERT_TRUE(spinUntil([&] { return !s.devices->devices().isEmpty() && s.devices->devices().first().id == "old"; }));
    // Gives the page time to react to the late list. Checking straight away could pass merely
    // because its handler had not run yet.
    spinFor(milliseconds(10));
    EXPECT_EQ(list->currentDeviceRow().value("id").toString(), "new");
    EXPECT_EQ(list->body(), "list");

    // A failed reload keeps the list and shows the service's text; the next load clears it.
    s.backend.server->script("GET", "/api/devices", ScriptedAnswer::reply(500, R"({"error":"Backend <b>down</b>"})"));
    s.notifications.post(app::InProcessNotificationCenter::deviceAssignmentChanged);
    ASSERT_TRUE(spinUntil([&] { return list->body() == "error"; }));
    // The tags must come through unchanged, neither stripped nor escaped: the model hands on the
    // plain text of the service.
    EXPECT_EQ(list->errorMessage(), "Backend <b>down</b>");
    // The body reads "error", yet the device from the last good load is still held.
    EXPECT_TRUE(list->hasCurrentDevice());
}

// With only the keyring locked the user stays signed in: the device and
// passkey lists say that the keyring is what waits (not "Please sign in"),
// offer to unlock it instead of trying again, and load once it is open.
TEST(DeviceAndPasskeyScreensTest, ALockedKeyringIsNamedAndTheListsLoadOnceItIsUnlocked) {
    Screens s(true);
    app::AccountService& account = *s.harness.service;
    // These two assertions pin down the starting point: the user is signed in, but the connection
    // is degraded because of the keyring. Without both, the page could fail for another reason.
    ASSERT_TRUE(account.authState().isSignedIn());
    ASSERT_EQ(account.backendConnectionState().reason, app::BackendConnectionState::DegradedReason::keychainUnavailable);
    const QString keyringText =
        "The keyring that holds your sign-in is locked. Unlock it to reach your account.";

    auto* list = s.open<app::DeviceManagementModel>(AccountSubDestination::of(Kind::deviceManagement));
    ASSERT_TRUE(list);
    ASSERT_TRUE(spinUntil([&] { return list->body() == "error"; }));
    EXPECT_EQ(list->errorMessage(), keyringText);
    EXPECT_TRUE(list->offersKeyringUnlock());
    // The page finds out about the locked keyring without asking the backend.
    EXPECT_EQ(s.backend.count("GET", "/api/devices"), 0u);

    // The prompt dismissed (the launch's first): the keyring stays locked and so does the text.
    ASSERT_TRUE(spinUntil([&] { return !list->isUnlockingKeyring(); }));
    // The launch has already asked for the keyring, so the test counts from here. It first waited
    // for that earlier attempt to end, so that the next prompt is clearly its own.
    const int asked = s.harness.store.unlocks;
    list->unlockKeyring();
    // Waits for both signs: the raised count shows that the prompt ran, and the cleared flag that
    // its outcome was handled. The flag alone might be read at the wrong moment.
    ASSERT_TRUE(spinUntil([&] { return s.harness.store.unlocks == asked + 1 && !list->isUnlockingKeyring(); }));
    EXPECT_EQ(list->errorMessage(), keyringText);
    EXPECT_TRUE(list->offersKeyringUnlock());

    s.harness.store.unlockGranted = true;
    list->unlockKeyring();
    // Nobody calls load() here, so unlocking has to start it. The count below confirms that this
    // took exactly one request.
    ASSERT_TRUE(spinUntil([&] { return list->body() == "list"; }));
    EXPECT_FALSE(list->offersKeyringUnlock());
    EXPECT_EQ(account.backendConnectionState(), app::BackendConnectionState::online());
    EXPECT_EQ(s.backend.count("GET", "/api/devices"), 1u);

    // Another failure is the service's own, with "Try Again".
    s.screen->navigateToRoot();
    s.backend.server->script("GET", "/api/auth/passkeys", ScriptedAnswer::reply(500, R"({"error":"List failed"})"));
    auto* passkeys = s.open<app::PasskeyManagementModel>(AccountSubDestination::of(Kind::passkeyManagement));
    ASSERT_TRUE(passkeys);
    ASSERT_TRUE(spinUntil([&] { return !passkeys->isLoading(); }));
    EXPECT_FALSE(passkeys->errorMessage().isEmpty());
    // The keyring is open now, so a backend failure must bring neither the keyring text nor the
    // offer to unlock it.
    EXPECT_NE(passkeys->errorMessage(), keyringText);
    EXPECT_FALSE(passkeys->offersKeyringUnlock());
}

TEST(DeviceAndPasskeyScreensTest, RemovalFailuresShowTheServiceText) {
    struct Case {
        std::string body;
        QString message;
    };
    // A JSON body supplies its own error text. A body that is not JSON, such as the HTML page
    // here, falls back to a sentence with the status code, so no markup reaches the user.
    const std::vector<Case> cases = {
        {R"({"error":"Device not registered"})", "Device not registered"},
        {"<html>not found</html>", "Request failed with status 404"},
    };
    Screens s;
    // The id contains a slash on purpose. It must travel as %2F, because a bare slash would split
    // the id into two path segments and miss the scripted address.
    auto* form = s.open<app::RemoveDeviceForm>(AccountSubDestination::removeDevice("dev/1", "Laptop", false));
    ASSERT_TRUE(form);
    for (const Case& c : cases) {
        s.backend.server->script("DELETE", "/api/devices/dev%2F1", ScriptedAnswer::reply(404, c.body));
        form->remove();
        ASSERT_TRUE(spinUntil([&] { return !form->isLoading(); }));
        EXPECT_EQ(form->errorMessage(), c.message);
        EXPECT_FALSE(form->showSuccess());
        // After a failure the form can be used again, and the next case presses remove on this
        // same form.
        EXPECT_TRUE(form->canRemove());
    }
    form->dismissError();
    EXPECT_FALSE(form->hasError());
    EXPECT_EQ(s.backend.count("DELETE", "/api/devices/dev%2F1"), 2u);
}

TEST(DeviceAndPasskeyScreensTest, RemovalRunsInOrderAndHoldsBackAndEscape) {
    for (bool current : {false, true}) {
        SCOPED_TRACE(current ? "current device" : "other device");
        Screens s;
        // Opened first so that the form sits at depth 2 with the list beneath it. The depth check
        // at the end needs that to tell one step back from a return to the root.
        s.open<app::DeviceManagementModel>(AccountSubDestination::of(Kind::deviceManagement));
        auto* form = s.open<app::RemoveDeviceForm>(AccountSubDestination::removeDevice("d-2", "Phone", current));
        const int entry = s.screen->topEntry();
        std::vector<std::string> order;
        // The stack is watched from outside: the entry on top no longer being the form's is
        // recorded as "onSuccess". The notification writes to the same vector, which makes the
        // order of the two events comparable.
        QObject::connect(s.screen.get(), &app::AccountScreenModel::stackChanged, [&] {
            if (s.screen->topEntry() != entry) order.push_back("onSuccess");
        });
        s.notifications.observe(app::InProcessNotificationCenter::deviceAssignmentChanged,
                                [&](const std::any&) { order.push_back("notification"); });
        s.backend.server->script("DELETE", "/api/devices/d-2",
                                 ScriptedAnswer::reply(200, R"({"success":true,"message":"removed"})"));
        // Reloading the user fails on purpose. Leaving the form and posting the notification must
        // happen all the same.
        s.backend.server->script("GET", "/api/auth/me", ScriptedAnswer::reply(500, R"({"error":"later"})"));
        form->remove();
        // Must do nothing. The single DELETE and the single successPause counted at the end prove
        // it.
        form->remove();  // a second press while it runs
        EXPECT_FALSE(s.screen->route(entry, "onBack"));  // back and Escape while loading
        ASSERT_TRUE(spinUntil([&] { return form->showSuccess(); }));
        EXPECT_FALSE(form->isLoading());
        // Back stays blocked after the success too, until the pause has ended and the form leaves
        // by itself.
        EXPECT_FALSE(s.screen->route(entry, "onBack"));  // and once done
        EXPECT_EQ(s.backend.count("GET", "/api/auth/me"), 0u);
        // The pause is 800 ms: at 799 nothing may have happened yet, neither the user reload nor a
        // stack change nor the notification, and the one further millisecond releases them.
        s.advance(milliseconds(799));
        spinFor(milliseconds(5));
        EXPECT_EQ(s.backend.count("GET", "/api/auth/me"), 0u);
        EXPECT_TRUE(order.empty());
        s.advance(milliseconds(1));
        ASSERT_TRUE(spinUntil([&] { return order.size() >= 2; }));
        // The form leaves first and the notification follows, so a page that reloads on it does so
        // when the form is no longer on top.
        EXPECT_EQ(order, (std::vector<std::string>{"onSuccess", "notification"}));
        const auto paths = s.paths();
        const auto removal = std::find(paths.begin(), paths.end(), "DELETE /api/devices/d-2");
        const auto me = std::find(paths.begin(), paths.end(), "GET /api/auth/me");
        ASSERT_NE(removal, paths.end());
        ASSERT_NE(me, paths.end());
        // Both iterators point into the same vector, so comparing them compares the positions of
        // the two requests: the removal comes before the user is read again.
        EXPECT_LT(removal, me);
        EXPECT_EQ(s.backend.count("DELETE", "/api/devices/d-2"), 1u);
        // Removing another device returns to the list, from depth 2 to 1. Removing this computer
        // goes all the way to the root.
        EXPECT_EQ(s.screen->depth(), current ? 0 : 1);
        EXPECT_EQ(std::count(s.harness.scheduler.delays.begin(), s.harness.scheduler.delays.end(),
                             app::RemoveDeviceForm::successPause),
                  1);
    }
}

TEST(DeviceAndPasskeyScreensTest, PasskeyListStates) {
    Screens s;
    s.backend.server->script("GET", "/api/auth/passkeys", ScriptedAnswer::reply(500, R"({"error":"List failed"})"));
    auto* page = s.open<app::PasskeyManagementModel>(AccountSubDestination::of(Kind::passkeyManagement));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body(), "loading");
    ASSERT_TRUE(spinUntil([&] { return !page->isLoading(); }));
    // No list has been loaded yet, so the error takes the whole page. Once rows exist, the same
    // failure leaves the body at "content" and shows above them.
    EXPECT_EQ(page->body(), "errorOnly");
    EXPECT_FALSE(page->errorMessage().isEmpty());

    // The repeated p1 is deliberate: the page must show all three rows as sent, and a later delete
    // of p1 has to remove both copies.
    s.backend.server->script("GET", "/api/auth/passkeys", ScriptedAnswer::reply(200, passkeyList({"p1", "p2", "p1"})));
    page->load();  // "Try Again"
    EXPECT_EQ(page->body(), "loading");
    EXPECT_FALSE(page->hasError());
    ASSERT_TRUE(spinUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(page->body(), "content");
    EXPECT_EQ(Screens::rowIds(page->passkeyRows()), (QStringList{"p1", "p2", "p1"}));

    // A failed reload with a list shows the banner over it.
    s.backend.server->script("GET", "/api/auth/passkeys", ScriptedAnswer::reply(500, R"({"error":"List failed"})"));
    page->load();
    ASSERT_TRUE(spinUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(page->body(), "content");
    EXPECT_TRUE(page->hasError());
    EXPECT_EQ(page->passkeyRows().size(), 3);
    page->dismissError();
    EXPECT_FALSE(page->hasError());

    // Deleting: cancel sends nothing; a failure keeps the rows; a success
    // drops every entry of that id, and only once the backend agreed.
    const std::string path = app::AccountService::passkeyPath("p1").toStdString();
    // askDelete() only opens the confirmation; a request is sent by confirmDelete(). Cancelling in
    // between must therefore leave the DELETE count at zero.
    page->askDelete("p1");
    EXPECT_TRUE(page->showDeleteConfirmation());
    EXPECT_TRUE(page->deleteMessage().contains("\"Key p1\""));
    page->cancelDelete();
    EXPECT_FALSE(page->showDeleteConfirmation());
    EXPECT_EQ(s.backend.count("DELETE", path), 0u);
    s.backend.server->script("DELETE", path, ScriptedAnswer::reply(500, R"({"error":"Delete failed"})"));
    page->askDelete("p1");
    page->confirmDelete();
    ASSERT_TRUE(spinUntil([&] { return !page->isDeleting(); }));
    EXPECT_TRUE(page->hasError());
    EXPECT_EQ(page->passkeyRows().size(), 3);

    // The successful delete is held back so that the page can be checked while the request is
    // under way.
    auto gate = std::make_shared<ReplyGate>();
    ScriptedAnswer held = ScriptedAnswer::reply(200, R"({"success":true})");
    held.gate = gate;
    s.backend.server->script("DELETE", path, held);
    page->askDelete("p1");
    page->confirmDelete();
    // Starting a new delete clears the error that the failed one left.
    EXPECT_FALSE(page->hasError());
    // Two requests by now: the failed one and this one, which has arrived but is not answered. The
    // rows must all still be there at this point.
    ASSERT_TRUE(spinUntil([&] { return s.backend.count("DELETE", path) == 2; }));
    EXPECT_EQ(page->passkeyRows().size(), 3);
    // Confirmed while p1 is still being deleted, so it must be ignored and not queued. The last
    // check finds no DELETE for p2 even after the first one has finished.
    page->askDelete("p2");
    page->confirmDelete();  // one delete at a time
    gate->open();
    ASSERT_TRUE(spinUntil([&] { return !page->isDeleting(); }));
    // Both p1 entries go with the one request, which takes the list from three rows to one.
    EXPECT_EQ(Screens::rowIds(page->passkeyRows()), QStringList{"p2"});
    EXPECT_EQ(s.backend.count("DELETE", app::AccountService::passkeyPath("p2").toStdString()), 0u);
}

TEST(DeviceAndPasskeyScreensTest, AddingAppendsWithoutReloadAndACancelShowsNothing) {
    Screens s;
    auto* page = s.open<app::PasskeyManagementModel>(AccountSubDestination::of(Kind::passkeyManagement));
    // No reply is scripted, so the backend answers for itself. An account without passkeys gives
    // "content" with no rows, not an error.
    ASSERT_TRUE(spinUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(page->body(), "content");
    EXPECT_TRUE(page->passkeyRows().isEmpty());

    // An empty optional stands for a prompt that the user dismissed, while a value, as set further
    // down, lets it go through. A cancel is not a failure, so no error may show.
    s.prompt.automatic = std::optional<int>();  // the user cancels
    page->add();
    EXPECT_TRUE(page->isAdding());
    ASSERT_TRUE(spinUntil([&] { return !page->isAdding(); }));
    EXPECT_FALSE(page->hasError());
    EXPECT_TRUE(page->passkeyRows().isEmpty());

    s.prompt.automatic = std::optional<int>(0);
    // The backend stamps in whole seconds: read the page at its clock.
    const qint64 before = s.backend.server->now();
    page->add();
    page->add();  // pressed again while adding
    ASSERT_TRUE(spinUntil([&] { return !page->isAdding(); }));
    const qint64 after = s.backend.server->now();
    page->setNow([after] { return QDateTime::fromSecsSinceEpoch(after, Qt::UTC); });
    EXPECT_FALSE(page->hasError());
    ASSERT_EQ(page->passkeyRows().size(), 1);
    // The new row is added from the reply to the registration, without fetching the list again.
    EXPECT_EQ(s.backend.count("GET", "/api/auth/passkeys"), 1u);  // the first load only
    // One dialog for the cancelled attempt and one for the successful one. The second press while
    // adding opened none.
    EXPECT_EQ(s.prompt.dialogs.size(), 2u);
    const QVariantMap row = page->passkeyRows().first().toMap();
    const QString added = row.value("addedText").toString();
    // Reading the backend's clock on both sides of the request bounds the creation time. With
    // before 100 and after 101 the key may carry either second, so "now" and "1s ago" are both
    // right; with equal readings only "now" is.
    if (before == after)
        EXPECT_EQ(added, "now");
    else {  // a second boundary fell inside the request
        QStringList texts{"now"};
        for (qint64 n = 1; n <= after - before; ++n) texts << QString("%1s ago").arg(n);
        EXPECT_TRUE(texts.contains(added)) << added.toStdString();
    }
    EXPECT_EQ(page->renameArguments(row.value("id").toString()).value(1).toString(), "test-host");
}

TEST(DeviceAndPasskeyScreensTest, RenameEnableTableAndOneRequest) {
    Screens s;
    s.open<app::PasskeyManagementModel>(AccountSubDestination::of(Kind::passkeyManagement));
    // Goes through the list page's route with the id and the current name, as its rename button
    // would, so the hand-over of both values is tested too.
    s.screen->route(s.screen->topEntry(), "onRenamePasskey", {"pk-1", "Work key"});
    auto* form = qobject_cast<app::RenamePasskeyForm*>(s.screen->form());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->newName(), "Work key");
    struct Case {
        QString name;
        bool enabled;
    };
    // The new name is compared exactly, without trimming or ignoring case: "work key" and "Work
    // key " both count as changes. Saving is refused only for the empty and the unchanged name.
    for (const Case& c : std::vector<Case>{{"Work key", false}, {"", false}, {"work key", true}, {" Work key", true},
                                          {"Work key ", true}, {"Home", true}}) {
        form->setNewName(c.name);
        EXPECT_EQ(form->canSave(), c.enabled) << c.name.toStdString();
    }
    const std::string path = app::AccountService::passkeyPath("pk-1").toStdString();
    s.backend.server->script("PATCH", path, ScriptedAnswer::reply(404, R"({"error":"Passkey not found"})"));
    form->setNewName(" Home ");
    form->save();
    const int entry = s.screen->topEntry();
    EXPECT_FALSE(s.screen->route(entry, "onBack"));  // Escape while saving
    // A second save while the first runs must send nothing, which the count of one PATCH confirms.
    form->save();  // Return while it runs
    ASSERT_TRUE(spinUntil([&] { return !form->isLoading(); }));
    EXPECT_EQ(s.backend.count("PATCH", path), 1u);
    EXPECT_FALSE(form->errorMessage().isEmpty());
    EXPECT_EQ(form->nameStateName(), "error");
    // What the user typed stays in the field after a failure, outer spaces included, so the
    // attempt can be repeated.
    EXPECT_EQ(form->newName(), " Home ");
    form->dismissError();
    EXPECT_EQ(form->nameStateName(), "normal");
    // The same route that was refused during the save works again once the form is idle, and leads
    // back to the passkey list.
    EXPECT_TRUE(s.screen->route(entry, "onBack"));
    EXPECT_EQ(s.screen->topKind(), "passkeyManagement");
}

TEST(DeviceAndPasskeyScreensTest, SetupPromptRecordsThenCompletesOnceAt1500Ms) {
    Screens s;
    auto* prompt = s.open<app::PasskeySetupPromptForm>(AccountSubDestination::of(Kind::passkeySetupPrompt));
    ASSERT_TRUE(prompt);
    const int entry = s.screen->topEntry();
    // Unlike the other forms, this prompt refuses back even while nothing is running; it is left
    // through onSkip or by completing the setup.
    EXPECT_FALSE(s.screen->route(entry, "onBack"));
    // Turns true when a state change finds the success showing and the setup already recorded. It
    // guards the order in which the form works: first store the completion, then show it.
    bool completedWhenShown = false;
    QObject::connect(prompt, &app::AccountForm::stateChanged, [&] {
        if (prompt->showSuccess() && !completedWhenShown) completedWhenShown = s.promotion->isSetupCompleted();
    });
    s.backend.server->script("GET", "/api/auth/me", ScriptedAnswer::reply(500, R"({"error":"later"})"));
    int pushes = 0;
    // Connected after the prompt was opened, so that opening does not count and the one expected
    // change is the move to the next page.
    QObject::connect(s.screen.get(), &app::AccountScreenModel::stackChanged, [&] { ++pushes; });
    prompt->setUp();
    EXPECT_TRUE(prompt->isRegistering());
    EXPECT_FALSE(s.screen->route(entry, "onSkip"));  // skip is held while registering
    ASSERT_TRUE(spinUntil([&] { return prompt->showSuccess(); }));
    EXPECT_TRUE(completedWhenShown);
    EXPECT_EQ(s.backend.count("GET", "/api/auth/me"), 1u);
    // The pause here is 1500 ms: at 1499 the prompt is still on top, and one millisecond later the
    // email page is.
    s.advance(milliseconds(1499));
    EXPECT_EQ(s.screen->topKind(), "passkeySetupPrompt");
    s.advance(milliseconds(1));
    EXPECT_EQ(s.screen->topKind(), "verifyEmail");
    // Running the clock well past the pause would reveal a second timer. The count stays at one,
    // and the depth of 2 shows the email page lying on top of the prompt.
    s.advance(milliseconds(5000));
    EXPECT_EQ(pushes, 1);
    EXPECT_EQ(s.screen->depth(), 2);
}

TEST(DeviceAndPasskeyScreensTest, SetupPromptHandOffActsOnlyWhileOnTopAndSkipWritesNothing) {
    {
        Screens s;
        auto* prompt = s.open<app::PasskeySetupPromptForm>(AccountSubDestination::of(Kind::passkeySetupPrompt));
        prompt->setUp();
        ASSERT_TRUE(spinUntil([&] { return prompt->showSuccess(); }));
        // Leaves while the pause is still running. When it ends, the hand-off must notice that the
        // prompt is no longer on top and push nothing, or the email page would appear over the
        // root.
        s.screen->navigateToRoot();  // e.g. signed out meanwhile
        s.advance(milliseconds(1500));
        spinFor(milliseconds(5));
        EXPECT_EQ(s.screen->depth(), 0);
    }
    {
        Screens s;
        auto* prompt = s.open<app::PasskeySetupPromptForm>(AccountSubDestination::of(Kind::passkeySetupPrompt));
        s.prompt.automatic = std::optional<int>();  // cancelled: nothing shows, nothing is written
        prompt->setUp();
        ASSERT_TRUE(spinUntil([&] { return !prompt->isRegistering(); }));
        EXPECT_FALSE(prompt->hasError());
        EXPECT_FALSE(s.promotion->isSetupCompleted());
        // Skip was refused during a registration but works again after the cancel. It moves on
        // without marking the setup as completed.
        EXPECT_TRUE(s.screen->route(s.screen->topEntry(), "onSkip"));
        EXPECT_FALSE(s.promotion->isSetupCompleted());
        EXPECT_EQ(s.screen->topKind(), "verifyEmail");
        EXPECT_EQ(s.backend.count("POST", "/api/auth/passkey/register/complete"), 0u);
    }
}

TEST(DeviceAndPasskeyScreensTest, RelativeDatesInBothStyles) {
    // A fixed moment in place of the real clock keeps the expected texts the same on every run.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    struct Case {
        qint64 offset;
        QString shortText;
        QString abbreviated;
    };
    // Negative offsets lie in the past, positive ones in the future. Units are cut off, not
    // rounded: 20 days are 2.86 weeks and read "2 wk. ago", and 400 days read "in 1 yr.". At zero
    // the styles differ in more than length, "0 sec. ago" against "now".
    const std::vector<Case> cases = {
        {0, "0 sec. ago", "now"},
        {-45, "45 sec. ago", "45s ago"},
        {-3 * 3600, "3 hr. ago", "3h ago"},
        {-86400, "1 day ago", "1d ago"},
        {-20 * 86400, "2 wk. ago", "2w ago"},
        {400 * 86400, "in 1 yr.", "in 1y"},
    };
    for (const Case& c : cases) {
        const QDateTime moment = now.addSecs(c.offset);
        EXPECT_EQ(app::RelativeDateText::format(moment, now, app::RelativeDateText::Style::shortUnits), c.shortText);
        EXPECT_EQ(app::RelativeDateText::format(moment, now, app::RelativeDateText::Style::abbreviated), c.abbreviated);
    }
}

}  // namespace
}  // namespace ferrow::test
