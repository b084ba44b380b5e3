/*
 * Tests the trusted networks, parental control and PIN pages in two ways. Some tests render
 * prepared previews through a harness and check the resulting image and the rectangles of named
 * items; others build a page or component from its QML over real models whose daemon, network
 * detector and clock are fakes, then drive it and read its properties. Fake daemons either answer
 * inside the call or hold requests until the test answers, which decides whether a result can be
 * checked at once. Tests that build QML themselves share the fixture's palette first, since it is
 * reached through a global pointer.
 */
#include <QGuiApplication>
#include <QQmlComponent>
#include <QAccessible>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "app/core/foundation/ManualClock.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/networks/TrustedNetworksModel.h"
#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/parental/ParentalLockActions.h"
#include "app/core/parental/PinRemovalModel.h"
#include "app/core/parental/PinSetupModel.h"
#include "app/core/parental/UnlockPadModel.h"
#include "app/core/parental/UserAccountSettings.h"
#include "app/core/shell/AppEnvironment.h"
#include "app/core/shell/ShellModel.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "core/networks/FakeNetworkDetector.h"
#include "core/parental/FakeParentalDaemon.h"
#include "screens/previews/PageHarness.h"
#include "screens/previews/PagePreviews.h"
#include "screens/previews/TextContrastAudit.h"
#include "support/AppFakes.h"
#include "support/EventLoop.h"
#include "support/GermanTexts.h"
#include "support/MouseInput.h"
#include "support/TempPreferences.h"

namespace ferrow::app {
namespace {

class NetworkAndParentalPagesTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so nothing is measured with the
    // wrong fonts.
    void SetUp() override { ASSERT_TRUE(AppFonts::install()); }

