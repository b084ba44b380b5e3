// The forms as a keyboard user fills them in: each opens with its first
// field focused, Tab walks its fields and buttons in order (Shift+Tab back),
// a focused control shows the shared focus ring, and Return or Space acts.
// Keys go to the window, as the platform delivers them.

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/core/account/AccountScreenModel.h"
#include "app/core/account/SignInForm.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/parental/PinSetupModel.h"
#include "app/core/parental/UnlockPadModel.h"
#include "app/core/shell/ShellModel.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "app/ui/protection/ProtectionModels.h"
#include "core/parental/FakeParentalDaemon.h"
#include "screens/previews/AccountPagePreviews.h"
#include "screens/previews/PageHarness.h"
#include "screens/previews/ShellPreview.h"
#include "support/EventLoop.h"
#include "support/KeyboardInput.h"
#include "support/TempPreferences.h"

namespace ferrow::app {
namespace {
// Named apart: the unity build joins this file with other suites.
namespace keyboard {

bool waitFor(const std::function<bool()>& condition) { return test::spinUntil(condition, std::chrono::seconds(10)); }

using test::KeyboardInput;

void key(QWindow& window, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    KeyboardInput::key(window, k, modifiers);
}
void type(QWindow& window, const QString& text) { KeyboardInput::type(window, text); }
std::string focused(QQuickWindow& window) { return KeyboardInput::focused(window); }
bool ringShown(QQuickWindow& window) { return KeyboardInput::ringShown(window); }
bool typingInto(QQuickWindow& window) { return KeyboardInput::typingInto(window); }

class KeyboardFormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(AppFonts::install());
        Palette::setShared(&palette);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    void TearDown() override { Palette::setShared(nullptr); }

    // The account page over `page`'s models, shown and active.
    std::unique_ptr<QQuickView> show(const QVariantMap& page) {
        auto view = std::make_unique<QQuickView>(&engine, nullptr);
        view->setInitialProperties(page);
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/AccountScreen.qml")));
        EXPECT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->resize(640, 900);
        view->show();
        view->requestActivate();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return view;
    }

    // Tab from the focused control walks `order`, each with its ring or as a
    // field taking typing; Shift+Tab walks it back.
    void walk(QQuickWindow& window, const std::vector<std::string>& order) {
        const std::string start = focused(window);
        for (const std::string& name : order) {
            key(window, Qt::Key_Tab);
            ASSERT_EQ(focused(window), name) << "after Tab";
            EXPECT_TRUE(typingInto(window) || ringShown(window)) << name << " shows no focus";
        }
        for (auto i = static_cast<std::ptrdiff_t>(order.size()) - 2; i >= -1; --i) {
            key(window, Qt::Key_Backtab, Qt::ShiftModifier);
            ASSERT_EQ(focused(window), i >= 0 ? order.at(static_cast<size_t>(i)) : start) << "after Shift+Tab";
        }
    }

