/*
 * Checks the account pages in two ways. Text, layout and contrast are read from snapshots that the
 * harness renders from named previews; behaviour is tested by loading the account screen into a
 * live view and sending it keys, clicks and signals. In the live tests the screen model decides
 * which page is on top, and its form or parental model is fetched only after that page is opened.
 * Those tests set the shared palette before the view loads and clear it at the end, and they wait
 * on the event loop where a request or a transition has to finish.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "app/core/account/AccountScreenModel.h"
#include "app/core/account/RegistrationForm.h"
#include "app/core/account/SignInForm.h"
#include "app/core/devices/PasskeyManagementModel.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/parental/PinSetupModel.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/settings/AboutModel.h"
#include "app/core/shell/ShellModel.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "core/parental/FakeParentalDaemon.h"
#include "screens/previews/AccountPagePreviews.h"
#include "screens/previews/PageHarness.h"
#include "support/MouseInput.h"
#include "support/TempPreferences.h"

namespace ferrow::app {
namespace {

// The harness refers to the palette, so the palette is declared first and destroyed last of the
// two.
class AccountPagesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(AppFonts::install()); }
    // Renders the named preview in the light scheme. An unknown name records a failure and gives
    // an empty result, so the caller's later checks still run; the name in the message tells which
    // one was asked for.
    PageHarness::Result render(const char* name) {
        for (const auto& preview : AccountPagePreviews::shared().previews())
            if (preview.page.name == QLatin1String(name)) return harness.render(preview.page, false, preview.properties);
        ADD_FAILURE() << "no preview " << name;
        return {};
    }
    // An item counts as shown only with an area: one that is in the tree but laid out at zero
    // width or height is treated as hidden.
    static bool shown(const PageHarness::Result& result, const char* item) {
        return result.namedItems.contains(QLatin1String(item)) && !result.namedItems.value(QLatin1String(item)).isEmpty();
    }
    Palette palette{nullptr};
    PageHarness harness{palette};
    ManualClock clock;
};

// sendEvent delivers at once and returns when the event is handled, so a test can check the effect
// on the next line. It takes no ownership, which is why the events may live on the stack.
void key(QWindow& window, Qt::Key k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QGuiApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
    QGuiApplication::sendEvent(&window, &release);
}

// A left click at the centre of `item`, sent to the window as the platform would.
void click(QQuickWindow& window, QQuickItem* item) {
    // The centre is taken in the item's own coordinates and then mapped: an item of 100 x 40 at
    // scene position (20, 60) is clicked at (70, 80).
    test::MouseInput::click(window, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
}

// Processes events until the condition holds. The condition is tested before the deadline, so one
// that has just come true still passes; false means that ten seconds went by.
bool waitFor(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(10000);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TEST_F(AccountPagesTest, EveryPageDrawsInLightAndDarkWithoutWarnings) {
    const auto& previews = AccountPagePreviews::shared().previews();
    // An exact count, so adding or dropping a preview has to be acknowledged here.
    ASSERT_EQ(previews.size(), 23);
    for (const auto& preview : previews) {
        for (bool dark : {false, true}) {
            const auto result = harness.render(preview.page, dark, preview.properties);
            EXPECT_TRUE(result.ok()) << preview.page.name.toStdString() << (dark ? " dark: " : " light: ")
                                     << result.problems().toStdString();
            // Compared as text with the empty string, so a failure prints the texts that lack
            // contrast. This is a check of its own beside ok().
            EXPECT_EQ(result.lowContrast.join('\n').toStdString(), "")
                << preview.page.name.toStdString() << (dark ? " dark" : " light");
        }
    }
}

// Each snapshot is checked for the parts it must show and, where two states could be confused, for
// the parts it must not show.
TEST_F(AccountPagesTest, PagesShowTheirParts) {
    EXPECT_TRUE(shown(render("account-reconnecting"), "retryButton"));
    const auto keyring = render("account-reconnecting-keyring");
    EXPECT_TRUE(shown(keyring, "connectionBanner"));
    EXPECT_TRUE(shown(keyring, "retryButton"));
    EXPECT_TRUE(shown(keyring, "unlockKeyringButton"));
    const auto out = render("account-signed-out");
    EXPECT_TRUE(shown(out, "passkeySignInButton"));
    EXPECT_TRUE(shown(out, "resetTokenRow"));
    const auto in = render("account-signed-in");
    EXPECT_TRUE(shown(in, "userEmail"));
    EXPECT_TRUE(shown(in, "signOutRow"));
    EXPECT_TRUE(shown(in, "deleteAccountButton"));
    // The sign-in button belongs to the signed-out page, so its absence tells the two states
    // apart.
    EXPECT_FALSE(shown(in, "passkeySignInButton"));
    const auto login = render("account-sign-in");
    EXPECT_TRUE(shown(login, "signInPage"));
    // An open sub-page takes the place of the root page instead of lying over it.
    EXPECT_FALSE(shown(login, "rootContent"));
    EXPECT_TRUE(shown(render("account-register"), "requirementSummary"));
    const auto verify = render("account-verify-email");
    EXPECT_TRUE(shown(verify, "codeDots"));
    EXPECT_FALSE(shown(verify, "readyToVerify"));
    EXPECT_TRUE(shown(render("account-reset-password"), "tokenField"));
    const auto devices = render("account-devices");
    EXPECT_TRUE(shown(devices, "currentDeviceRow"));
    EXPECT_TRUE(shown(devices, "otherDeviceRow"));
    // The card for an empty list must not appear beside real rows; the passkey page is held to the
    // same rule below.
    EXPECT_FALSE(shown(devices, "noDevicesCard"));
    EXPECT_FALSE(shown(devices, "accountPendingPage"));
    // This computer's short name shows whole on its wide card.
    EXPECT_FALSE(devices.elidedTexts.contains("vm")) << devices.elidedTexts.join(", ").toStdString();
    // Only the keyring locked: the list names it and offers to unlock it, not to sign in.
    const auto keyringDevices = render("account-devices-keyring");
    EXPECT_TRUE(shown(keyringDevices, "listError"));
    EXPECT_EQ(keyringDevices.accessibleNames.value("listError").toStdString(),
              "The keyring that holds your sign-in is locked. Unlock it to reach your account.");
    EXPECT_EQ(keyringDevices.accessibleNames.value("tryAgainButton").toStdString(), "Unlock Keyring");
    EXPECT_TRUE(shown(render("account-remove-device"), "removeButton"));
    const auto passkeys = render("account-passkeys");
    EXPECT_TRUE(shown(passkeys, "passkeyRow"));
    EXPECT_TRUE(shown(passkeys, "addPasskeyButton"));
    EXPECT_FALSE(shown(passkeys, "noPasskeysCard"));
    // The confirmation belongs to a dialog that stays closed until a deletion is asked for.
    EXPECT_FALSE(shown(passkeys, "confirmDeletePasskeyButton"));
    EXPECT_TRUE(shown(render("account-rename-passkey"), "renamePasskeyPage"));
    const auto prompt = render("account-passkey-setup");
    EXPECT_TRUE(shown(prompt, "setUpPasskeyButton"));
    EXPECT_TRUE(shown(prompt, "passkeyPromptSkip"));
    EXPECT_FALSE(shown(prompt, "passkeyAdded"));
    // The parental destinations show their own pages, not stand-ins.
    const std::vector<std::pair<const char*, const char*>> parental = {
        {"account-parental-controls", "parentalControlPage"},
        {"account-setup-pin", "pinSetupPage"},
        {"account-change-pin", "pinChangePage"},
        {"account-disable-pin", "pinRemovalPage"},
    };
    // Three things are asked of each destination: its own page is there, the pending page is not,
    // and the root page has given way.
    for (const auto& [preview, pageName] : parental) {
        const auto result = render(preview);
        EXPECT_TRUE(shown(result, pageName)) << preview;
        EXPECT_FALSE(shown(result, "accountPendingPage")) << preview;
        EXPECT_FALSE(shown(result, "rootContent")) << preview;
    }
    EXPECT_TRUE(shown(render("account-parental-controls"), "unlockButton"));
    EXPECT_FALSE(shown(render("account-parental-controls"), "loadingView"));
    // The counterpart to the failed lock below: without a failure there is no error text on the
    // page.
    EXPECT_FALSE(shown(render("account-parental-controls"), "lockError"));
    // A failed lock says why, above the lock as it holds.
    const auto failed = render("account-parental-lock-failed");
    EXPECT_TRUE(shown(failed, "lockError"));
    EXPECT_TRUE(shown(failed, "lockButton"));
    // Drawn again (the page taken down in between), each preview shows its sub-page still.
    EXPECT_TRUE(shown(render("account-sign-in"), "signInPage"));
}

// The PIN that removes parental control and the sign-in password are
// typed masked with nothing that shows them; setting a PIN offers it.
TEST_F(AccountPagesTest, TheRemovalPinAndTheSignInPasswordHaveNoRevealButton) {
    // The set-up page is the control case. Were the button names to change, its expected true
    // would fail, so the two false cases cannot pass merely because nothing is found.
    const struct {
        const char* preview;
        const char* page;
        bool reveals;
    } cases[] = {
        {"account-disable-pin", "pinRemovalPage", false},
        {"account-sign-in", "signInPage", false},
        {"account-setup-pin", "pinSetupPage", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preview);
        const auto result = render(c.preview);
        // Fatal, because on a page that did not load a reveal button would be absent for the wrong
        // reason.
        ASSERT_TRUE(shown(result, c.page));
        // Either button name counts as a way to reveal, so a page is caught whichever kind of
        // field it uses.
        EXPECT_EQ(shown(result, "revealPinButton") || shown(result, "revealTextButton"), c.reveals);
    }
}

TEST_F(AccountPagesTest, ReturnSubmitsOnlyWhenEnabledAndEscapeWaitsForTheRequest) {
    // The view below is made by hand, so the test itself sets the palette its QML reads. It is
    // cleared on the last line, before the fixture's palette is destroyed.
    Palette::setShared(&palette);
    QVariantMap page = AccountPagePreviews::shared().freshSignedOutPage();
    // The page's properties carry the models as plain QObject pointers; the cast gives null if the
    // object is of another type, which the next line catches.
    auto* screen = qobject_cast<AccountScreenModel*>(page.value("screen").value<QObject*>());
    ASSERT_NE(screen, nullptr);
    // The form belongs to the page on top, so the page is opened before its form is asked for.
    screen->open("login");
    auto* form = qobject_cast<SignInForm*>(screen->form());
    ASSERT_NE(form, nullptr);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickView view(&engine, nullptr);
    view.setInitialProperties(page);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/AccountScreen.qml")));
    // Loading from a qrc address is synchronous, so the status is final here and the first error
    // can be printed at once.
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.resize(640, 900);
    view.show();
    view.requestActivate();
    // Keys are handled by the item with active focus, and that needs an active window; being
    // exposed is not enough.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    int attempts = 0;
    // Counts the state changes seen while the form is loading, so even a request that started and
    // ended within one key press would leave a trace.
    QObject::connect(form, &AccountForm::stateChanged, [&] { attempts += form->isLoading() ? 1 : 0; });
    // The domain has no dot, so the form treats the address as incomplete and Return must not
    // submit it.
    form->setEmail("anna@example");  // invalid
    form->setPassword("secret");
    key(view, Qt::Key_Return);
    EXPECT_FALSE(form->isLoading());
    EXPECT_EQ(attempts, 0);

    form->setEmail("anna@example.com");
    key(view, Qt::Key_Return);
    // Read with no wait in between: the submission has to set the loading state during the key
    // press itself, or the Escape that follows would not meet a running request.
    ASSERT_TRUE(form->isLoading());
    key(view, Qt::Key_Escape);  // ignored while the request runs
    EXPECT_EQ(screen->topKind(), "login");
    ASSERT_TRUE(waitFor([&] { return !form->isLoading(); }));  // the backend address leads nowhere
    EXPECT_TRUE(form->hasError());
    // A failed request leaves the typed address in place, so the user need not enter it again.
    EXPECT_EQ(form->email(), "anna@example.com");
    // The same key that was ignored during the request now leaves the page, back to the root at
    // depth 0.
    key(view, Qt::Key_Escape);
    EXPECT_EQ(screen->depth(), 0);
    Palette::setShared(nullptr);
}

TEST_F(AccountPagesTest, ThePasskeyDeleteDialogFollowsTheModelEachTime) {
    Palette::setShared(&palette);
    QVariantMap page = AccountPagePreviews::shared().freshSignedOutPage();
    auto* screen = qobject_cast<AccountScreenModel*>(page.value("screen").value<QObject*>());
    ASSERT_NE(screen, nullptr);
    screen->open("passkeyManagement");
    auto* model = qobject_cast<PasskeyManagementModel*>(screen->form());
    ASSERT_NE(model, nullptr);
    PasskeyInfo passkey;
    passkey.id = "p-1";
    passkey.deviceName = "<b>Laptop</b>";
    passkey.createdAt = passkey.lastUsedAt = QDateTime::currentDateTimeUtc();
    // Puts the list into the model directly, so the dialog can be tested without a backend that
    // answers.
    model->present({passkey});
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickView view(&engine, nullptr);
    view.setInitialProperties(page);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/AccountScreen.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.resize(640, 900);
    view.show();
    view.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // Both objects are found while the dialog is still closed, and the same pointers serve for all
    // the rounds below.
    auto* dialog = view.rootObject()->findChild<QObject*>("deletePasskeyConfirmation");
    auto* confirm = view.rootObject()->findChild<QObject*>("confirmDeletePasskeyButton");
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(confirm, nullptr);
    EXPECT_FALSE(dialog->property("visible").toBool());

    // Two rounds, because closing by key changes the dialog from its own side. If that cut its tie
    // to the model, the first round would pass and the second would never open.
    for (int round = 0; round < 2; ++round) {
        model->askDelete("p-1");
        // "opened" turns true only when the enter transition is over, while "visible" is already
        // true during it. Waiting for it keeps the key from arriving halfway through.
        ASSERT_TRUE(waitFor([&] { return dialog->property("opened").toBool(); })) << round;
        key(view, Qt::Key_Escape);  // as Cancel
        ASSERT_TRUE(waitFor([&] { return !dialog->property("visible").toBool(); })) << round;
        // Cancelling has to travel back to the model; otherwise its flag would stay set and the
        // next request would be no change.
        EXPECT_FALSE(model->showDeleteConfirmation());
        // Escape is used up by the dialog. If it went on to the screen, the passkey page would be
        // left as well.
        EXPECT_EQ(screen->topKind(), "passkeyManagement");
    }
    model->askDelete("p-1");
    ASSERT_TRUE(waitFor([&] { return dialog->property("opened").toBool(); }));
    // Emits the button's signal by name, which runs its handler without needing a position to
    // click.
    QMetaObject::invokeMethod(confirm, "clicked");
    EXPECT_FALSE(model->showDeleteConfirmation());
    ASSERT_TRUE(waitFor([&] { return !model->isDeleting(); }));  // the preview backend leads nowhere
    EXPECT_TRUE(model->hasError());
    // A deletion that failed must leave the passkey in the list, with the error set beside it.
    EXPECT_EQ(model->passkeys().size(), 1);
    EXPECT_FALSE(dialog->property("visible").toBool());
    Palette::setShared(nullptr);
}

TEST_F(AccountPagesTest, SettingAPinFromTheAccountPageEnablesTheLockAndReturns) {
    Palette::setShared(&palette);
    // Preferences, daemon and lock are declared before the view, so they outlive the pages that
    // work on them.
    test::TempPreferences prefs;
    test::FakeParentalDaemon daemon;
    DaemonParentalLockManager lock(daemon.parental(), *prefs.preferences, prefs.log.logger, false);
    QVariantMap page = AccountPagePreviews::shared().freshSignedOutPage(&lock);
    auto* screen = qobject_cast<AccountScreenModel*>(page.value("screen").value<QObject*>());
    ASSERT_NE(screen, nullptr);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QStringList warnings;
    // Connected before the source is set, so warnings from loading are collected too and not just
    // those from later steps.
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& list) {
        for (const QQmlError& e : list) warnings << e.toString();
    });
    QQuickView view(&engine, nullptr);
    view.setInitialProperties(page);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/AccountScreen.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.resize(640, 900);
    view.show();
    view.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // Pages the loader let go of are gone first.
    auto named = [&](const char* name) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view.rootObject()->findChild<QQuickItem*>(QLatin1String(name));
    };

    screen->open("parentalControls");
    QQuickItem* controls = named("parentalControlPage");
    ASSERT_NE(controls, nullptr);
    // The page acts on the model that belongs to the top of the screen's stack, the same one that
    // parentalModel() hands out.
    EXPECT_EQ(controls->property("actions").value<QObject*>(), screen->parentalModel());
    // Opening the page asks the daemon for the state exactly once. The answer given next, false,
    // is what makes the offer to set a PIN apply.
    ASSERT_EQ(daemon.called, (std::vector<std::string>{"isParentalControlEnabled"}));
    daemon.answer(false);

    // Its "Enable Parental Controls" opens the set-up form; Escape there goes back, and again leaves.
    ASSERT_TRUE(QMetaObject::invokeMethod(controls, "setupPin"));
    ASSERT_EQ(screen->topKind(), "setupPIN");
    ASSERT_NE(named("pinSetupPage"), nullptr);
    key(view, Qt::Key_Escape);
    ASSERT_EQ(screen->topKind(), "parentalControls");
    // Drops whatever the return to the controls page has queued, so that the later check for a
    // single pending call sees only the request to enable the lock.
    daemon.pending.clear();
    ASSERT_TRUE(QMetaObject::invokeMethod(named("parentalControlPage"), "setupPin"));
    ASSERT_EQ(screen->topKind(), "setupPIN");

    // The PIN through the form's first field, then confirmed.
    auto* form = qobject_cast<PinSetupModel*>(screen->parentalModel());
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(named("pinSetupPage")->property("form").value<QObject*>(), form);
    QQuickItem* field = named("pinField");
    ASSERT_NE(field, nullptr);
    for (char digit : std::string("2468")) {
        // Typed into the window, where the form's first field has the keys.
        const auto code = static_cast<Qt::Key>(Qt::Key_0 + (digit - '0'));
        // The text is passed along with the key code because a text field inserts the event's
        // text; with the code alone it would stay empty.
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(QLatin1Char(digit)));
        QGuiApplication::sendEvent(&view, &press);
    }
    EXPECT_EQ(form->pin(), "2468");
    // Set on the model and not typed, since the first field has already shown that keys reach the
    // form.
    form->setConfirmPin("2468");
    QQuickItem* submit = named("submitButton");
    ASSERT_NE(submit, nullptr);
    // Checked before the signal is emitted by name, as that would run the handler even for a
    // disabled button.
    ASSERT_TRUE(submit->isEnabled());
    ASSERT_TRUE(QMetaObject::invokeMethod(submit, "clicked"));
    // The daemon answers only when the test tells it to, so the form stays in its loading state
    // until the acknowledgement below.
    ASSERT_TRUE(form->isLoading());
    key(view, Qt::Key_Escape);  // ignored while the daemon works
    EXPECT_EQ(screen->topKind(), "setupPIN");
    ASSERT_EQ(daemon.pending.size(), 1u);
    ASSERT_EQ(daemon.pending.front().method, "enableParentalControl");
    EXPECT_EQ(daemon.pending.front().args, std::vector<QString>{"2468"});
    // The acknowledgement runs the whole chain at once: the checks after it find the lock enabled
    // and locked and the form gone without any wait.
    daemon.acknowledge();

    EXPECT_TRUE(lock.isEnabled());
    EXPECT_TRUE(lock.isLocked());
    EXPECT_EQ(screen->topKind(), "parentalControls");
    // Depth 1 shows that the form was taken off the stack. A second controls page pushed on top
    // would have the same kind but depth 2.
    EXPECT_EQ(screen->depth(), 1);
    QQuickItem* back = named("parentalControlPage");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->property("enabledState").toBool());
    key(view, Qt::Key_Escape);
    EXPECT_EQ(screen->depth(), 0);
    // Judged at the very end, so it covers loading, both visits to the form and the way back.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    // Lets pages that were released be destroyed now, while the palette, the lock and the daemon
    // they may use are still there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Palette::setShared(nullptr);
}

// Both links open their page on the configured web site (the shell's About
// model), not on a host written into the page.
TEST_F(AccountPagesTest, TheTermsLinkOpensTheTermsAndLeavesTheBox) {
    Palette::setShared(&palette);
    QVariantMap page = AccountPagePreviews::shared().freshSignedOutPage();
    auto* screen = qobject_cast<AccountScreenModel*>(page.value("screen").value<QObject*>());
    // The page's opener records the addresses it is given in a list, so the test can read what a
    // click asked for.
    auto* opener = page.value("urlOpener").value<QObject*>();
    AboutModel::Inputs aboutInputs;
    // The base has a path of its own, so an address built from the host alone would not match the
    // expected ones.
    aboutInputs.websiteBase = QUrl(QStringLiteral("https://site.example.test/base/"));
    AboutModel about(aboutInputs);
    // The page reads the About model through a shell property. A property map with that single
    // entry is enough, so no full shell model is built.
    QQmlPropertyMap shell;
    shell.insert(QStringLiteral("about"), QVariant::fromValue<QObject*>(&about));
    // Has to be in the map before setInitialProperties, since the view applies the map's contents
    // when it loads.
    page.insert(QStringLiteral("shell"), QVariant::fromValue<QObject*>(&shell));
    screen->open("register");
    auto* form = qobject_cast<RegistrationForm*>(screen->form());
    ASSERT_NE(form, nullptr);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickView view(&engine, nullptr);
    view.setInitialProperties(page);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/AccountScreen.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    // Taller than in the sign-in test, so that the links near the end of the longer form lie
    // inside the window and can be clicked.
    view.resize(640, 1100);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (const auto& [name, expected] : {std::pair{"termsLink", "https://site.example.test/base/terms"},
                                         std::pair{"privacyLink", "https://site.example.test/base/privacy"}}) {
        SCOPED_TRACE(name);
        auto* link = view.rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name));
        ASSERT_NE(link, nullptr);
        const QStringList before = opener->property("urls").toStringList();
        const QPointF centre = link->mapToScene(QPointF(link->width() / 2, link->height() / 2));
        test::MouseInput::click(view, centre);
        // The growth is compared with the list before the click, so a click that opens nothing, or
        // opens twice, fails for the link that did it.
        const QStringList urls = opener->property("urls").toStringList();
        ASSERT_EQ(urls.size(), before.size() + 1);
        EXPECT_EQ(urls.last().toStdString(), expected);
    }
    // Two clicks that each toggled the box would cancel out here; a single one, or a box that is
    // only ever set, would show.
    EXPECT_FALSE(form->termsAccepted());
    Palette::setShared(nullptr);
}

// Account › "Settings PIN" says what the PIN page holds: an offer while no
// PIN is set, the protection in place once one is (followed at once).
TEST_F(AccountPagesTest, TheSettingsPinRowSaysWhetherAPinIsSet) {
    // The shell is built with mostly empty inputs because the test sets the one state it needs,
    // the lock, by hand.
    ShellModel shell(ShellModel::Inputs{AppEnvironment{}, nullptr, clock, nullptr, {}, {}, {}});
    for (const auto& preview : AccountPagePreviews::shared().previews()) {
        if (preview.page.name != QLatin1String("account-signed-in")) continue;
        // A copy, so the added shell does not reach the shared preview that other tests render.
        QVariantMap properties = preview.properties;
        properties.insert(QStringLiteral("shell"), QVariant::fromValue<QObject*>(&shell));
        // The text follows whether a PIN is set, not whether the lock is closed at the moment: the
        // second and third cases differ only in the lock and expect the same words.
        for (const auto& [enabled, locked, detail] :
             {std::tuple{false, false, "Protect settings with a PIN"},
              std::tuple{true, false, "Settings are protected with a PIN"},
              std::tuple{true, true, "Settings are protected with a PIN"}}) {
            SCOPED_TRACE(detail);
            // The same shell object serves for all three cases, so each render must pick up the
            // state that was just set.
            shell.setLockState(enabled, locked);
            const auto result = harness.render(preview.page, false, properties);
            ASSERT_TRUE(result.warnings.isEmpty()) << result.warnings.join('\n').toStdString();
            EXPECT_EQ(result.accessibleDescriptions.value("parentalControlsRow").toStdString(), detail);
        }
        // One matching preview is enough. Leaving here keeps the failure after the loop for the
        // case that no preview has the name.
        return;
    }
    FAIL() << "no signed-in preview";
}

TEST_F(AccountPagesTest, SignedInPageShowsAccountDevicesAndSecurityTexts) {
    const auto in = render("account-signed-in");
    // The account card: address, region in capitals, the seal of a verified address.
    EXPECT_EQ(in.accessibleNames.value("userEmail").toStdString(), "anna.example@example.com");
    EXPECT_EQ(in.accessibleNames.value("regionText").toStdString(), "EU");
    EXPECT_TRUE(shown(in, "verifiedSeal"));
    EXPECT_EQ(in.accessibleNames.value("verifiedText").toStdString(), "Verified");
    // The call to verify and the seal exclude each other; the unverified preview further down
    // shows the reverse.
    EXPECT_FALSE(shown(in, "emailVerificationSection"));
    // What the rows lead to.
    EXPECT_EQ(in.accessibleDescriptions.value("parentalControlsRow").toStdString(), "Protect settings with a PIN");
    EXPECT_EQ(in.accessibleNames.value("devicesRow").toStdString(), "Manage Devices");
    EXPECT_EQ(in.accessibleDescriptions.value("devicesRow").toStdString(), "View and manage protected devices");
    EXPECT_EQ(in.accessibleNames.value("passkeysRow").toStdString(), "Passkeys");
    EXPECT_EQ(in.accessibleDescriptions.value("passkeysRow").toStdString(), "Sign in with a passkey on this computer");
    // This computer, the current session: restored from the cache, its
    // check with the backend failed, so it says it is offline.
    EXPECT_EQ(in.accessibleNames.value("computerName").toStdString(), "Anna's Laptop");
    EXPECT_EQ(in.accessibleNames.value("currentSessionText").toStdString(), "Current session \u2022 Offline");
    EXPECT_TRUE(shown(in, "currentSessionDot"));
    // This session was restored and not newly made, so there is nothing unsaved to warn about.
    EXPECT_FALSE(shown(in, "sessionUnsavedNotice"));
    // The previews are built as the live page is: an offline session shows
    // the offline banner too, and only an offline one does.
    for (const char* name : {"account-signed-in", "account-signed-in-unverified", "account-signed-in-unsaved"}) {
        SCOPED_TRACE(name);
        const auto result = render(name);
        const bool offline = result.accessibleNames.value("currentSessionText").contains("Offline");
        // Both sides are read from the same render, so the banner and the session text are held to
        // agree in whichever state the preview is.
        EXPECT_EQ(shown(result, "connectionBanner"), offline);
        // Fixes which previews are offline. Without it the comparison above would also pass if
        // none of them were.
        EXPECT_EQ(offline, std::string(name) != "account-signed-in-unsaved");
    }

    // A sign-in the keyring did not keep: said, with the retry.
    const auto unsaved = render("account-signed-in-unsaved");
    // Fatal, since the texts that follow are part of this notice.
    ASSERT_TRUE(shown(unsaved, "sessionUnsavedNotice"));
    EXPECT_EQ(unsaved.accessibleNames.value("sessionUnsavedTitle").toStdString(), "Your sign-in will not be kept");
    EXPECT_EQ(unsaved.accessibleNames.value("sessionUnsavedDetail").toStdString(),
              "The keyring did not store it, so you will be signed out when Ferrow quits.");
    EXPECT_EQ(unsaved.accessibleNames.value("saveSessionButton").toStdString(), "Try Again");
    EXPECT_EQ(unsaved.accessibleNames.value("currentSessionText").toStdString(), "Current session");
    EXPECT_TRUE(unsaved.lowContrast.isEmpty()) << unsaved.lowContrast.join('\n').toStdString();

    const auto unverified = render("account-signed-in-unverified");
    EXPECT_FALSE(shown(unverified, "verifiedSeal"));
    EXPECT_EQ(unverified.accessibleNames.value("regionText").toStdString(), "EU");
    ASSERT_TRUE(shown(unverified, "emailVerificationSection"));
    EXPECT_EQ(unverified.accessibleNames.value("verificationTitle").toStdString(), "Email Not Verified");
    EXPECT_EQ(unverified.accessibleNames.value("verificationDetail").toStdString(),
              "Verify your email to access all features");
    EXPECT_EQ(unverified.accessibleNames.value("verifyEmailButton").toStdString(), "Verify Email");
}

TEST_F(AccountPagesTest, SignedInRowsNavigateButThisComputerDoesNot) {
    Palette::setShared(&palette);
    // Copies the preview's map, but the models in it are pointers and stay shared. The test moves
    // the preview's own screen model, and each step ends by going back to the root.
    QVariantMap page;
    for (const auto& preview : AccountPagePreviews::shared().previews())
        if (preview.page.name == QLatin1String("account-signed-in-unverified")) page = preview.properties;
    auto* screen = qobject_cast<AccountScreenModel*>(page.value("screen").value<QObject*>());
    ASSERT_NE(screen, nullptr);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickView view(&engine, nullptr);
    view.setInitialProperties(page);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/AccountScreen.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    // High enough for the rows of the unverified page, which has an extra section, to lie inside
    // the window where a click reaches them.
    view.resize(640, 1600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto item = [&](const char* name) { return view.rootObject()->findChild<QQuickItem*>(name); };
    ASSERT_TRUE(item("thisComputerRow") && item("verifyEmailButton") && item("passkeysRow"));
    // An unverified account opens on the verification form: back to the page.
    screen->navigateToRoot();
    // The depth changes at once, but the root page may still be coming back into view. A click is
    // only sent when the row is visible.
    ASSERT_TRUE(waitFor([&] { return screen->depth() == 0 && item("thisComputerRow")->isVisible(); }));
    click(view, item("thisComputerRow"));
    // Checked before the rows that do navigate, so a page opened by this click cannot be mistaken
    // for one of theirs.
    EXPECT_EQ(screen->depth(), 0);
    struct Row {
        const char* item;
        const char* destination;
    };
    for (const Row& row : {Row{"verifyEmailButton", "verifyEmail"}, Row{"passkeysRow", "passkeyManagement"}}) {
        click(view, item(row.item));
        // Depth 1 also shows that a click opened one page and not two; the kind then tells which
        // one.
        EXPECT_EQ(screen->depth(), 1) << row.item;
        EXPECT_EQ(screen->topKind().toStdString(), row.destination);
        screen->navigateToRoot();
        // The root page may be loaded anew after each visit, so the item is looked up again and
        // tested for null before its visibility is read.
        ASSERT_TRUE(waitFor([&] { return screen->depth() == 0 && item(row.item) && item(row.item)->isVisible(); }));
    }
    Palette::setShared(nullptr);
}

// Visible labels are read here through their accessible names; the check box has a shorter name of
// its own and puts the explanation in its description.
TEST_F(AccountPagesTest, ResetAndRegistrationFormsShowTheirTexts) {
    EXPECT_EQ(render("account-reset-password").accessibleNames.value("resetHeading").toStdString(),
              "Create a new password for your account");
    const auto registration = render("account-register");
    EXPECT_EQ(registration.accessibleNames.value("marketingTitle").toStdString(),
              "Keep me updated on new features and improvements");
    EXPECT_EQ(registration.accessibleNames.value("marketingExplanation").toStdString(),
              "We'll only send occasional updates. You can change this anytime in Settings.");
    EXPECT_EQ(registration.accessibleNames.value("marketingCheckBox").toStdString(), "Marketing emails");
    EXPECT_EQ(registration.accessibleDescriptions.value("marketingCheckBox").toStdString(),
              "Toggle to receive product update emails");
}

TEST_F(AccountPagesTest, OnlyTheOptInBoxTogglesTheOptIn) {
    Palette::setShared(&palette);
    QVariantMap page = AccountPagePreviews::shared().freshSignedOutPage();
    auto* screen = qobject_cast<AccountScreenModel*>(page.value("screen").value<QObject*>());
    // Registration has to be on top before the form is fetched, otherwise the cast below would
    // meet another page's form or none.
    screen->open("register");
    auto* form = qobject_cast<RegistrationForm*>(screen->form());
    ASSERT_NE(form, nullptr);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickView view(&engine, nullptr);
    view.setInitialProperties(page);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/AccountScreen.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.resize(640, 1100);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* box = view.rootObject()->findChild<QQuickItem*>("marketingCheckBox");
    auto* title = view.rootObject()->findChild<QQuickItem*>("marketingTitle");
    auto* explanation = view.rootObject()->findChild<QQuickItem*>("marketingExplanation");
    ASSERT_TRUE(box && title && explanation);
    click(view, title);
    click(view, explanation);
    // Read after both clicks, which would cancel out if each of them toggled the box. The lone
    // click on the box that follows must then give true.
    EXPECT_FALSE(form->marketingOptIn());
    click(view, box);
    EXPECT_TRUE(form->marketingOptIn());
    // The interface belongs to Qt's accessibility cache, so it is not deleted here.
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(a11y, nullptr);
    EXPECT_TRUE(a11y->state().checked);
    click(view, box);
    EXPECT_FALSE(form->marketingOptIn());
    // state() is worked out at each call, so the interface fetched earlier shows the new value and
    // a screen reader would follow the box in both directions.
    EXPECT_FALSE(a11y->state().checked);
    Palette::setShared(nullptr);
}

}  // namespace
}  // namespace ferrow::app