    Palette palette{nullptr};
    // Built from the palette and therefore declared after it: members are constructed in order of
    // declaration and destroyed in reverse.
    PageHarness harness{palette};
};

TEST_F(NetworkAndParentalPagesTest, EveryStateDrawsInLightAndDarkWithoutWarnings) {
    const auto& previews = PagePreviews::shared().previews();
    // A floor on the count, because the loop below would pass without checking anything if the
    // list were empty.
    ASSERT_GE(previews.size(), 13);
    for (const auto& preview : previews) {
        for (bool dark : {false, true}) {
            const auto result = harness.render(preview.page, dark, preview.properties);
            EXPECT_TRUE(result.ok()) << preview.page.name.toStdString() << (dark ? " dark: " : " light: ")
                                     << result.problems().toStdString();
            // The findings are joined into one string and compared with an empty one, so a failure
            // prints all of them instead of just a count.
            EXPECT_EQ(result.lowContrast.join('\n').toStdString(), "")
                << preview.page.name.toStdString() << (dark ? " dark" : " light");
        }
    }
}

TEST_F(NetworkAndParentalPagesTest, StatesShowTheirParts) {
    auto render = [&](const char* name) {
        for (const auto& preview : PagePreviews::shared().previews()) {
            if (preview.page.name == QLatin1String(name)) return harness.render(preview.page, false, preview.properties);
        }
        // An unknown name must fail here. The empty result returned next would satisfy each
        // EXPECT_FALSE(shown(...)) below, so a misspelt preview would otherwise pass unnoticed.
        ADD_FAILURE() << "no preview " << name;
        return PageHarness::Result{};
    };
    // An item counts as shown only if it was recorded under its name and its rectangle has an
    // area; a missing name and an empty rectangle both give false.
    auto shown = [](const PageHarness::Result& result, const char* item) {
        return result.namedItems.contains(QLatin1String(item)) && !result.namedItems.value(QLatin1String(item)).isEmpty();
    };
    EXPECT_TRUE(shown(render("trusted-networks-untrusted"), "trustCurrentButton"));
    EXPECT_FALSE(shown(render("trusted-networks-trusted"), "trustCurrentButton"));
    {
        // Loading: the ring over its line, both in the page's middle, apart, the ring drawn.
        const auto loading = render("parental-control-loading");
        EXPECT_TRUE(shown(loading, "loadingView"));
        const QRect view = loading.namedItems.value(QStringLiteral("loadingView"));
        const QRect ring = loading.namedItems.value(QStringLiteral("loadingSpinner"));
        const QRect text = loading.namedItems.value(QStringLiteral("loadingText"));
        // Without these two checks the position tests below could pass on empty rectangles, which
        // say nothing about where something was drawn.
        ASSERT_FALSE(ring.isEmpty());
        ASSERT_FALSE(text.isEmpty());
        // Two pixels of slack, since QRect::center() works in whole pixels and an odd and an even
        // width cannot share an exact middle.
        EXPECT_LE(std::abs(ring.center().x() - view.center().x()), 2) << "ring " << ring.x() << " in " << view.width();
        EXPECT_LE(std::abs(text.center().x() - view.center().x()), 2) << "text " << text.x() << " in " << view.width();
        // QRect::bottom() is the last row inside the rectangle. With the ring ending on row 99 and
        // the text starting on row 107 the difference is 8, which leaves 7 clear rows between
        // them.
        EXPECT_GE(text.top() - ring.bottom(), 8) << "the text touches the ring";
        EXPECT_GE(ring.width(), 20);
        // Drawn in both appearances: some of the ring's pixels stand out from the page.
        for (bool dark : {false, true}) {
            for (const auto& preview : PagePreviews::shared().previews()) {
                if (preview.page.name != QLatin1String("parental-control-loading")) continue;
                // The ring's rectangle was measured in the light rendering above and is used for
                // both appearances, so this relies on the layout being the same in light and dark.
                const auto drawn = harness.render(preview.page, dark, preview.properties);
                // The page's own colour, sampled just inside the view's corner, well away from the
                // centred ring.
                const QColor page = drawn.image.pixelColor(view.left() + 4, view.top() + 4);
                int standing = 0;
                for (int y = ring.top(); y <= ring.bottom(); ++y) {
                    for (int x = ring.left(); x <= ring.right(); ++x) {
                        const QColor c = drawn.image.pixelColor(x, y);
                        const int difference = std::abs(c.red() - page.red()) + std::abs(c.green() - page.green()) +
                                               std::abs(c.blue() - page.blue());
                        // Adds 1 for a pixel whose three channel differences sum to more than 150.
                        // A grey 50 levels away in each channel gives exactly 150 and is not
                        // counted; 51 levels away gives 153 and is.
                        standing += difference > 150;
                    }
                }
                EXPECT_GE(standing, 20) << (dark ? "dark" : "light") << ": the ring does not stand out";
            }
        }
    }
    EXPECT_FALSE(shown(render("parental-control-off"), "currentStatus"));
    EXPECT_TRUE(shown(render("parental-control-locked"), "unlockButton"));
    EXPECT_TRUE(shown(render("parental-control-unlocked"), "lockButton"));
    EXPECT_TRUE(shown(render("parental-control-off"), "learnMoreButton"));  // the previews' desktop has user settings
    const auto controls = render("parental-lock-controls");
    // Each row holds a state, whether its indicator shows and whether its button shows. Off has
    // neither, locked has the indicator alone, and a lock still under way keeps the button.
    const std::vector<std::tuple<const char*, bool, bool>> matrix = {
        {"off", false, false}, {"locked", true, false}, {"unlocked", false, true}, {"locking", false, true}};
    for (const auto& [key, indicator, button] : matrix) {
        // The item's name is built from the state, so "locked" looks for "lockedIndicator". The
        // temporary string lives until the end of the full expression, which keeps c_str() valid
        // during the call.
        EXPECT_EQ(shown(controls, (std::string(key) + "Indicator").c_str()), indicator) << key;
        EXPECT_EQ(shown(controls, (std::string(key) + "Button").c_str()), button) << key;
    }
}

// "Learn More" follows the desktop's user settings and opens them.
TEST_F(NetworkAndParentalPagesTest, LearnMoreShowsOnlyWithUserSettingsAndOpensThem) {
    Palette::setShared(&palette);
    test::TempPreferences prefs;
    test::FakeParentalDaemon daemon;
    DaemonParentalLockManager manager(daemon.parental(), *prefs.preferences, prefs.log.logger, false);
    // A settings program that writes its arguments down.
    const std::filesystem::path program = prefs.dir.path() / "gnome-control-center";
    const std::filesystem::path arguments = prefs.dir.path() / "arguments";
    // The script writes to a .tmp file and renames it when done, so the arguments file appears
    // only with its whole content and the test may read it as soon as it exists. The stream is a
    // temporary, closed at the end of this statement, so the script is complete on disk before
    // anything runs it.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << arguments.string() << ".tmp'\nmv '"
                           << arguments.string() << ".tmp' '" << arguments.string() << "'\n";
    // Adds the execute permission that a newly written file lacks; without it the script could not
    // be started as a program.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    UserAccountSettings settings(prefs.log.logger);
    ParentalLockActions actions(manager, &settings);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/ParentalControlPage.qml")));
    // Initial properties are set before the page's bindings are first evaluated, so the page never
    // sees a missing `actions`. The page is declared after the objects it uses and is destroyed
    // before them.
    std::unique_ptr<QObject> page(component.createWithInitialProperties(
        {{QStringLiteral("actions"), QVariant::fromValue<QObject*>(&actions)}}));
    ASSERT_TRUE(page) << component.errorString().toStdString();
    while (!daemon.pending.empty()) daemon.answer(false);  // loaded: parental control off
    // The loop above looks at the pending list afresh on each turn, so a request that an answer
    // sets off is answered too before this check.
    ASSERT_FALSE(actions.isLoading());
    auto* button = page->findChild<QQuickItem*>(QStringLiteral("learnMoreButton"));
    ASSERT_NE(button, nullptr);
    // The page has no window here. isVisible() still works, since it follows the visible flags of
    // the item and its parents.
    EXPECT_FALSE(button->isVisible());  // no user settings on this desktop

    settings.setCommand(UserAccountSettings::Command{QString::fromStdString(program.string()),
                                                     {QStringLiteral("users")}});
    EXPECT_TRUE(button->isVisible());
    // Emits the button's clicked signal by name, which runs its handler without a window or a
    // pointer.
    ASSERT_TRUE(QMetaObject::invokeMethod(button, "clicked"));
    // The program runs as a process of its own, so its file turns up some time after the click.
    ASSERT_TRUE(test::spinUntil([&] { return std::filesystem::exists(arguments); }));
    std::ifstream in(arguments);
    std::string line;
    // The script prints one argument to a line, so the first line is the first argument of the
    // command set above.
    std::getline(in, line);
    EXPECT_EQ(line, "users");

    // Taking the command away must hide the button again on the same page, which shows that its
    // visibility follows the settings and is not fixed at loading.
    settings.setCommand(std::nullopt);
    EXPECT_FALSE(button->isVisible());
    Palette::setShared(nullptr);
}

TEST_F(NetworkAndParentalPagesTest, SlideOverWithReducedMotionReportsSuccessAtOnce) {
    test::TempPreferences prefs;
    TimerScheduler scheduler;
    ParentalDaemon daemon;
    // These handlers answer inside the call, so the manager is enabled and locked as soon as its
    // constructor returns, and the check below needs no waiting.
    daemon.isParentalControlEnabled = [](auto done) { done(true); };
    daemon.getParentalLockState = [](auto done) { done(true); };
    daemon.validatePin = [](const QString& pin, auto done) { done(pin == QLatin1String("2468")); };
    daemon.setParentalLockState = [](bool, auto done) { done(std::monostate{}); };
    DaemonParentalLockManager manager(daemon, *prefs.preferences, prefs.log.logger);
    ASSERT_TRUE(manager.isLocked());
    UnlockPadModel pad(manager, scheduler);

    Palette::setShared(&palette);
    // Set before the view is created, so that it starts out with reduced motion and has no running
    // animation to cut short.
    palette.setReduceMotion(true);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/UnlockSlideOver.qml")));
    std::unique_ptr<QObject> view(component.createWithInitialProperties({{QStringLiteral("pad"),
                                                                           QVariant::fromValue<QObject*>(&pad)}}));
    ASSERT_TRUE(view) << component.errorString().toStdString();
    // The pad was built without being given the palette, so this confirms that the setting has
    // reached it before a PIN is submitted.
    EXPECT_TRUE(pad.reduceMotion());
    // The view is held as a plain QObject with no C++ class for its signal, so the spy connects by
    // the signal's text.
    QSignalSpy success(view.get(), SIGNAL(success()));
    pad.setPin(QStringLiteral("2468"));
    pad.submit();
    // Validation and unlocking both finish inside submit(), because the daemon's handlers answer
    // at once. The count is read without spinning the event loop, so a success that waited for a
    // timer or an animation would still be 0 here.
    EXPECT_EQ(success.count(), 1);  // no check-mark animation first
    EXPECT_FALSE(manager.isLocked());
    palette.setReduceMotion(false);
}

// The header's Lock button over the daemon's lock: a spinner and no second
// request while one runs; a failure brings the button back and is logged.
TEST_F(NetworkAndParentalPagesTest, HeaderLockButtonLocksOnceAndLogsAFailure) {
    Palette::setShared(&palette);
    test::TempPreferences prefs;
    TimerScheduler scheduler;
    test::FakeParentalDaemon daemon;
    DaemonParentalLockManager manager(daemon.parental(), *prefs.preferences, prefs.log.logger);
    // This fake holds requests until they are answered, and the manager is not ready before both
    // answers are in. The order matters: the first request asks whether parental control is
    // enabled, the second asks for the lock state.
    daemon.answer(true);   // enabled
    daemon.answer(false);  // unlocked
    ASSERT_TRUE(manager.isEnabled());
    ASSERT_FALSE(manager.isLocked());
    AppEnvironment environment;
    environment.parentalLockManager = &manager;
    ShellModel::Inputs inputs{environment, prefs.preferences.get(), scheduler, nullptr, {}, {}, {}};
    // Set by name after the positional fields and before the move into the shell; a change made to
    // `inputs` after that would not reach the shell.
    inputs.lockButtonLog = prefs.log.logger;
    ShellModel shell(std::move(inputs));
    ASSERT_NE(shell.lockActions(), nullptr);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickView view(&engine, nullptr);
    view.setInitialProperties({{QStringLiteral("shell"), QVariant::fromValue<QObject*>(&shell)}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/SurfaceHeader.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.resize(640, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* button = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("parentalLockButton"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    // Clicks the button's middle, mapped from its own coordinates to the window's. The position is
    // worked out on each click, so it stays right if the header's layout has shifted in between.
    auto click = [&] {
        test::MouseInput::click(view, button->mapToScene(QPointF(button->width() / 2, button->height() / 2)));
    };
    click();
    // Checked with ASSERT because front() on an empty container is undefined. The true in the
    // method's text below is the request to lock.
    ASSERT_EQ(daemon.pending.size(), 1u);
    EXPECT_EQ(daemon.pending.front().method, "setParentalLockState:true");
    EXPECT_TRUE(button->property("busy").toBool());
    // The first request is still unanswered, so the button is busy and this click must add nothing
    // to the queue.
    click();
    EXPECT_EQ(daemon.pending.size(), 1u) << "one request while one runs";

    // Answers the pending request with an error. That takes it off the queue, which is why the
    // next click is again expected to leave exactly one request there.
    daemon.fail(DaemonClientError::connectionFailed());
    EXPECT_FALSE(button->property("busy").toBool());
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(prefs.log.contains("[ParentalLockButton] Failed to lock: Failed to connect to Ferrow daemon"))
        << prefs.log.all();

    click();
    ASSERT_EQ(daemon.pending.size(), 1u);
    // The lock is taken to hold only once the daemon has acknowledged it. The button is then
    // hidden, as there is nothing left to lock.
    daemon.acknowledge();
    EXPECT_TRUE(manager.isLocked());
    EXPECT_FALSE(button->isVisible());
    Palette::setShared(nullptr);
}

// The trusted networks page over `model` in `view`, shown at 640 x 900.
void showTrustedNetworksPage(QQuickView& view, TrustedNetworksModel& model, QObject& wifi) {
    // Must come before setSource(), which creates the root object and applies these properties to
    // it.
    view.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)},
                               {QStringLiteral("wifi"), QVariant::fromValue<QObject*>(&wifi)}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/TrustedNetworksPage.qml")));
    // A fatal assertion in a helper leaves only the helper, so the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(640, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
}

// An item anywhere in the visual tree of `root`.
QQuickItem* findTrustedPageItem(QQuickItem* root, const QString& name) {
    // Tests `root` itself before going down, depth first, and returns the first match. The result
    // is null when no item has the name, so callers check it before use.
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findTrustedPageItem(child, name)) return found;
    }
    return nullptr;
}

// The trusted networks page open in the popover and in the window over the
// one model: closing one leaves the other's scans running, closing both ends
// them; the location banner follows the detector's permission.
TEST_F(NetworkAndParentalPagesTest, TrustedNetworksPagesShareOneModelAndFollowTheDetector) {
    Palette::setShared(&palette);
    ManualClock clock;
    test::FakeNetworkDetector wifi;
    wifi.ssid = QStringLiteral("Home");
    wifi.location = LocationAuthStatus::notDetermined;
    wifi.scan = {{QStringLiteral("Cafe"), -70, false, false}};
    test::FakeParentalLockManager lock;
    int loads = 0;
    TrustedNetworkCalls calls;
    // Counts each load and answers at once with an empty list, so by the time the pages exist
    // their load has already finished.
    calls.getTrustedNetworks = [&loads](auto done) {
        ++loads;
        done(std::vector<TrustedNetworkInfo>{});
    };
    TrustedNetworksModel model(calls, wifi, lock, clock);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/TrustedNetworksPage.qml")));
    const QVariantMap inputs = {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)},
                                {QStringLiteral("wifi"), QVariant::fromValue<QObject*>(&wifi)}};
    // Both pages come from the same component and the same inputs, so they are separate objects
    // over one model and one detector.
    std::unique_ptr<QObject> window(component.createWithInitialProperties(inputs));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    std::unique_ptr<QObject> popover(component.createWithInitialProperties(inputs));
    ASSERT_TRUE(popover);
    EXPECT_EQ(loads, 1);  // one visit for both

    // The banner asks while the permission is undecided and goes once it is given.
    for (QObject* page : {window.get(), popover.get()}) {
        QQuickItem* banner = findTrustedPageItem(qobject_cast<QQuickItem*>(page), QStringLiteral("locationBanner"));
        ASSERT_NE(banner, nullptr);
        EXPECT_TRUE(banner->property("visible").toBool());
        EXPECT_EQ(banner->property("status").toString().toStdString(), "notDetermined");
    }
    wifi.location = LocationAuthStatus::denied;
    // Writing the fake's field tells nobody; the page reads the permission again only when the
    // signal is emitted.
    emit wifi.locationStatusChanged();
    QQuickItem* banner = findTrustedPageItem(qobject_cast<QQuickItem*>(window.get()), QStringLiteral("locationBanner"));
    EXPECT_EQ(banner->property("status").toString().toStdString(), "denied");
    EXPECT_TRUE(banner->property("visible").toBool());
    wifi.location = LocationAuthStatus::authorizedWhenInUse;
    emit wifi.locationStatusChanged();
    EXPECT_FALSE(banner->property("visible").toBool());

    // Scans every 20 s now that names can be read; the popover's page closes.
    EXPECT_EQ(wifi.scans, 0);
    clock.advance(TrustedNetworksModel::scanInterval);
    // One interval with two pages open gives one scan, not two, so the pages share a single round
    // of scans. The count then goes to 2 with one page left, and stays at 2 through three more
    // intervals once both are closed.
    EXPECT_EQ(wifi.scans, 1);
    popover.reset();
    clock.advance(TrustedNetworksModel::scanInterval);
    EXPECT_EQ(wifi.scans, 2);
    window.reset();
    clock.advance(3 * TrustedNetworksModel::scanInterval);
    EXPECT_EQ(wifi.scans, 2);
    Palette::setShared(nullptr);
}

