// The connection banner over the real account service whose keyring is
// locked (a store whose reads fail until it is unlocked): its button asks
// for the unlock prompt again, by mouse or keyboard, stays busy while the
// prompt is open, and goes with the lock once the keyring is unlocked.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <chrono>

#include "app/core/account/AccountService.h"
#include "app/core/account/BackendEndpoint.h"
#include "app/core/account/ConnectionStateModel.h"
#include "app/core/account/SessionManager.h"
#include "app/core/account/UserAccount.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/foundation/Preferences.h"
#include "app/ui/controls/Palette.h"
#include "core/foundation/FaultySecretStore.h"
#include "support/EventLoop.h"
#include "support/FileMode.h"
#include "support/MouseInput.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

namespace ferrow::app {
namespace {

using Reason = BackendConnectionState::DegradedReason;

constexpr const char* bannerQml = R"(
import QtQuick
import Ferrow
Item {
    width: 520; height: 200
    property QtObject connection: null
    ConnectionStateBanner { objectName: "banner"; width: 520; connection: parent.connection }
}
)";

void key(QWindow& window, Qt::Key k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QGuiApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier);
    QGuiApplication::sendEvent(&window, &release);
}

class ConnectionStateBannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Palette::setShared(&palette);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    void TearDown() override { Palette::setShared(nullptr); }

    // The banner over `model`, shown and active.
    std::unique_ptr<QQuickView> show(ConnectionStateModel& model) {
        test::writeText(dir.path() / "Page.qml", bannerQml);
        auto view = std::make_unique<QQuickView>(&engine, nullptr);
        view->setInitialProperties({{QStringLiteral("connection"), QVariant::fromValue<QObject*>(&model)}});
        view->setSource(QUrl::fromLocalFile(QString::fromStdString((dir.path() / "Page.qml").string())));
        EXPECT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->show();
        view->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return view;
    }
    static QQuickItem* button(QQuickView& view) {
        return view.rootObject()->findChild<QQuickItem*>(QStringLiteral("unlockKeyringButton"));
    }

    Palette palette{nullptr};
    test::TempDir dir;
    QQmlEngine engine;
};

TEST_F(ConnectionStateBannerTest, OnlyALockedKeyringOffersTheUnlock) {
    ManualClock clock;
    ConnectionStateModel model({clock, nullptr, {}});
    int asked = 0;
    model.setUnlockAction([&] { ++asked; });
    auto view = show(model);
    ASSERT_NE(button(*view), nullptr);
    const QDateTime since = QDateTime::currentDateTimeUtc();
    const std::vector<std::pair<BackendConnectionState, bool>> cases = {
        {BackendConnectionState::degraded(Reason::keychainUnavailable, since), true},
        {BackendConnectionState::degraded(Reason::networkError, since), false},
        {BackendConnectionState::degraded(Reason::sessionRestoreFailed, since), false},
        {BackendConnectionState::offline(since), false},
        {BackendConnectionState::online(), false},
    };
    for (const auto& [state, offered] : cases) {
        model.setState(state);
        QCoreApplication::processEvents();
        EXPECT_EQ(button(*view)->isVisible(), offered) << model.kindName().toStdString() << " " << model.title().toStdString();
    }
    // Called with nothing offered, it asks nothing.
    model.askToUnlock();
    EXPECT_EQ(asked, 0);
}

TEST_F(ConnectionStateBannerTest, TheButtonAsksTheLockedKeyringToUnlockAgain) {
    test::TestLogger log;
    test::FaultySecretStore store(QString::fromStdString((dir.path() / "secrets").string()));
    store.write(QString::fromLatin1(AccountService::keychainServiceName),
                QString::fromLatin1(AccountService::refreshTokenKey), "an-earlier-session");
    Preferences preferences(QString::fromStdString((dir.path() / "state").string()), log.logger);
    UserAccount user;
    user.id = QStringLiteral("u-1");
    user.email = QStringLiteral("reader@example.com");
    user.region = QStringLiteral("eu");
    preferences.setObject(QString::fromLatin1(AccountService::cachedUserKey), user.toJson());
    store.failReads = true;  // locked; the launch's prompt is closed
    ManualClock clock;
    Localizer localizer(QStringLiteral(":/i18n"), log.logger);
    SessionManager session(log.logger);
    QString error;
    AccountService::Options options;
    // Nothing listens there: once unlocked, the session's check waits for the network.
    options.endpoint = *BackendEndpoint::make(QStringLiteral("https://127.0.0.1:9"), QString(), error);
    AccountService account(options, store, preferences, clock, localizer, session, log.logger);
    ASSERT_TRUE(test::spinUntil([&] { return store.unlocks == 1 && !account.isUnlockingKeyring(); }));
    ASSERT_TRUE(account.authState().isSignedIn());

    ConnectionStateModel model({clock, &localizer, {}});
    model.bindAccount(account);
    auto view = show(model);
    QQuickItem* unlock = button(*view);
    ASSERT_NE(unlock, nullptr);
    EXPECT_EQ(model.title(), "Keyring locked");
    ASSERT_TRUE(unlock->isVisible());
    EXPECT_EQ(unlock->property("text").toString(), "Unlock Keyring");

    // Keyboard only: Tab reaches the button, Space asks; the prompt is closed again.
    key(*view, Qt::Key_Tab);
    ASSERT_TRUE(unlock->hasActiveFocus());
    key(*view, Qt::Key_Space);
    ASSERT_TRUE(test::spinUntil([&] { return store.unlocks == 2 && !account.isUnlockingKeyring(); }));
    EXPECT_EQ(account.backendConnectionState().reason, Reason::keychainUnavailable);
    EXPECT_TRUE(unlock->isVisible());

    // The mouse: the prompt stays open a while, the button busy meanwhile.
    store.holdUnlocks(true);
    auto clickButton = [&] {
        test::MouseInput::click(*view, unlock->mapToScene(QPointF(unlock->width() / 2, unlock->height() / 2)));
    };
    clickButton();
    ASSERT_TRUE(test::spinUntil([&] { return store.unlocks == 3; }));
    EXPECT_TRUE(model.isUnlocking());
    EXPECT_FALSE(unlock->isEnabled());
    clickButton();  // busy: nothing more is asked
    model.askToUnlock();
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(store.unlocks, 3);

    // Unlocked at the prompt: the session is read again, and the banner
    // turns to the network its check now waits for.
    store.unlockGranted = true;
    store.holdUnlocks(false);
    ASSERT_TRUE(test::spinUntil([&] { return model.state().reason == Reason::networkError; }, std::chrono::seconds(20)))
        << log.all();
    EXPECT_TRUE(log.contains("[SessionRestore] Refresh token found in keychain"));
    EXPECT_EQ(model.title(), "Limited connectivity");
    EXPECT_FALSE(unlock->isVisible());
    EXPECT_EQ(store.unlocks, 3);
}

}  // namespace
}  // namespace ferrow::app