    Palette palette{nullptr};
    QQmlEngine engine;
};

// The sign-in form: focus starts in the e-mail field; Tab goes to the
// password, then through the buttons in their order; Return signs in.
TEST_F(KeyboardFormsTest, SignInIsFilledInWithTabAndReturnOnly) {
    QVariantMap page = AccountPagePreviews::shared().freshSignedOutPage();
    auto* screen = qobject_cast<AccountScreenModel*>(page.value("screen").value<QObject*>());
    ASSERT_NE(screen, nullptr);
    screen->open("login");
    auto* form = qobject_cast<SignInForm*>(screen->form());
    ASSERT_NE(form, nullptr);
    auto view = show(page);

    ASSERT_EQ(focused(*view), "emailField");
    ASSERT_TRUE(typingInto(*view));
    type(*view, QStringLiteral("anna@example.com"));
    key(*view, Qt::Key_Tab);
    ASSERT_EQ(focused(*view), "passwordField") << "Tab after the e-mail";
    type(*view, QStringLiteral("secret"));
    EXPECT_EQ(form->email(), "anna@example.com");
    EXPECT_EQ(form->password(), "secret");
    walk(*view, {"submitButton", "forgotPasswordButton", "registerButton"});

    // Return in the password signs in.
    key(*view, Qt::Key_Return);
    EXPECT_TRUE(form->isLoading()) << "Return did not sign in";
    ASSERT_TRUE(waitFor([&] { return !form->isLoading(); }));  // the backend address leads nowhere
    EXPECT_TRUE(form->hasError());

    // Return on "Forgot Password?" follows that link, not the form's default.
    for (int i = 0; i < 6 && focused(*view) != "forgotPasswordButton"; ++i) key(*view, Qt::Key_Tab);
    ASSERT_EQ(focused(*view), "forgotPasswordButton");
    key(*view, Qt::Key_Return);
    EXPECT_EQ(screen->topKind(), "forgotPassword");
    // That form starts in its e-mail field too.
    ASSERT_TRUE(waitFor([&] { return focused(*view) == "emailField" && typingInto(*view); }))
        << focused(*view);
}

// Set Up PIN: the PIN, then straight to the confirmation (the reveal
// buttons are the pointer's), each typed into its own field; Tab reaches
// the button, and Return in "Confirm PIN", the form's default action,
// enables the lock once every requirement is met.
TEST_F(KeyboardFormsTest, PinSetUpIsFilledInWithTabAndReturnOnly) {
    test::TempPreferences prefs;
    test::FakeParentalDaemon daemon;
    DaemonParentalLockManager lock(daemon.parental(), *prefs.preferences, prefs.log.logger, false);
    QVariantMap page = AccountPagePreviews::shared().freshSignedOutPage(&lock);
    auto* screen = qobject_cast<AccountScreenModel*>(page.value("screen").value<QObject*>());
    ASSERT_NE(screen, nullptr);
    auto view = show(page);
    screen->open("parentalControls");
    daemon.answer(false);
    screen->open("setupPIN");
    auto* form = qobject_cast<PinSetupModel*>(screen->parentalModel());
    ASSERT_NE(form, nullptr);

    ASSERT_EQ(focused(*view), "pinField");
    ASSERT_TRUE(typingInto(*view));
    type(*view, QStringLiteral("2468"));
    key(*view, Qt::Key_Tab);
    ASSERT_EQ(focused(*view), "confirmField") << "one Tab to the second PIN's field";
    ASSERT_TRUE(typingInto(*view));
    type(*view, QStringLiteral("2468"));
    EXPECT_EQ(form->pin(), "2468");
    EXPECT_EQ(form->confirmPin(), "2468");
    key(*view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(*view), "pinField") << "Shift+Tab back to the first";
    EXPECT_TRUE(typingInto(*view));
    key(*view, Qt::Key_Tab);
    key(*view, Qt::Key_Tab);
    ASSERT_EQ(focused(*view), "submitButton");
    EXPECT_TRUE(ringShown(*view));
    key(*view, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focused(*view), "confirmField");
    // Return in a field is the form's default action: nothing while a
    // requirement is unmet (the PINs differ), the submission once all are met.
    key(*view, Qt::Key_Backspace);
    type(*view, QStringLiteral("7"));
    ASSERT_FALSE(form->canSubmit());
    key(*view, Qt::Key_Return);
    EXPECT_TRUE(daemon.pending.empty());
    key(*view, Qt::Key_Backspace);
    type(*view, QStringLiteral("8"));
    ASSERT_TRUE(form->canSubmit());
    key(*view, Qt::Key_Return);
    ASSERT_EQ(daemon.pending.size(), 1u);
    EXPECT_EQ(daemon.pending.front().method, "enableParentalControl");
    EXPECT_EQ(daemon.pending.front().args, std::vector<QString>{"2468"});
    daemon.acknowledge();
    EXPECT_TRUE(lock.isEnabled());
}

// The unlock pad takes the keyboard as it opens: digits go into its PIN
// field and Return asks the daemon.
TEST_F(KeyboardFormsTest, TheUnlockPadOpensWithItsFieldFocused) {
    test::TempPreferences prefs;
    test::FakeParentalDaemon daemon;
    DaemonParentalLockManager lock(daemon.parental(), *prefs.preferences, prefs.log.logger);
    daemon.answer(true);  // enabled
    daemon.answer(true);  // locked
    ASSERT_TRUE(lock.isLocked());
    ManualClock clock;
    ShellPreview preview;
    preview.protectionModels().makeUnlockPad = [&](QObject* owner) {
        return new UnlockPadModel(lock, clock, UnlockPadModel::defaultMinPinLength, owner);
    };
    ProtectionModels::setShared(&preview.protectionModels());
    preview.select(QStringLiteral("settings"));
    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties(preview.properties(FerrowViewContext::window));
    view.resize(900, 650);
    for (const auto& p : PageHarness::registeredPages()) {
        if (p.name == QLatin1String("main-window")) view.setSource(p.url);
    }
    ASSERT_EQ(view.status(), QQuickView::Ready);
    view.show();
    view.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        preview.shell().setShowUnlockSlideOver(true);
        ASSERT_TRUE(waitFor([&] { return focused(view) == "pinField"; })) << focused(view);
        ASSERT_TRUE(typingInto(view));
        type(view, QStringLiteral("1357"));
        key(view, Qt::Key_Return);
        ASSERT_EQ(daemon.pending.size(), 1u) << "Return did not submit the PIN";
        EXPECT_EQ(daemon.pending.front().method, "validatePin");
        EXPECT_EQ(daemon.pending.front().args, std::vector<QString>{"1357"});
        daemon.answer(false);
        key(view, Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return !preview.shell().showUnlockSlideOver(); }));
        ASSERT_TRUE(waitFor([&] { return focused(view) != "pinField"; }));
    }
    ProtectionModels::setShared(nullptr);
}

}  // namespace keyboard
}  // namespace
}  // namespace ferrow::app