// Under parental control the current network's row shows the access point
// this computer is on when it is not among those stored, and its "Confirm"
// has that one confirmed (the daemon enables the network again, storing it).
TEST_F(NetworkAndParentalPagesTest, TheAccessPointToConfirmIsShownOnItsRow) {
    Palette::setShared(&palette);
    ManualClock clock;
    test::FakeNetworkDetector wifi;
    wifi.ssid = QStringLiteral("Home");
    // The stored address for this network ends in 01, so the computer is on the right network by
    // name but on an access point that is not stored.
    wifi.bssid = QStringLiteral("AA:00:00:00:00:66");
    test::FakeParentalLockManager lock;
    // Parental control is enabled but not locked, which is the state in which Confirm can be
    // pressed without a PIN.
    lock.set(true, false);
    std::vector<QString> enabled;
    TrustedNetworkCalls calls;
    calls.getTrustedNetworks = [](auto done) {
        done(std::vector<TrustedNetworkInfo>{
            {QStringLiteral("Home"), std::nullopt, true, {QStringLiteral("AA:00:00:00:00:01")}}});
    };
    // Keeps just the names being switched on. Comparing the whole list afterwards shows both that
    // the right network was enabled and that it happened exactly once.
    calls.setTrustedNetworkEnabled = [&enabled](const QString& ssid, bool on, auto done) {
        if (on) enabled.push_back(ssid);
        done(std::monostate{});
    };
    TrustedNetworksModel model(calls, wifi, lock, clock);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickView view(&engine, nullptr);
    ASSERT_NO_FATAL_FAILURE(showTrustedNetworksPage(view, model, wifi));
    QQuickItem* note = findTrustedPageItem(view.rootObject(), QStringLiteral("confirmAccessPointNote"));
    QQuickItem* button = findTrustedPageItem(view.rootObject(), QStringLiteral("confirmNetworkButton"));
    ASSERT_NE(note, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->property("text").toString().contains(QStringLiteral("AA:00:00:00:00:66")))
        << note->property("text").toString().toStdString();
    ASSERT_TRUE(button->isVisible());

    test::MouseInput::click(view, button->mapToScene(QPointF(button->width() / 2, button->height() / 2)));
    EXPECT_EQ(enabled, std::vector<QString>{QStringLiteral("Home")});

    // On a stored access point there is nothing to confirm.
    wifi.bssid = QStringLiteral("aa:00:00:00:00:01");
    emit wifi.networkChanged();
    // Both items are looked up again, since the row may have been rebuilt after the signal and the
    // earlier pointers could be stale. They are expected to exist still, only hidden.
    EXPECT_FALSE(findTrustedPageItem(view.rootObject(), QStringLiteral("confirmAccessPointNote"))->isVisible());
    EXPECT_FALSE(findTrustedPageItem(view.rootObject(), QStringLiteral("confirmNetworkButton"))->isVisible());
    Palette::setShared(nullptr);
}

