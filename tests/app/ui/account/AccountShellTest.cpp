/*
 * Checks that the account page, given the shell as its only input, takes its screen and sections
 * models from it, whether they are set before or after the page is created. The fixture fetches
 * signed-out models and builds a shell over temporary preferences and a manual clock; load() shows
 * the QML page bound to that shell. The tests hand the models over with setAccountModels, then
 * compare shell properties, page properties, child items and the screen model's navigation state.
 */
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/core/account/AccountForm.h"
#include "app/core/account/AccountScreenModel.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/shell/ShellModel.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "screens/previews/AccountPagePreviews.h"

namespace ferrow::app {
namespace {

// The account page as the windows load it: only `shell`, the page's models
// taken from it.
class AccountShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(AppFonts::install());
        ASSERT_TRUE(dir.isValid());
        Palette::setShared(&palette);
        const QVariantMap models = AccountPagePreviews::shared().freshSignedOutPage();
        // A missing key or an object of another type comes out as a null pointer, so the
        // assertions below stop the test before its body uses it.
        screen = qobject_cast<AccountScreenModel*>(models.value("screen").value<QObject*>());
        sections = models.value("sections").value<QObject*>();
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(sections, nullptr);
    }
    // The shared pointer refers to a fixture member, so it is cleared before the members are
    // destroyed. GoogleTest runs this even after a failed assertion in SetUp.
    void TearDown() override { Palette::setShared(nullptr); }

    // Uses EXPECT because ASSERT cannot return from a function with a result; a failed load still
    // yields a view, so callers check rootObject() themselves. The caller owns the view and must
    // drop it before the fixture's engine goes, which a local in the test body does.
    std::unique_ptr<QQuickView> load() {
        auto view = std::make_unique<QQuickView>(&engine, nullptr);
        // Initial properties are applied while the root object is created, so they have to be set
        // before setSource.
        view->setInitialProperties({{"shell", QVariant::fromValue<QObject*>(&shell)}});
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/AccountScreen.qml")));
        EXPECT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->resize(640, 900);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }
    // Searches the whole object tree by objectName; null when the page failed to load or has no
    // such item.
    static QQuickItem* item(QQuickView& view, const char* name) {
        return view.rootObject() ? view.rootObject()->findChild<QQuickItem*>(QLatin1String(name)) : nullptr;
    }

    // Declaration order matters from here on: preferences needs the directory's path, and the
    // shell takes the preferences and the clock. Destruction runs in reverse, so the engine goes
    // before the shell its pages refer to.
    QTemporaryDir dir;
    Palette palette{nullptr};
    ManualClock clock;
    Preferences preferences{dir.path(), platform::Logger("test", "Preferences")};
    ShellModel shell{ShellModel::Inputs{AppEnvironment{}, &preferences, clock, nullptr, {}, {}, {}}};
    QQmlEngine engine;
    AccountScreenModel* screen = nullptr;
    QObject* sections = nullptr;
};

TEST_F(AccountShellTest, ShellStartsWithoutAccountModelsAndFollowsTheirSettingAndLoss) {
    EXPECT_EQ(shell.property("accountScreen").value<QObject*>(), nullptr);
    EXPECT_EQ(shell.property("accountSections").value<QObject*>(), nullptr);
    QSignalSpy changed(&shell, &ShellModel::accountModelsChanged);
    shell.setAccountModels(screen, sections);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(shell.property("accountScreen").value<QObject*>(), screen);
    EXPECT_EQ(shell.property("accountSections").value<QObject*>(), sections);
    // Setting the same pair again must not signal, so the count stays at 1.
    shell.setAccountModels(screen, sections);
    EXPECT_EQ(changed.count(), 1);

    // A plain QObject takes the screen's place so that the test can delete it. Setting it is the
    // second change; its deletion alone must raise the third, clear the screen and leave the
    // sections as they were.
    auto gone = std::make_unique<QObject>();
    shell.setAccountModels(gone.get(), sections);
    EXPECT_EQ(changed.count(), 2);
    gone.reset();
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(shell.accountScreen(), nullptr);
    EXPECT_EQ(shell.accountSections(), sections);
}

