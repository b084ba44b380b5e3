/*
 * Drives the account screen's model and checks its navigation stack after deep links, auth state
 * changes, named page callbacks, and the page appearing or being taken down. A fixture supplies
 * the model, router and account service, and a test compares the stack's kinds, bottom entry
 * first, with an expected list. Pauses run on the harness's manual clock and end only when a test
 * advances it, while backend requests are waited for by spinning. The parental tests put a fake
 * daemon behind a real lock manager, and its calls stay pending until the test answers them.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHash>
#include <QPointer>

#include "app/core/account/AccountSubDestination.h"
#include "app/core/account/ForgotPasswordForm.h"
#include "app/core/account/RegistrationForm.h"
#include "app/core/account/ResetPasswordForm.h"
#include "app/core/account/SignInForm.h"
#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/parental/ParentalLockActions.h"
#include "app/core/parental/PinChangeModel.h"
#include "app/core/parental/PinRemovalModel.h"
#include "app/core/parental/PinSetupModel.h"
#include "core/account/AccountScreenFixture.h"
#include "core/parental/FakeParentalDaemon.h"

namespace ferrow::test {
namespace {

using app::AccountSubDestination;
using app::AuthState;
using app::DeepLinkDestination;
using Kind = AccountSubDestination::Kind;

// A signed-in user whose only varying field is the verified flag, so any difference between two
// transitions to signed in comes from that flag alone.
app::UserAccount user(bool verified) {
    app::UserAccount account;
    account.id = "u-1";
    account.email = "user@example.com";
    account.region = "eu";
    account.emailVerified = verified;
    return account;
}

// Reduces the stack to its kinds, with the last element being the top page. Tokens, codes and
// names are dropped here, so a test that cares about them has to read top() as well.
std::vector<Kind> kinds(const app::AccountScreenModel& screen) {
    std::vector<Kind> result;
    for (const auto& d : screen.stack()) result.push_back(d.kind);
    return result;
}

TEST(AccountSubDestinationTest, EqualityAndHashAreMemberWise) {
    EXPECT_EQ(AccountSubDestination::verifyEmail(), AccountSubDestination::verifyEmail());
    // An absent code and a present but null one are different destinations, because the prefill
    // code is an optional and not a plain string.
    EXPECT_NE(AccountSubDestination::verifyEmail(), AccountSubDestination::verifyEmail(QString()));
    EXPECT_NE(AccountSubDestination::verifyEmail("1"), AccountSubDestination::verifyEmail("2"));
    EXPECT_NE(AccountSubDestination::resetPassword("a"), AccountSubDestination::resetPassword("b"));
    EXPECT_EQ(AccountSubDestination::removeDevice("d", "n", true), AccountSubDestination::removeDevice("d", "n", true));
    EXPECT_NE(AccountSubDestination::removeDevice("d", "n", true), AccountSubDestination::removeDevice("d", "n", false));
    // Both carry the same two strings, so only the kind can tell them apart; comparing the payload
    // alone would mix up devices and passkeys.
    EXPECT_NE(AccountSubDestination::renameDevice("d", "n"), AccountSubDestination::renamePasskey("d", "n"));
    // Equal values must give equal hashes, or a lookup in a hash container would miss an entry
    // that is there.
    EXPECT_EQ(qHash(AccountSubDestination::renameDevice("d", "n")), qHash(AccountSubDestination::renameDevice("d", "n")));
    // Through the navigation stack's variants as well.
    EXPECT_EQ(AccountSubDestination::verifyEmail("1").toVariant(), AccountSubDestination::verifyEmail("1").toVariant());
    EXPECT_NE(AccountSubDestination::verifyEmail("1").toVariant(), AccountSubDestination::verifyEmail().toVariant());
    EXPECT_EQ(AccountSubDestination::fromVariant(AccountSubDestination::resetPassword("t").toVariant())->token, "t");
    // A variant holding something else, here a plain string, yields an empty optional and not a
    // default destination.
    EXPECT_FALSE(AccountSubDestination::fromVariant(QVariant(QStringLiteral("login"))).has_value());
}

TEST(AccountNavigationTest, DeepLinksByAuthState) {
    // For unknown the fixture is left as it was built, with neither signIn nor signOut called.
    enum class Signed { out, in, unknown };
    struct Case {
        DeepLinkDestination link;
        Signed state;
        std::vector<Kind> pushed;
        bool cleared;
    };
    // Each row gives the pages a link pushes and whether the router then forgets it. Password
    // reset opens in all three states. Registration opens only when signed out, yet the link is
    // used up in the other states too, so it cannot fire later. An account link pushes nothing and
    // stays pending.
    const std::vector<Case> cases = {
        {DeepLinkDestination::resetPassword("tok"), Signed::out, {Kind::resetPassword}, true},
        {DeepLinkDestination::resetPassword("tok"), Signed::in, {Kind::resetPassword}, true},
        {DeepLinkDestination::resetPassword("tok"), Signed::unknown, {Kind::resetPassword}, true},
        {DeepLinkDestination::verifyEmail("123456"), Signed::out, {Kind::verifyEmail}, true},
        {DeepLinkDestination::verifyEmail(std::nullopt), Signed::unknown, {Kind::verifyEmail}, true},
        {DeepLinkDestination::of(DeepLinkDestination::Kind::registration), Signed::out, {Kind::registration}, true},
        {DeepLinkDestination::of(DeepLinkDestination::Kind::registration), Signed::in, {}, true},
        {DeepLinkDestination::of(DeepLinkDestination::Kind::registration), Signed::unknown, {}, true},
        {DeepLinkDestination::of(DeepLinkDestination::Kind::account), Signed::out, {}, false},
        {DeepLinkDestination::of(DeepLinkDestination::Kind::account), Signed::in, {}, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        // A fresh fixture for each row keeps a link that stays pending, as the account link does,
        // from reaching the next row.
        AccountScreenFixture f;
        if (c.state == Signed::out) f.signOut();
        if (c.state == Signed::in) f.signIn();
        // Signing in an unverified user pushes the verification page by itself. Without this
        // return to the root that page would be counted among those the link pushed.
        f.screen->navigateToRoot();
        f.router.setPendingDestination(c.link);
        auto pushed = kinds(*f.screen);
        EXPECT_EQ(pushed, c.pushed);
        // Compares two booleans: whether the router's pending link is now none, and whether the
        // row expects it to be.
        EXPECT_EQ(f.router.pendingDestination().kind == DeepLinkDestination::Kind::none, c.cleared);
    }
}

// A link is pushed over what is already open and does not replace it, so going back from the reset
// page leads to the login page the user came from.
TEST(AccountNavigationTest, LinkValuesReachTheDestinationAndStackOnTop) {
    AccountScreenFixture f;
    f.signOut();
    f.screen->open("login");
    f.router.setPendingDestination(DeepLinkDestination::resetPassword("a token"));
    ASSERT_EQ(kinds(*f.screen), (std::vector<Kind>{Kind::login, Kind::resetPassword}));
    EXPECT_EQ(f.screen->top()->token, "a token");
    f.screen->navigateBack();
    EXPECT_EQ(f.screen->topKind(), "login");
    // The letter in the code is deliberate input: the value must arrive exactly as the link gave
    // it, with no filtering down to digits on the way.
    f.router.setPendingDestination(DeepLinkDestination::verifyEmail("12a456"));
    EXPECT_EQ(f.screen->top()->prefillCode, std::optional<QString>("12a456"));
}

// Passes the old and new state straight to the handler, which makes transitions testable without
// bringing the service into each state.
TEST(AccountNavigationTest, AuthStateTransitions) {
    struct Case {
        const char* name;
        AuthState from;
        AuthState to;
        std::vector<AccountSubDestination> before;
        std::vector<Kind> after;
    };
    const auto in = [](bool verified) { return AuthState::signedIn(user(verified)); };
    // Two entries, so that a row can tell clearing the whole stack from popping just the top page.
    const auto deep = std::vector<AccountSubDestination>{AccountSubDestination::of(Kind::deviceManagement),
                                                         AccountSubDestination::renameDevice("d", "n")};
    // The old state matters as much as the new one. Signed in to signed out clears the stack, but
    // unknown to signed out keeps it, since nobody was signed in before. A verified sign-in from
    // signed out clears the login page, while a restore from unknown leaves open pages alone. An
    // unverified sign-in adds verification on top, except over registration, the passkey prompt or
    // a verification page already there; for example login becomes login, verifyEmail, but
    // registration stays as it is.
    const std::vector<Case> cases = {
        {"sign-out from depth 2", in(true), AuthState::signedOut(), deep, {}},
        {"sign-out from the root", in(false), AuthState::signedOut(), {}, {}},
        {"unknown never clears", in(true), AuthState::unknown(), deep, {Kind::deviceManagement, Kind::renameDevice}},
        {"unknown to signed out keeps", AuthState::unknown(), AuthState::signedOut(), deep,
         {Kind::deviceManagement, Kind::renameDevice}},
        {"restore, verified", AuthState::unknown(), in(true), deep, {Kind::deviceManagement, Kind::renameDevice}},
        {"restore, unverified", AuthState::unknown(), in(false), {}, {Kind::verifyEmail}},
        {"sign-in, verified", AuthState::signedOut(), in(true), {AccountSubDestination::of(Kind::login)}, {}},
        {"sign-in, unverified", AuthState::signedOut(), in(false), {AccountSubDestination::of(Kind::login)},
         {Kind::login, Kind::verifyEmail}},
        {"sign-in under the passkey prompt", AuthState::signedOut(), in(false),
         {AccountSubDestination::of(Kind::registration), AccountSubDestination::of(Kind::passkeySetupPrompt)},
         {Kind::registration, Kind::passkeySetupPrompt}},
        {"sign-in from the registration form", AuthState::signedOut(), in(false),
         {AccountSubDestination::of(Kind::registration)}, {Kind::registration}},
        {"verification already on top", AuthState::signedOut(), in(false), {AccountSubDestination::verifyEmail("1")},
         {Kind::verifyEmail}},
    };
    AccountScreenFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so each has to start by removing the pages the previous row
        // left.
        f.screen->navigateToRoot();
        for (const auto& d : c.before) f.screen->navigate(d);
        f.screen->handleAuthStateChange(c.from, c.to);
        EXPECT_EQ(kinds(*f.screen), c.after);
    }
}

// Covers the same rules end to end: here the service's own state changes move the stack, and no
// test code calls the handler.
TEST(AccountNavigationTest, FollowsTheServiceWhenSigningInAndOut) {
    AccountScreenFixture f;
    f.signOut();
    EXPECT_EQ(f.screen->rootContent(), "signedOut");
    f.screen->open("login");
    f.signIn();  // a new account, not yet verified
    EXPECT_EQ(f.screen->rootContent(), "signedIn");
    // Guards the expectation that follows: a verified user would get no verification page, and the
    // stack check would then fail for a misleading reason.
    ASSERT_FALSE(f.service().authState().user->emailVerified);
    EXPECT_EQ(kinds(*f.screen), (std::vector<Kind>{Kind::login, Kind::verifyEmail}));
    f.screen->open("deviceManagement");
    // Login, verification and device management are stacked by now, so a depth of zero afterwards
    // shows that logging out clears everything and does not just go back one page.
    runTask(f.service().logout());
    EXPECT_EQ(f.screen->rootContent(), "signedOut");
    EXPECT_EQ(f.screen->depth(), 0);
}

// Pages report to the model by callback name. The model picks the next step from the kind of page
// on top, the name and the arguments, so the same name can lead to different places.
TEST(AccountNavigationTest, RouterCallbacks) {
    struct Case {
        const char* name;
        std::vector<AccountSubDestination> before;
        QString callback;
        QVariantList arguments;
        std::vector<Kind> after;
    };
    const auto of = AccountSubDestination::of;
    // onSuccess shows how much depends on the page. Login, reset and verification go to the root,
    // even with a login page beneath. Forgot password pops one entry, back to login. Registration
    // moves on to the passkey prompt. Removing a device depends on the flag in its destination:
    // true, for this device, goes to the root, and false pops back to the device list. A callback
    // the page does not know leaves the stack unchanged.
    const std::vector<Case> cases = {
        {"login forgot", {of(Kind::login)}, "onForgotPassword", {}, {Kind::login, Kind::forgotPassword}},
        {"login register", {of(Kind::login)}, "onRegister", {}, {Kind::login, Kind::registration}},
        {"login success", {of(Kind::login)}, "onSuccess", {}, {}},
        {"register success", {of(Kind::registration)}, "onSuccess", {}, {Kind::registration, Kind::passkeySetupPrompt}},
        {"forgot success", {of(Kind::login), of(Kind::forgotPassword)}, "onSuccess", {}, {Kind::login}},
        {"reset success", {of(Kind::login), AccountSubDestination::resetPassword("")}, "onSuccess", {}, {}},
        {"verify success", {of(Kind::login), AccountSubDestination::verifyEmail()}, "onSuccess", {}, {}},
        {"pin pages", {of(Kind::parentalControls)}, "onChangePIN", {}, {Kind::parentalControls, Kind::changePIN}},
        {"rename device", {of(Kind::deviceManagement)}, "onRenameDevice", {"d1", "Laptop"},
         {Kind::deviceManagement, Kind::renameDevice}},
        {"remove this device", {of(Kind::deviceManagement), AccountSubDestination::removeDevice("d1", "x", true)},
         "onSuccess", {}, {}},
        {"remove another device", {of(Kind::deviceManagement), AccountSubDestination::removeDevice("d2", "x", false)},
         "onSuccess", {}, {Kind::deviceManagement}},
        {"passkey prompt complete", {of(Kind::passkeySetupPrompt)}, "onComplete", {},
         {Kind::passkeySetupPrompt, Kind::verifyEmail}},
        {"rename passkey", {of(Kind::passkeyManagement)}, "onRenamePasskey", {"p", "Key"},
         {Kind::passkeyManagement, Kind::renamePasskey}},
        {"back", {of(Kind::login), of(Kind::registration)}, "onBack", {}, {Kind::login}},
        {"unknown callback", {of(Kind::login)}, "onSkip", {}, {Kind::login}},
    };
    AccountScreenFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.screen->navigateToRoot();
        for (const auto& d : c.before) f.screen->navigate(d);
        // Routing needs the id of the entry that sends the callback, so the current top entry is
        // read afresh for each row.
        f.screen->route(f.screen->topEntry(), c.callback, c.arguments);
        EXPECT_EQ(kinds(*f.screen), c.after);
    }
    f.screen->navigateToRoot();
    f.screen->navigate(of(Kind::deviceManagement));
    // The markup in the device name must reach the rename page untouched, neither escaped nor
    // stripped.
    f.screen->route(f.screen->topEntry(), "onRenameDevice", {"d1", "<b>Laptop</b>"});
    EXPECT_EQ(*f.screen->top(), AccountSubDestination::renameDevice("d1", "<b>Laptop</b>"));
}

TEST(AccountNavigationTest, ParentalPagesGetModelsOverTheOneLockManager) {
    AccountScreenFixture f;
    f.screen->open("parentalControls");
    EXPECT_EQ(f.screen->parentalModel(), nullptr);  // no lock manager handed in

    FakeParentalDaemon daemon;
    app::DaemonParentalLockManager lock(daemon.parental(), *f.harness.preferences,
                                        f.harness.log.logger.withCategory("ParentalLockManager"), false);
    // The lock manager arrives after a parental page was already opened without one, so the loop
    // goes to the root first and opens each page anew.
    f.useParentalLock(lock);
    const std::vector<std::pair<QString, const char*>> cases = {
        {"parentalControls", "ferrow::app::ParentalLockActions"},
        {"setupPIN", "ferrow::app::PinSetupModel"},
        {"changePIN", "ferrow::app::PinChangeModel"},
        {"disablePIN", "ferrow::app::PinRemovalModel"},
    };
    for (const auto& [kind, className] : cases) {
        SCOPED_TRACE(kind.toStdString());
        f.screen->navigateToRoot();
        f.screen->open(kind);
        QObject* model = f.screen->parentalModel();
        ASSERT_NE(model, nullptr);
        // The class name must match exactly, namespace included; a qobject_cast would also accept
        // a subclass.
        EXPECT_STREQ(model->metaObject()->className(), className);
        // Parental models are reachable through formObject() but are not account forms, so form()
        // stays null for these pages.
        EXPECT_EQ(f.screen->formObject(), model);
        EXPECT_EQ(f.screen->form(), nullptr);
        // Leaving the page takes its model with it.
        QPointer<QObject> gone(model);
        f.screen->navigateBack();
        EXPECT_EQ(f.screen->parentalModel(), nullptr);
        // An object released with deleteLater is destroyed only when its deferred delete event is
        // delivered. No event loop is running here, so the test delivers those events itself
        // before it checks the guarded pointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(gone.isNull());
    }
    // The parental page asks the daemon again when it opens.
    daemon.pending.clear();
    // Emptying the record just before the page opens means the comparison below sees only the
    // calls made by this opening.
    daemon.called.clear();
    f.screen->open("parentalControls");
    EXPECT_EQ(daemon.called, (std::vector<std::string>{"isParentalControlEnabled"}));
    f.screen->navigateToRoot();
}

// Walks one lock through set-up, change and removal. The steps depend on each other: the PIN set
// first is the current PIN for the change, and the changed PIN is the one that removes the lock.
TEST(AccountNavigationTest, PinFormsReturnToTheParentalPageWhenDone) {
    AccountScreenFixture f;
    FakeParentalDaemon daemon;
    app::DaemonParentalLockManager lock(daemon.parental(), *f.harness.preferences,
                                        f.harness.log.logger.withCategory("ParentalLockManager"), false);
    f.useParentalLock(lock);
    f.screen->open("parentalControls");
    daemon.answer(false);  // the page's load: parental control is off
    ASSERT_FALSE(lock.isEnabled());

    // Set-up: back is refused while the request runs; success goes back.
    ASSERT_TRUE(f.screen->route(f.screen->topEntry(), "onSetupPIN"));
    // The cast doubles as a check that the callback opened the right page, since another page's
    // model would give null.
    auto* setup = qobject_cast<app::PinSetupModel*>(f.screen->parentalModel());
    ASSERT_NE(setup, nullptr);
    setup->setPin("2468");
    setup->setConfirmPin("2468");
    setup->submit();
    ASSERT_TRUE(setup->isLoading());
    EXPECT_FALSE(f.screen->route(f.screen->topEntry(), "onBack"));
    EXPECT_EQ(kinds(*f.screen), (std::vector<Kind>{Kind::parentalControls, Kind::setupPIN}));
    // The set-up request must be first in the queue, which also shows that the page's earlier load
    // has been answered and is out of the way.
    ASSERT_EQ(daemon.pending.front().method, "enableParentalControl");
    EXPECT_EQ(daemon.pending.front().args, std::vector<QString>{"2468"});
    // Set-up has no pause after success: the answer alone takes the form back, with no advance of
    // the clock.
    daemon.acknowledge();
    EXPECT_TRUE(lock.isEnabled());
    EXPECT_EQ(kinds(*f.screen), (std::vector<Kind>{Kind::parentalControls}));
    daemon.pending.clear();  // the parental page's new load

    // Change: back only after the success banner's pause.
    ASSERT_TRUE(f.screen->route(f.screen->topEntry(), "onChangePIN"));
    auto* change = qobject_cast<app::PinChangeModel*>(f.screen->parentalModel());
    ASSERT_NE(change, nullptr);
    change->setCurrentPin("2468");
    change->setNewPin("1357");
    change->setConfirmPin("1357");
    change->submit();
    daemon.acknowledge();
    ASSERT_TRUE(change->showSuccess());
    // Stops one millisecond short of the pause. The form must still be open, and a request to go
    // back is refused even though the daemon has already accepted the change.
    f.harness.clock.advance(app::PinChangeModel::successPause - std::chrono::milliseconds(1));
    EXPECT_FALSE(f.screen->route(f.screen->topEntry(), "onBack"));
    EXPECT_EQ(kinds(*f.screen), (std::vector<Kind>{Kind::parentalControls, Kind::changePIN}));
    // This last millisecond completes the pause, and the form then goes back by itself.
    f.harness.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(kinds(*f.screen), (std::vector<Kind>{Kind::parentalControls}));
    // Returning to the parental page started another load. It is dropped so that the
    // acknowledgement further down meets the removal request and not this one.
    daemon.pending.clear();

    // Removal: success goes back with parental control off.
    ASSERT_TRUE(f.screen->route(f.screen->topEntry(), "onDisablePIN"));
    auto* removal = qobject_cast<app::PinRemovalModel*>(f.screen->parentalModel());
    ASSERT_NE(removal, nullptr);
    removal->setPin("1357");
    removal->submit();
    // As with set-up, back is refused while the daemon has not yet answered.
    EXPECT_FALSE(f.screen->route(f.screen->topEntry(), "onBack"));
    daemon.acknowledge();
    EXPECT_FALSE(lock.isEnabled());
    EXPECT_EQ(kinds(*f.screen), (std::vector<Kind>{Kind::parentalControls}));
}

// Reads the stored count of dismissals. A key that was never written counts as 0, so a before and
// after comparison works on fresh preferences too.
qint64 dismissals(AccountScreenFixture& f) {
    return f.harness.preferences->integerValue(app::PasskeySetupPromotionManager::dismissCountKey).value_or(0);
}

// Skipping has two effects, one more stored dismissal and a move on to verification. Comparing the
// whole destination also shows that no code is prefilled.
TEST(AccountNavigationTest, SkippingThePasskeyPromptRecordsOneDismissal) {
    AccountScreenFixture f;
    const qint64 before = dismissals(f);
    f.screen->navigate(AccountSubDestination::of(Kind::passkeySetupPrompt));
    EXPECT_TRUE(f.screen->route(f.screen->topEntry(), "onSkip"));
    EXPECT_EQ(dismissals(f), before + 1);
    EXPECT_EQ(*f.screen->top(), AccountSubDestination::verifyEmail());
}

// An entry id belongs to one push of a page, not to its kind or its depth. Callbacks that come
// late from a page already left can therefore be recognised and refused.
TEST(AccountNavigationTest, CallbacksOfAnEntryNoLongerOnTopDoNothing) {
    AccountScreenFixture f;
    f.screen->open("login");
    f.screen->open("forgotPassword");
    // Taken while the page is on top and kept after it is popped, to play the part of a late
    // sender.
    const int forgot = f.screen->topEntry();
    f.screen->navigateBack();
    f.screen->open("register");
    // The forgot-password form's late hand-off must not pop the registration form.
    EXPECT_FALSE(f.screen->route(forgot, "onSuccess"));
    EXPECT_EQ(kinds(*f.screen), (std::vector<Kind>{Kind::login, Kind::registration}));
    // Nor does an entry that returns to the same kind of page.
    f.screen->navigateBack();
    f.screen->open("forgotPassword");
    EXPECT_FALSE(f.screen->route(forgot, "onSuccess"));
    // The same callback on the same kind of page works with the current id, so the refusal above
    // is due to the old id alone.
    EXPECT_TRUE(f.screen->route(f.screen->topEntry(), "onSuccess"));
    EXPECT_EQ(f.screen->topKind(), "login");
}

// The same rule with a real form: it reaches its success state, is left before its pause ends, and
// must not act on the stack afterwards.
TEST(AccountNavigationTest, ALateHandOffFromALeftFormDoesNotPopTheNextPage) {
    AccountScreenFixture f;
    f.signOut();
    f.backend.server->ensureUser("late@example.com", "some password 1");
    f.screen->open("login");
    f.screen->open("forgotPassword");
    auto* forgot = qobject_cast<app::ForgotPasswordForm*>(f.screen->form());
    ASSERT_NE(forgot, nullptr);
    forgot->setEmail("late@example.com");
    forgot->submit();
    ASSERT_TRUE(spinUntil([&] { return forgot->showSuccess(); }));
    f.screen->navigateBack();
    f.screen->open("register");
    // Moves past the pause after which the left form would have handed off. Had that popped a
    // page, only login would remain.
    f.harness.clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(kinds(*f.screen), (std::vector<Kind>{Kind::login, Kind::registration}));
    ASSERT_NE(qobject_cast<app::RegistrationForm*>(f.screen->form()), nullptr);
}

// A form lives only while its entry is on top. Covering a page discards its form, and uncovering
// it builds a new one.
TEST(AccountNavigationTest, EachTopEntryGetsAFreshForm) {
    AccountScreenFixture f;
    f.screen->open("login");
    auto* first = qobject_cast<app::SignInForm*>(f.screen->form());
    ASSERT_NE(first, nullptr);
    first->setEmail("typed@example.com");
    f.screen->open("forgotPassword");
    EXPECT_NE(qobject_cast<app::ForgotPasswordForm*>(f.screen->form()), nullptr);
    f.screen->navigateBack();
    auto* again = qobject_cast<app::SignInForm*>(f.screen->form());
    ASSERT_NE(again, nullptr);
    // The address typed earlier is gone although the login entry itself never left the stack.
    EXPECT_TRUE(again->email().isEmpty());
    f.screen->navigate(AccountSubDestination::resetPassword("tok"));
    auto* reset = qobject_cast<app::ResetPasswordForm*>(f.screen->form());
    ASSERT_NE(reset, nullptr);
    // The token travels from the destination into the form that is built for it.
    EXPECT_EQ(reset->effectiveToken(), "tok");
    f.screen->navigateToRoot();
    EXPECT_EQ(f.screen->form(), nullptr);
}

TEST(AccountNavigationTest, BackOnAnEmptyStackChangesNothing) {
    AccountScreenFixture f;
    int changes = 0;
    QObject::connect(f.screen.get(), &app::AccountScreenModel::stackChanged, [&] { ++changes; });
    f.screen->navigateBack();
    EXPECT_EQ(f.screen->depth(), 0);
    EXPECT_EQ(changes, 0);
    // Zero is the id reported when nothing is open, and it must not count as a valid sender.
    EXPECT_FALSE(f.screen->route(0, "onBack"));
    f.screen->open("login");
    // Opening the page that is already on top pushes a second entry; equal neighbours are not
    // merged.
    f.screen->open("login");
    EXPECT_EQ(f.screen->depth(), 2);
    f.screen->navigateBack();
    EXPECT_EQ(f.screen->depth(), 1);
}

TEST(AccountNavigationTest, AppearOpensVerificationForAnUnverifiedUserOnce) {
    AccountScreenFixture f;
    f.signIn();
    ASSERT_FALSE(f.service().authState().user->emailVerified);
    // Removes the page that signing in pushed, so that what follows comes from appear() alone.
    f.screen->navigateToRoot();
    f.screen->appear();
    EXPECT_EQ(kinds(*f.screen), std::vector<Kind>{Kind::verifyEmail});
    // With verification already on top, appearing again must not stack a second copy.
    f.screen->appear();
    EXPECT_EQ(f.screen->depth(), 1);
    // A pending link goes first and suppresses the nudge.
    f.screen->navigateToRoot();
    f.router.setPendingDestination(DeepLinkDestination::of(DeepLinkDestination::Kind::account));
    f.screen->appear();
    EXPECT_EQ(kinds(*f.screen), std::vector<Kind>{Kind::verifyEmail});
}

// A page taken down (left for another page, rebuilt, its window closed)
// leaves the stack at the root, so the next page built over the model starts
// there; what arrives while no page shows (a link) waits on the stack.
TEST(AccountNavigationTest, APageTakenDownLeavesTheStackAtTheRoot) {
    AccountScreenFixture f;
    FakeParentalDaemon daemon;
    app::DaemonParentalLockManager lock(daemon.parental(), *f.harness.preferences,
                                        f.harness.log.logger.withCategory("ParentalLockManager"), false);
    f.useParentalLock(lock);
    int changes = 0;
    QObject::connect(f.screen.get(), &app::AccountScreenModel::stackChanged, [&] { ++changes; });
    f.screen->appear();
    f.screen->open("parentalControls");
    ASSERT_NE(f.screen->parentalModel(), nullptr);
    QPointer<QObject> parental(f.screen->parentalModel());
    // Taking the page down clears the stack and releases the model of the top page, just as going
    // back would.
    f.screen->disappear();
    EXPECT_EQ(f.screen->depth(), 0);
    EXPECT_EQ(f.screen->topEntry(), 0);
    EXPECT_EQ(f.screen->formObject(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(parental.isNull());
    // Only the difference matters from here on, so the count is noted now instead of assuming how
    // many signals the earlier steps sent.
    const int afterLeaving = changes;
    f.screen->disappear();  // nothing open: nothing moves
    EXPECT_EQ(changes, afterLeaving);

    // A link while away is pushed at once and is what the next page shows.
    f.router.setPendingDestination(DeepLinkDestination::resetPassword("tok"));
    EXPECT_EQ(kinds(*f.screen), std::vector<Kind>{Kind::resetPassword});
    f.screen->appear();
    EXPECT_EQ(kinds(*f.screen), std::vector<Kind>{Kind::resetPassword});
    f.screen->disappear();

    // Signed in unverified: the next page starts at the root with the nudge on top.
    f.signIn();
    // Clears whatever the sign-in put on the stack, so the verification page found below must come
    // from the next page appearing.
    f.screen->disappear();
    EXPECT_EQ(f.screen->depth(), 0);
    f.screen->appear();
    EXPECT_EQ(kinds(*f.screen), std::vector<Kind>{Kind::verifyEmail});
}

// A sign-up goes on with its passkey offer, which has no way back, even when
// the window turns to the home page as it signs in; the nudge waits behind it.
TEST(AccountNavigationTest, ASignUpGoesOnToItsPasskeyOfferWhenThePageGoes) {
    AccountScreenFixture f;
    f.screen->appear();
    f.screen->open("register");
    auto* form = qobject_cast<app::RegistrationForm*>(f.screen->form());
    ASSERT_NE(form, nullptr);
    form->setEmail("sign.up@example.com");
    form->setPassword("abcdefgh1");
    form->setConfirmPassword("abcdefgh1");
    form->setRegionRawValue("us");
    form->setTermsAccepted(true);
    form->submit();
    ASSERT_TRUE(form->isLoading());
    // Signed in while the request ends: the window turns to the home page.
    bool leftOnSignIn = false;
    QObject::connect(&f.service(), &app::AccountService::authStateChanged, f.screen.get(), [&] {
        // Leaves just once, on the first signed-in state. The flag is set before the page is taken
        // down, so a further state change cannot do it again.
        if (leftOnSignIn || !f.service().authState().isSignedIn()) return;
        leftOnSignIn = true;
        f.screen->disappear();
    });
    // Both conditions are needed: the page must have been left on sign-in, and the form must still
    // have lived to reach its success state.
    ASSERT_TRUE(spinUntil([&] { return leftOnSignIn && form->showSuccess(); }));
    EXPECT_EQ(kinds(*f.screen), std::vector<Kind>{Kind::registration});
    f.screen->disappear();  // left again while the success shows
    f.harness.clock.advance(std::chrono::seconds(5));  // the success view's pause
    ASSERT_EQ(f.screen->topKind(), "passkeySetupPrompt");
    EXPECT_EQ(kinds(*f.screen), (std::vector<Kind>{Kind::registration, Kind::passkeySetupPrompt}));
    f.screen->disappear();
    // Leaving now drops the finished registration from beneath, but the offer itself stays.
    EXPECT_EQ(kinds(*f.screen), std::vector<Kind>{Kind::passkeySetupPrompt});
    f.screen->appear();
    // The user is still unverified, yet appearing adds no verification page over the offer; that
    // page comes only once the offer is skipped.
    EXPECT_EQ(kinds(*f.screen), std::vector<Kind>{Kind::passkeySetupPrompt});
    // Back is refused on the offer, while onSkip, sent from the same entry, is accepted and puts
    // verification above it.
    EXPECT_FALSE(f.screen->route(f.screen->topEntry(), "onBack"));
    EXPECT_TRUE(f.screen->route(f.screen->topEntry(), "onSkip"));
    EXPECT_EQ(kinds(*f.screen), (std::vector<Kind>{Kind::passkeySetupPrompt, Kind::verifyEmail}));
}

}  // namespace
}  // namespace ferrow::test