// A trusted network with no stored access point, under parental control:
// its note says what is true now and what to do. Unlocked and away from it,
// it is to be confirmed, as the settings line counts it; locked, it is not
// trusted until then; on it, the Confirm line says it once, with its button.
TEST_F(NetworkAndParentalPagesTest, TheConfirmationNoteSaysWhatIsTrueNow) {
    Palette::setShared(&palette);
    // Being on the network decides between the note and the Confirm button; the lock decides only
    // which wording the note has when away from it.
    struct Case {
        const char* name;
        bool locked;
        bool onIt;
        const char* note;  // empty: hidden
        bool confirm;
    } cases[] = {
        {"unlocked, elsewhere", false, false,
         "To confirm: until it is confirmed on this network, it is not trusted while parental controls are locked.",
         false},
        {"locked, elsewhere", true, false,
         "Not trusted while parental controls are locked: it must first be confirmed on this network with the PIN.",
         false},
        {"unlocked, on it", false, true, "", true},
        {"locked, on it", true, true, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything is built afresh for each case, so no lock state, network or page carries over
        // from the one before.
        ManualClock clock;
        test::FakeNetworkDetector wifi;
        wifi.ssid = QString::fromLatin1(c.onIt ? "Home" : "Cafe");
        wifi.bssid = QStringLiteral("AA:00:00:00:00:66");
        test::FakeParentalLockManager lock;
        lock.set(true, c.locked);
        TrustedNetworkCalls calls;
        calls.getTrustedNetworks = [](auto done) {
            // The last field is the list of stored access points. It is left empty, so the network
            // is trusted but has nothing to be recognised by.
            done(std::vector<TrustedNetworkInfo>{{QStringLiteral("Home"), std::nullopt, true, {}}});
        };
        TrustedNetworksModel model(calls, wifi, lock, clock);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQuickView view(&engine, nullptr);
        ASSERT_NO_FATAL_FAILURE(showTrustedNetworksPage(view, model, wifi));
        QQuickItem* note = findTrustedPageItem(view.rootObject(), QStringLiteral("confirmationNote"));
        QQuickItem* button = findTrustedPageItem(view.rootObject(), QStringLiteral("confirmNetworkButton"));
        ASSERT_NE(note, nullptr);
        ASSERT_NE(button, nullptr);
        // An empty expected text stands for a hidden note. The wording is compared only when the
        // note is visible, because a hidden note's text does not reach the user.
        EXPECT_EQ(note->isVisible(), std::string(c.note) != "");
        if (note->isVisible()) {
            EXPECT_EQ(note->property("text").toString().toStdString(), c.note);
        }
        EXPECT_EQ(button->isVisible(), c.confirm);
    }
    Palette::setShared(nullptr);
}

// The "Locked" badge speaks as a button: its label, and the hint that says how
// to unlock (the tooltip is for the pointer).
TEST_F(NetworkAndParentalPagesTest, LockIndicatorAccessibilityLabelAndHint) {
    test::TempPreferences prefs;
    ParentalDaemon daemon;
    daemon.isParentalControlEnabled = [](auto done) { done(true); };
    daemon.getParentalLockState = [](auto done) { done(true); };
    DaemonParentalLockManager manager(daemon, *prefs.preferences, prefs.log.logger);
    ASSERT_TRUE(manager.isLocked());

    Palette::setShared(&palette);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/ParentalLockIndicator.qml")));
    std::unique_ptr<QObject> badge(component.createWithInitialProperties(
        {{QStringLiteral("lockManager"), QVariant::fromValue<QObject*>(&manager)}}));
    ASSERT_TRUE(badge) << component.errorString().toStdString();
    // Accessible is an attached type, so "Accessible.name" is no ordinary property of the badge.
    // QQmlProperty needs the badge's QML context to resolve the type name through that file's
    // imports.
    auto attached = [&](const char* name) {
        return QQmlProperty::read(badge.get(), QString::fromLatin1(name), qmlContext(badge.get())).toString().toStdString();
    };
    EXPECT_TRUE(badge->property("visible").toBool());
    EXPECT_EQ(attached("Accessible.name"), "Settings locked");
    EXPECT_EQ(attached("Accessible.description"),
              "Parental controls are active. Click to enter PIN and unlock settings.");
    // The role is read as a number and compared with the value of QAccessible::Button, since the
    // string helper above would not suit an enum.
    EXPECT_EQ(QQmlProperty::read(badge.get(), QStringLiteral("Accessible.role"), qmlContext(badge.get())).toInt(),
              static_cast<int>(QAccessible::Button));
    Palette::setShared(nullptr);
}

// The "Locked" badge reads at 4.5 : 1 or more in every frame of its pulse,
// light and dark, as drawn; the pulse is a few frames a second, swells from
// its calm look to the full glow and back, rests while its window is hidden
// and does not run with reduced motion.
TEST_F(NetworkAndParentalPagesTest, LockBadgeReadsInEveryFrameOfItsPulse) {
    test::TempPreferences prefs;
    ParentalDaemon daemon;
    daemon.isParentalControlEnabled = [](auto done) { done(true); };
    daemon.getParentalLockState = [](auto done) { done(true); };
    DaemonParentalLockManager manager(daemon, *prefs.preferences, prefs.log.logger);
    ASSERT_TRUE(manager.isLocked());

    Palette::setShared(&palette);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // The badge sits on the window's background colour, so contrast is measured against what lies
    // behind it in use. The alias passes the initial lockManager through the host to the badge.
    component.setData(R"(import QtQuick
import Ferrow
Rectangle {
    property alias lockManager: badge.lockManager
    width: 140; height: 48
    color: Theme.colors.windowBackground
    ParentalLockIndicator { id: badge; objectName: "badge"; anchors.centerIn: parent }
})",
                      QUrl(QStringLiteral("qrc:/test/LockBadgeHost.qml")));
    QQuickWindow window;
    Palette::themeWindow(&window);
    std::unique_ptr<QObject> host(component.createWithInitialProperties(
        {{QStringLiteral("lockManager"), QVariant::fromValue<QObject*>(&manager)}}));
    ASSERT_TRUE(host) << component.errorString().toStdString();
    auto* root = qobject_cast<QQuickItem*>(host.get());
    // Sets only the visual parent. The unique_ptr still owns the host, and as it is declared after
    // the window, the host goes first.
    root->setParentItem(window.contentItem());
    window.resize(140, 48);
    window.show();
    QObject* badge = host->findChild<QObject*>(QStringLiteral("badge"));
    ASSERT_NE(badge, nullptr);
    QObject* pulse = badge->findChild<QObject*>(QStringLiteral("lockPulse"));
    ASSERT_NE(pulse, nullptr);

    const QVariantList frames = badge->property("pulseFrames").toList();
    ASSERT_GE(frames.size(), 4);
    // Dereferencing the two iterators needs a list that is not empty, which the size check above
    // ensures. The values must reach exactly 0 and exactly 1, the calm look and the full glow.
    const auto [lowest, highest] = std::minmax_element(
        frames.begin(), frames.end(), [](const QVariant& a, const QVariant& b) { return a.toDouble() < b.toDouble(); });
    EXPECT_DOUBLE_EQ(lowest->toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(highest->toDouble(), 1.0);
    // One swell and fade takes 3 s: at most four frames a second.
    EXPECT_EQ(pulse->property("interval").toInt() * frames.size(), 3000);
    EXPECT_LE(frames.size(), 12);

    for (bool dark : {false, true}) {
        palette.setDark(dark);
        for (int step = 0; step < frames.size(); ++step) {
            // Sets the frame directly instead of waiting for the timer, so each one is drawn and
            // measured exactly once per appearance. No events are processed between this and the
            // grab, so the timer cannot move the pulse on.
            badge->setProperty("pulseStep", step);
            const QImage image = window.grabWindow();
            // Takes both the item tree and the image, so the contrast is judged from the pixels as
            // drawn where the texts are.
            const auto findings = TextContrastAudit::audit(window.contentItem(), image);
            EXPECT_TRUE(findings.isEmpty()) << (dark ? "dark" : "light") << ", pulse " << frames.at(step).toDouble()
                                            << ": " << findings.value(0).describe().toStdString();
        }
    }
    EXPECT_TRUE(pulse->property("running").toBool());
    window.hide();
    EXPECT_FALSE(pulse->property("running").toBool());
    // Hiding also returns the pulse to its calm value, so the badge does not come back in the
    // middle of a glow.
    EXPECT_EQ(badge->property("pulse").toDouble(), 0.0);
    window.show();
    EXPECT_TRUE(pulse->property("running").toBool());

    // Seen: after its few swells the badge rests in its calm look, and
    // nothing draws it again until it comes on screen anew.
    const int swells = badge->property("pulseSwells").toInt();
    EXPECT_GE(swells, 1);
    // With 3000 ms to a swell, three swells take 9000 ms and fit; four would take 12000.
    EXPECT_LE(swells * frames.size() * pulse->property("interval").toInt(), 10000) << "rests within 10 s";
    // Fires the timer by hand, once for each frame of each swell: 3 swells of 12 frames would be
    // 36 turns. The timer must still be running before each turn and must have stopped right after
    // the last, so ending one frame early or late fails.
    for (int step = 0; step < swells * frames.size(); ++step) {
        ASSERT_TRUE(pulse->property("running").toBool()) << step;
        ASSERT_TRUE(QMetaObject::invokeMethod(pulse, "triggered"));
        if (step == 0) {
            // The first turn must already leave the calm look; otherwise a pulse that never moves
            // would pass the rest of this loop.
            EXPECT_GT(badge->property("pulse").toDouble(), 0.0);
        }
    }
    EXPECT_FALSE(pulse->property("running").toBool());
    EXPECT_EQ(badge->property("pulse").toDouble(), 0.0);
    window.hide();
    window.show();
    EXPECT_TRUE(pulse->property("running").toBool()) << "shown again, it swells again";
    palette.setReduceMotion(true);
    EXPECT_FALSE(pulse->property("running").toBool());
    // The test leaves the setting as it found it, since the palette outlives this block of
    // objects.
    palette.setReduceMotion(false);
    Palette::setShared(nullptr);
}

TEST_F(NetworkAndParentalPagesTest, PinRemovalRefusalReadsInTheChosenLanguage) {
    // Pairs of source text and translation, in force while this object lives. It is created before
    // the models and the page, so that texts they look up on creation are covered too.
    test::GermanTexts german({{"Invalid PIN", "Ungültige PIN"},
                              {"Failed to connect to Ferrow daemon", "Keine Verbindung zum Ferrow-Dienst"}});
    ASSERT_EQ(german.error(), "");
    test::TempPreferences prefs;
    ParentalDaemon daemon;
    daemon.isParentalControlEnabled = [](auto done) { done(true); };
    daemon.getParentalLockState = [](auto done) { done(false); };
    // Captured by reference and dereferenced by the handler, so it must hold an error before each
    // submit(); the loop below fills it first.
    std::optional<DaemonClientError> refusal;
    daemon.disableParentalControl = [&refusal](const QString&, auto done) { done(*refusal); };
    DaemonParentalLockManager manager(daemon, *prefs.preferences, prefs.log.logger);
    PinRemovalModel form(daemon, manager);

    Palette::setShared(&palette);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/PinRemovalPage.qml")));
    std::unique_ptr<QObject> view(component.createWithInitialProperties({{QStringLiteral("form"),
                                                                           QVariant::fromValue<QObject*>(&form)}}));
    ASSERT_TRUE(view) << component.errorString().toStdString();
    // Looks for an object whose text is exactly the expected one. It does not ask whether that
    // object is visible, so it proves the wording and not the display.
    auto shows = [&](const QString& text) {
        for (QObject* item : view->findChildren<QObject*>()) {
            if (item->property("text").toString() == text) return true;
        }
        return false;
    };
    // Two ways for an error to get its text: the first carries a message as the daemon would word
    // it, the second has a fixed text of its own. Both must come out translated.
    const std::pair<DaemonClientError, QString> cases[] = {
        {DaemonClientError::operationFailed(QStringLiteral("Invalid PIN")), QStringLiteral("Ungültige PIN")},
        {DaemonClientError::connectionFailed(), QStringLiteral("Keine Verbindung zum Ferrow-Dienst")},
    };
    for (const auto& [error, expected] : cases) {
        refusal = error;
        // Entered anew for each case, so the second submit does not depend on what the first
        // refusal left in the form.
        form.setPin(QStringLiteral("1234"));
        form.submit();
        EXPECT_TRUE(shows(expected)) << expected.toStdString();
    }
}

}  // namespace
}  // namespace ferrow::app