TEST_F(AccountShellTest, PageOverTheShellShowsSignedOutContentDrivenByTheModels) {
    shell.setAccountModels(screen, sections);
    auto view = load();
    ASSERT_NE(view->rootObject(), nullptr);
    EXPECT_EQ(view->rootObject()->property("screen").value<QObject*>(), screen);
    EXPECT_EQ(view->rootObject()->property("sections").value<QObject*>(), sections);
    EXPECT_EQ(view->rootObject()->property("rootContent").toString(), "signedOut");
    QQuickItem* content = item(*view, "signedOutContent");
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->isVisible());
    // Passkey sign-in is offered only with the page's actions present.
    QQuickItem* passkey = item(*view, "passkeySignInButton");
    ASSERT_NE(passkey, nullptr);
    EXPECT_TRUE(passkey->isEnabled());

    // The sign-in row pushes the form through the shell's model.
    QQuickItem* signIn = item(*view, "emailSignInButton");
    ASSERT_NE(signIn, nullptr);
    // Emits the button's signal by name, with no pointer event; the call returns false if the item
    // has no such signal.
    ASSERT_TRUE(QMetaObject::invokeMethod(signIn, "clicked"));
    EXPECT_EQ(screen->topKind(), "login");
    screen->navigateToRoot();
}

TEST_F(AccountShellTest, PageLoadedBeforeTheModelsPicksThemUp) {
    auto view = load();
    ASSERT_NE(view->rootObject(), nullptr);
    EXPECT_EQ(view->rootObject()->property("screen").value<QObject*>(), nullptr);
    QQuickItem* passkey = item(*view, "passkeySignInButton");
    ASSERT_NE(passkey, nullptr);
    EXPECT_FALSE(passkey->isEnabled());
    // The passkey pointer was fetched before this call, so the existing button has to become
    // enabled in place; a page that rebuilt it would not satisfy the check below.
    shell.setAccountModels(screen, sections);
    EXPECT_EQ(view->rootObject()->property("screen").value<QObject*>(), screen);
    EXPECT_TRUE(passkey->isEnabled());
}

// The content view hands a page its inputs after creating it: the model,
// arriving after completion, brings its sub-page with it (no blank page),
// and the page taken down leaves the model at its root.
TEST_F(AccountShellTest, AModelArrivingAfterCreationBringsItsSubPageAndLeavingReturnsToTheRoot) {
    screen->open("login");  // pushed while no page showed (a link)
    auto view = load();
    ASSERT_NE(view->rootObject(), nullptr);
    EXPECT_EQ(view->rootObject()->property("screen").value<QObject*>(), nullptr);
    shell.setAccountModels(screen, sections);
    ASSERT_EQ(view->rootObject()->property("screen").value<QObject*>(), screen);
    QQuickItem* loader = item(*view, "subPage");
    ASSERT_NE(loader, nullptr);
    auto* page = loader->property("item").value<QQuickItem*>();
    ASSERT_NE(page, nullptr) << "the sub-page of the model was not loaded";
    EXPECT_EQ(page->objectName(), "signInPage");
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(screen->topKind(), "login");

    // Destroying the view takes the page down while the shell and the model live on. The depth
    // must be back at 0 without the test calling navigateToRoot.
    view.reset();
    EXPECT_EQ(screen->depth(), 0);
    // The next page over the same model starts at the root.
    auto again = load();
    QQuickItem* content = item(*again, "signedOutContent");
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->isVisible());
    EXPECT_EQ(item(*again, "subPage")->property("item").value<QQuickItem*>(), nullptr);
}

}  // namespace
}  // namespace ferrow::app