namespace ferrow::app {
namespace {

// The preview of that name drawn at `size` (its own size when empty).
PageHarness::Result renderPreview(PageHarness& harness, const char* name, QSize size = {}) {
    for (const auto& preview : PagePreviews::shared().previews()) {
        if (preview.page.name != QLatin1String(name)) continue;
        // A copy, because the previews are shared by the tests and a changed size must not leak
        // into the others.
        PageHarness::Page page = preview.page;
        // A default QSize is -1 by -1 and so not valid, which keeps the preview's own size. A size
        // of 0 by 0 would count as valid and be used.
        if (size.isValid()) page.size = size;
        return harness.render(page, false, preview.properties);
    }
    ADD_FAILURE() << "no preview " << name;
    return {};
}

}  // namespace

// Every PIN field that sets, confirms or unlocks with a PIN offers the
// button that shows what was typed; the change form's current PIN and the
// removal form's PIN have none. Pressed with the pointer, the unlock pad's
// field shows its PIN in clear and hides it again.
TEST_F(NetworkAndParentalPagesTest, EveryPinEnteredCanBeShown) {
    // Each preview is paired with the number of reveal buttons it should show. The setup and
    // change forms have two, for the new PIN and its confirmation.
    const std::pair<const char*, int> pages[] = {
        {"pin-setup", 2}, {"pin-change", 2}, {"pin-removal", 0}, {"unlock-slide-over", 1}};
    Palette::setShared(&palette);
    for (const auto& [name, reveals] : pages) {
        SCOPED_TRACE(name);
        const PagePreviews::Preview* preview = nullptr;
        for (const auto& candidate : PagePreviews::shared().previews()) {
            if (candidate.page.name == QLatin1String(name)) preview = &candidate;
        }
        ASSERT_NE(preview, nullptr);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQuickView view(&engine, nullptr);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        // The initial properties have to be in place before setSource() creates the page; the
        // window size is set early too, so the page is laid out at the preview's size.
        view.setInitialProperties(preview->properties);
        view.resize(preview->page.size);
        view.setSource(preview->page.url);
        ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        view.show();
        QList<QQuickItem*> buttons;
        QList<QQuickItem*> items{view.rootObject()};
        // Walks the tree breadth first while the list grows under it. It uses an index because
        // appending may reallocate the list and would invalidate iterators. A hidden item is
        // passed over with its children.
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (!items[i]->isVisible()) continue;
            if (items[i]->objectName() == QLatin1String("revealPinButton")) buttons.append(items[i]);
            items.append(items[i]->childItems());
        }
        EXPECT_EQ(buttons.size(), reveals);
        // Compared as QLatin1String, since == on two char pointers would compare addresses and not
        // text. The check on `buttons` protects front() below if the count was wrong.
        if (QLatin1String(name) != QLatin1String("unlock-slide-over") || buttons.isEmpty()) continue;
        QQuickItem* input = nullptr;
        for (QQuickItem* item : items) {
            // The list also holds hidden items, which were added before their visibility was
            // tested, so it is asked again here. The class is named by text because it is private
            // to Qt Quick.
            if (item->inherits("QQuickTextInput") && item->isVisible()) input = item;
        }
        ASSERT_NE(input, nullptr);
        // For TextInput, echoMode 2 is Password and 0 is Normal.
        EXPECT_EQ(input->property("echoMode").toInt(), 2) << "masked at first";
        const QString typed = input->property("text").toString();
        // The preview arrives with a PIN already typed. With an empty field the comparison of
        // displayed and typed text below would hold whether or not it was masked.
        ASSERT_FALSE(typed.isEmpty());
        auto press = [&] {
            QQuickItem* button = buttons.front();
            test::MouseInput::click(view, button->mapToScene(QPointF(button->width() / 2, button->height() / 2)));
        };
        press();
        EXPECT_TRUE(test::spinUntil([&] { return input->property("echoMode").toInt() == 0; }));
        // While the field is masked, displayText holds the mask characters; it equals the text
        // only when the PIN is shown in clear.
        EXPECT_EQ(input->property("displayText").toString(), typed);
        press();
        EXPECT_TRUE(test::spinUntil([&] { return input->property("echoMode").toInt() == 2; }));
    }
    Palette::setShared(nullptr);
}

// The protected settings carry a padlock only while the lock holds:
// unlocked ("Settings Unlocked") they can be changed, and none shows.
TEST_F(NetworkAndParentalPagesTest, ProtectedSettingsShowAPadlockOnlyWhileLocked) {
    const struct {
        const char* preview;
        bool padlocks;
    } cases[] = {{"parental-control-locked", true}, {"parental-control-unlocked", false}, {"parental-control-off", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preview);
        const auto page = renderPreview(harness, c.preview);
        // Compares presence with the expected value in both directions, so a padlock that stays on
        // after unlocking fails just as one missing while locked does.
        EXPECT_EQ(page.namedItems.contains("protectedSettingLocked"), c.padlocks);
        EXPECT_FALSE(page.namedItems.contains("protectedSettingUnlocked"));
    }
}

// The PIN form in the main window's page area at the window's default size
// (900 × 650: 700 × 500 beside the sidebar, under the header): its button
// shows without scrolling. "Numbers only" waits for a digit.
TEST_F(NetworkAndParentalPagesTest, PinSetupFitsTheDefaultWindowAndItsRulesWaitForAPin) {
    const auto drawn = renderPreview(harness, "pin-setup", QSize(700, 500));
    ASSERT_TRUE(drawn.ok()) << drawn.problems().toStdString();
    ASSERT_TRUE(drawn.namedItems.contains("submitButton"));
    // QRect::bottom() is the button's last row: a button 32 high with its top at 460 ends on row
    // 491 and fits.
    EXPECT_LE(drawn.namedItems.value("submitButton").bottom(), 500) << "below the fold";

    Palette::setShared(&palette);
    test::TempPreferences prefs;
    test::FakeParentalDaemon daemon;
    DaemonParentalLockManager manager(daemon.parental(), *prefs.preferences, prefs.log.logger, false);
    PinSetupModel form(daemon.parental(), manager);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/PinSetupPage.qml")));
    std::unique_ptr<QObject> page(
        component.createWithInitialProperties({{QStringLiteral("form"), QVariant::fromValue<QObject*>(&form)}}));
    ASSERT_TRUE(page) << component.errorString().toStdString();
    auto* rule = page->findChild<QQuickItem*>(QStringLiteral("numbersOnlyRule"));
    ASSERT_NE(rule, nullptr);
    // An empty PIN contains nothing that is not a digit, so a plain test for digits alone would
    // count as met. The rule therefore has to ask for at least one digit as well.
    EXPECT_FALSE(rule->property("met").toBool()) << "ticked beside an empty field";
    // Two digits are enough for this rule, whatever length the form asks for; clearing the field
    // afterwards must take the tick away again.
    form.setPin(QStringLiteral("24"));
    EXPECT_TRUE(rule->property("met").toBool());
    form.setPin(QString());
    EXPECT_FALSE(rule->property("met").toBool());
    // The page is destroyed while the form and the shared palette are both still there, before the
    // palette is taken back.
    page.reset();
    Palette::setShared(nullptr);
}

// The header strip's "Lock" button shows its tooltip under itself: above
// it, the tooltip covered the status bar's Pause button.
TEST_F(NetworkAndParentalPagesTest, TheLockButtonsTooltipLeavesTheStatusBarClear) {
    Palette::setShared(&palette);
    test::TempPreferences prefs;
    TimerScheduler scheduler;
    test::FakeParentalDaemon daemon;
    DaemonParentalLockManager manager(daemon.parental(), *prefs.preferences, prefs.log.logger);
    // Answers the manager's two opening requests in order. The Lock button shows only when
    // parental control is enabled and not locked, so both are needed before it can be hovered.
    daemon.answer(true);   // enabled
    daemon.answer(false);  // unlocked
    AppEnvironment environment;
    environment.parentalLockManager = &manager;
    ShellModel shell(ShellModel::Inputs{environment, prefs.preferences.get(), scheduler, nullptr, {}, {}, {}});
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickView view(&engine, nullptr);
    view.setInitialProperties({{QStringLiteral("shell"), QVariant::fromValue<QObject*>(&shell)}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/SurfaceHeader.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    // The header over a page, as in the window.
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // Taller than the header needs, so there is room for a tooltip below the button; in a window
    // cut close to the header it could be pushed back up.
    view.resize(640, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* button = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("parentalLockButton"));
    auto* bar = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("protectionStatusBar"));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(button->isVisible());
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    // Moves the pointer without pressing, as the tooltip comes from hovering and a click would
    // send a lock request.
    test::MouseInput::move(view, centre);
    QObject* tooltip = nullptr;
    // A tooltip can appear after a delay and may not exist before that, so the search is made from
    // scratch on each turn until one matches.
    ASSERT_TRUE(test::spinUntil([&] {
        // The control's own tooltip, or the window's shared one of an attached ToolTip.
        QList<QObject*> popups = view.rootObject()->findChildren<QObject*>();
        popups += engine.findChildren<QObject*>();
        for (QObject* popup : popups) {
            // Type, visibility and text must all match, so a hidden tooltip or one belonging to
            // another control is not taken for this one.
            if (popup->inherits("QQuickToolTip") && popup->property("visible").toBool() &&
                popup->property("text").toString() == QLatin1String("Lock settings")) {
                tooltip = popup;
            }
        }
        return tooltip != nullptr;
    }));
    // A tooltip is a popup and not an item, so its place on screen is read from its content item.
    auto* popupItem = qvariant_cast<QQuickItem*>(tooltip->property("contentItem"));
    ASSERT_NE(popupItem, nullptr);
    // The content may get its size after the popup turns visible, and an empty rectangle would
    // intersect nothing and let the overlap check pass.
    ASSERT_TRUE(test::spinUntil([&] { return popupItem->isVisible() && popupItem->height() > 0; }));
    // Both rectangles are mapped to scene coordinates, as each item's own coordinates start at its
    // own corner and could not be compared.
    const QRectF shown = popupItem->mapRectToScene(QRectF(0, 0, popupItem->width(), popupItem->height()));
    const QRectF barRect = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
    EXPECT_FALSE(shown.intersects(barRect)) << "tooltip at " << shown.y() << ", bar ends at " << barRect.bottom();
    // The tooltip must start at or below the button's lower edge: for a button at y 60 with height
    // 28, at 88 or more. Clearing the bar alone would still let it cover the button.
    EXPECT_GE(shown.top(), button->mapToScene(QPointF(0, button->height())).y());
    Palette::setShared(nullptr);
}

}  // namespace ferrow::app
