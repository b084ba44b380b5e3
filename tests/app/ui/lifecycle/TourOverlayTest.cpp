#include <gtest/gtest.h>

#include <string>

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "app/core/account/AccessController.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/lifecycle/OnboardingManager.h"
#include "app/core/shell/ShellModel.h"
#include "app/core/shell/SurfaceModel.h"
#include "app/ui/controls/Palette.h"
#include "app/ui/protection/ProtectionModels.h"
#include "screens/previews/ShellPreview.h"
#include "support/EventLoop.h"
#include "support/FakeSessionSource.h"
#include "support/FileMode.h"
#include "support/KeyboardInput.h"
#include "support/MouseInput.h"
#include "support/TempDir.h"
#include "support/TempPreferences.h"

using ferrow::app::OnboardingManager;
using ferrow::test::spinUntil;

namespace {

// The tour overlay over the host (the end of a host's QML).
constexpr const char* overlayLoader = R"(
    Loader {
        objectName: "overlayLoader"
        anchors.fill: parent
        active: tourManager.isTourActive
        sourceComponent: SpotlightOverlayView {
            onboarding: tourManager
            spotlightAnchors: root.SpotlightAnchorReporter.registry ? root.SpotlightAnchorReporter.registry.anchors : []
        }
    }
}
)";

// A white host with one control that reports the first step's anchor,
// covered by the tour overlay while the tour runs.
constexpr const char* tourQml = R"(
import QtQuick
import Ferrow
Rectangle {
    id: root
    width: 480; height: 600
    color: "white"
    Rectangle {
        objectName: "toggle"
        x: 180; y: 100; width: 120; height: 40
        color: "white"
        SpotlightAnchorReporter.anchorId: "tour.protectionToggle"
    }
)";

// The control of the first step taller than the scrolled view that holds
// it, over a status strip below the view.
constexpr const char* scrolledTourQml = R"(
import QtQuick
import Ferrow
Rectangle {
    id: root
    width: 480; height: 600
    color: "white"
    Flickable {
        objectName: "view"
        x: 0; y: 50; width: 480; height: 400
        clip: true
        contentHeight: 900
        Rectangle {
            objectName: "toggle"
            x: 40; y: 100; width: 400; height: 700
            color: "white"
            SpotlightAnchorReporter.anchorId: "tour.protectionToggle"
        }
    }
    Rectangle { objectName: "statusStrip"; y: 450; width: 480; height: 150; color: "white" }
)";

struct Tour {
    explicit Tour(const char* host = tourQml)
        : source(ferrow::app::SessionState::active("a@example.com")), access(source, prefs.log.logger),
          localizer(":/none", prefs.log.logger), onboarding(*prefs.preferences, access, localizer) {
        ferrow::app::Palette::setShared(&palette);
        ferrow::test::writeText(dir.path() / "Page.qml", std::string(host) + overlayLoader);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.rootContext()->setContextProperty(QStringLiteral("tourManager"), &onboarding);
        view = std::make_unique<QQuickView>(&engine, nullptr);
        view->setSource(QUrl::fromLocalFile(QString::fromStdString((dir.path() / "Page.qml").string())));
    }
    ~Tour() {
        view.reset();
        ferrow::app::Palette::setShared(nullptr);
    }
    QQuickItem* find(const char* name) const { return view->rootObject()->findChild<QQuickItem*>(name); }
    QString text(const char* name) const {
        QQuickItem* item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    void escape() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QGuiApplication::sendEvent(view.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QGuiApplication::sendEvent(view.get(), &release);
    }
    void click(const QPointF& at) { ferrow::test::MouseInput::click(*view, at); }
    // The grey level at a point given in the host's 480-wide coordinates.
    static int brightness(const QImage& image, int x, int y) {
        const double scale = image.width() / 480.0;
        return qGray(image.pixel(int(x * scale), int(y * scale)));
    }
    // The window once the overlay dims it (null until then).
    QImage dimmedGrab() const {
        QImage grab = view->grabWindow();
        return !grab.isNull() && brightness(grab, 20, 20) < 200 ? grab : QImage();
    }

    ferrow::app::Palette palette{nullptr};
    ferrow::test::TempDir dir;
    ferrow::test::TempPreferences prefs;
    ferrow::test::FakeSessionSource source;
    ferrow::app::AccessController access;
    ferrow::app::Localizer localizer;
    OnboardingManager onboarding;
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
};

}  // namespace

// The control's cut-out stays clear, the rest is dimmed; the card stands
// below the control; Escape ends the tour.
TEST(TourTest, SpotlightLeavesTheControlClearAndEscapeEndsTheTour) {
    Tour t;
    ASSERT_EQ(t.view->status(), QQuickView::Ready) << t.view->errors().value(0).toString().toStdString();
    t.view->show();
    t.view->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(t.view.get()));
    t.onboarding.startTourIfNeeded();
    ASSERT_TRUE(t.onboarding.isTourActive());
    QQuickItem* card = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        card = t.find("tourTooltipCard");
        return card && t.find("spotlightOverlay") && t.find("spotlightOverlay")->property("hasCutOut").toBool();
    }));
    EXPECT_EQ(t.text("tourCounter"), "Step 1 of 4");
    EXPECT_EQ(t.text("tourNextButton"), "Next");
    EXPECT_TRUE(t.find("tourSkipButton")->isVisible());
    // The cut-out (100 - 8 ... 140 + 8) leaves room below: centre at 148 + 12 + 80.
    ASSERT_TRUE(spinUntil([&] { return qAbs(card->y() + card->height() / 2 - 240) < 0.5; }));
    EXPECT_DOUBLE_EQ(card->x() + card->width() / 2, 240);

    QImage grab;
    ASSERT_TRUE(spinUntil([&] { return !(grab = t.dimmedGrab()).isNull(); }));
    auto at = [&](int x, int y) { return Tour::brightness(grab, x, y); };
    EXPECT_GT(at(240, 120), 240);  // inside the cut-out: the white control
    EXPECT_LT(at(20, 20), 160);    // dimmed host
    EXPECT_LT(at(240, 80), 160);   // above the cut-out
    EXPECT_GT(at(240, 120), at(240, 80) + 60);

    t.escape();
    EXPECT_FALSE(t.onboarding.isTourActive());
    EXPECT_TRUE(t.onboarding.hasCompletedFeatureTour());
}

// A control taller than its scrolled view is lit only where it shows: the
// cut-out ends at the view's edge (its padding does not run past it), the
// strip below stays dimmed.
TEST(TourTest, SpotlightEndsAtTheEdgeOfTheScrolledView) {
    Tour t(scrolledTourQml);
    ASSERT_EQ(t.view->status(), QQuickView::Ready) << t.view->errors().value(0).toString().toStdString();
    t.view->show();
    t.onboarding.startTourIfNeeded();
    QQuickItem* overlay = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        overlay = t.find("spotlightOverlay");
        return overlay && overlay->property("hasCutOut").toBool();
    }));
    // The control from 150 down, the view's edge at 450; 8 of padding above.
    EXPECT_DOUBLE_EQ(overlay->property("cutY").toReal(), 150 - 8);
    EXPECT_DOUBLE_EQ(overlay->property("cutY").toReal() + overlay->property("cutH").toReal(), 450);
    QImage grab;
    ASSERT_TRUE(spinUntil([&] { return !(grab = t.dimmedGrab()).isNull(); }));
    auto at = [&](int x, int y) { return Tour::brightness(grab, x, y); };
    EXPECT_GT(at(240, 300), 240);  // the control's visible part
    EXPECT_LT(at(240, 452), 160);  // the status strip's first rows, just under the view
    EXPECT_LT(at(240, 520), 160);
}

// The last step has no anchor: centred card with "Done" and no "Skip";
// "Done" ends the tour.
TEST(TourTest, LastStepIsCentredWithDoneAndNoSkip) {
    Tour t;
    ASSERT_EQ(t.view->status(), QQuickView::Ready) << t.view->errors().value(0).toString().toStdString();
    t.view->show();
    t.onboarding.startTourIfNeeded();
    t.onboarding.setCurrentStepIndex(3);
    QQuickItem* card = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (card = t.find("tourTooltipCard")) != nullptr; }));
    EXPECT_EQ(t.text("tourCounter"), "Step 4 of 4");
    EXPECT_EQ(t.text("tourNextButton"), "Done");
    EXPECT_FALSE(t.find("tourSkipButton")->isVisible());
    EXPECT_FALSE(t.find("spotlightOverlay")->property("hasCutOut").toBool());
    ASSERT_TRUE(spinUntil([&] { return qAbs(card->y() + card->height() / 2 - 300) < 0.5; }));
    EXPECT_DOUBLE_EQ(card->x() + card->width() / 2, 240);
    EXPECT_LE(card->width(), 280);
    QQuickItem* done = t.find("tourNextButton");
    const QPointF centre = done->mapToScene(QPointF(done->width() / 2, done->height() / 2));
    t.click(centre);
    EXPECT_FALSE(t.onboarding.isTourActive());
}

namespace {

// The main window's real content over a real OnboardingManager on a fresh
// profile with a signed-in session: the home page as the user first sees it.
struct HomeTour {
    explicit HomeTour(ferrow::app::SessionState session = ferrow::app::SessionState::active("a@example.com"))
        : source(std::move(session)), access(source, prefs.log.logger),
          localizer(":/none", prefs.log.logger), onboarding(*prefs.preferences, access, localizer) {
        ferrow::app::Palette::setShared(&palette);
        ferrow::app::ProtectionModels::setShared(&preview.protectionModels());
        ferrow::app::AppEnvironment environment;
        environment.onboardingManager = &onboarding;
        shell = std::make_unique<ferrow::app::ShellModel>(
            ferrow::app::ShellModel::Inputs{environment, prefs.preferences.get(), clock, nullptr, {}, {}, {}});
        surface = std::make_unique<ferrow::app::SurfaceModel>(
            ferrow::app::FerrowViewContext::window,
            ferrow::app::SurfaceModel::Services{*prefs.preferences, *shell, nullptr, [] {
                                                    return std::set<ferrow::shared::BlocklistCategory>{};
                                                }});
        surface->appear();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        view = std::make_unique<QQuickView>(&engine, nullptr);
        view->setInitialProperties({{QStringLiteral("shell"), QVariant::fromValue<QObject*>(shell.get())},
                                    {QStringLiteral("surface"), QVariant::fromValue<QObject*>(surface.get())}});
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(900, 650);
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/SurfaceView.qml")));
    }
    ~HomeTour() {
        view.reset();
        surface.reset();
        shell.reset();
        ferrow::app::ProtectionModels::setShared(nullptr);
        ferrow::app::Palette::setShared(nullptr);
    }
    // A shown item of that name (delegates are not QObject children).
    QQuickItem* shown(const char* name) const { return shownWhere([&](QQuickItem* item) {
        return item->objectName() == QLatin1String(name);
    }); }
    QQuickItem* shownWhere(const std::function<bool(QQuickItem*)>& match) const {
        QList<QQuickItem*> items{view->rootObject()};
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (!items[i]->isVisible()) continue;
            if (match(items[i])) return items[i];
            items.append(items[i]->childItems());
        }
        return nullptr;
    }
    // The settings page's tip, when it shows.
    QQuickItem* settingsTip() const {
        return shownWhere([](QQuickItem* item) {
            return item->property("screen").toString() == QLatin1String("settings") && item->height() > 0;
        });
    }
    void click(QQuickItem* item) {
        ferrow::test::MouseInput::click(*view, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
    }

    ferrow::app::Palette palette{nullptr};
    ferrow::test::TempPreferences prefs;
    ferrow::test::FakeSessionSource source;
    ferrow::app::AccessController access;
    ferrow::app::Localizer localizer;
    OnboardingManager onboarding;
    ferrow::app::ManualClock clock;
    ferrow::app::ShellPreview preview;
    std::unique_ptr<ferrow::app::ShellModel> shell;
    std::unique_ptr<ferrow::app::SurfaceModel> surface;
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
};

}  // namespace

// A fresh profile: the home page starts the tour when it first shows (not
// while its window is still hidden, as the popover is built); once the tour
// is done, the screens' tips show, and the home page does not start it again.
TEST(TourTest, StartsOnTheFirstHomeVisitAndTheTipsShowAfterIt) {
    HomeTour t;
    ASSERT_EQ(t.view->status(), QQuickView::Ready) << t.view->errors().value(0).toString().toStdString();
    ASSERT_NE(t.view->rootObject()->findChild<QQuickItem*>(QStringLiteral("homePage")), nullptr);
    EXPECT_FALSE(t.onboarding.isTourActive()) << "started in a hidden window";

    t.view->show();
    ASSERT_TRUE(spinUntil([&] { return t.shown("tourTooltipCard") != nullptr; }));
    EXPECT_TRUE(t.onboarding.isTourActive());
    EXPECT_EQ(t.shown("tourCounter")->property("text").toString(), "Step 1 of 4");
    EXPECT_FALSE(t.shell->tipVisible(QStringLiteral("settings")));

    // Through the four steps with the card's button.
    for (int step = 0; step < 4 && t.onboarding.isTourActive(); ++step) {
        QQuickItem* next = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (next = t.shown("tourNextButton")) != nullptr; }));
        t.click(next);
    }
    EXPECT_FALSE(t.onboarding.isTourActive());
    EXPECT_TRUE(t.onboarding.hasCompletedFeatureTour());
    ASSERT_TRUE(spinUntil([&] { return t.shown("tourTooltipCard") == nullptr; }));

    t.surface->select(QStringLiteral("settings"));
    EXPECT_TRUE(spinUntil([&] { return t.settingsTip() != nullptr; })) << "no tip on the settings page";

    t.surface->select(QStringLiteral("basic"));
    ASSERT_TRUE(spinUntil([&] { return t.shown("homePage") != nullptr; }));
    EXPECT_FALSE(t.onboarding.isTourActive());
}

// At the main window's default size the tiles run below the fold: step 2
// lights them down to the page's edge and not over the status strip under it.
TEST(TourTest, TheTilesSpotlightEndsAtThePagesEdge) {
    HomeTour t;
    ASSERT_EQ(t.view->status(), QQuickView::Ready) << t.view->errors().value(0).toString().toStdString();
    t.view->show();
    ASSERT_TRUE(spinUntil([&] { return t.shown("tourTooltipCard") != nullptr; }));
    t.onboarding.setCurrentStepIndex(1);
    QQuickItem* overlay = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        overlay = t.shown("spotlightOverlay");
        return overlay && t.shown("tourCounter") &&
               t.shown("tourCounter")->property("text").toString() == QLatin1String("Step 2 of 4") &&
               overlay->property("hasCutOut").toBool();
    }));
    QQuickItem* page = t.shown("contentView");
    ASSERT_NE(page, nullptr);
    const QRectF area = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
    const QRectF cut = overlay->mapRectToScene(QRectF(overlay->property("cutX").toReal(), overlay->property("cutY").toReal(),
                                                      overlay->property("cutW").toReal(), overlay->property("cutH").toReal()));
    EXPECT_GT(cut.height(), 100);
    EXPECT_LE(cut.bottom(), area.bottom()) << "past the page by " << cut.bottom() - area.bottom();
    EXPECT_TRUE(area.contains(cut)) << cut.x() << "," << cut.y() << " " << cut.width() << "x" << cut.height();
    // The window's rows just under the page stay dimmed.
    QImage grab;
    ASSERT_TRUE(spinUntil([&] {
        grab = t.view->grabWindow();
        return !grab.isNull() && qGray(grab.pixel(20, 20)) < 200;
    }));
    const double scale = grab.width() / 900.0;
    const QColor dimmed = grab.pixelColor(int(cut.center().x() * scale), int((area.bottom() + 2) * scale));
    const QColor lit = grab.pixelColor(int(cut.center().x() * scale), int((area.bottom() - 2) * scale));
    EXPECT_LT(dimmed.lightness(), lit.lightness() - 40);
}

// The home page shows before the session is there (a restore still running
// at launch, or no sign-in yet): the tour starts as soon as the session
// turns active while the page is shown, not only at the next visit.
TEST(TourTest, StartsWhenTheSessionTurnsActiveWhileHomeIsShown) {
    HomeTour t(ferrow::app::SessionState::of(ferrow::app::SessionState::Kind::unknown));
    ASSERT_EQ(t.view->status(), QQuickView::Ready) << t.view->errors().value(0).toString().toStdString();
    t.view->show();
    ASSERT_TRUE(spinUntil([&] { return t.shown("homePage") != nullptr; }));
    EXPECT_FALSE(t.onboarding.isTourActive());
    t.source.publish(ferrow::app::SessionState::of(ferrow::app::SessionState::Kind::none));
    EXPECT_FALSE(t.onboarding.isTourActive());

    t.source.publish(ferrow::app::SessionState::active("a@example.com"));
    ASSERT_TRUE(spinUntil([&] { return t.shown("tourTooltipCard") != nullptr; }));
    EXPECT_EQ(t.shown("tourCounter")->property("text").toString(), "Step 1 of 4");
}

// Signed in on another page: the tour waits for the home page.
TEST(TourTest, ASignInOnAnotherPageStartsTheTourOnTheWayHome) {
    HomeTour t(ferrow::app::SessionState::of(ferrow::app::SessionState::Kind::none));
    t.view->show();
    t.surface->select(QStringLiteral("account"));
    ASSERT_TRUE(spinUntil([&] { return t.shown("homePage") == nullptr; }));
    t.source.publish(ferrow::app::SessionState::active("a@example.com"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(t.onboarding.isTourActive());
    t.surface->select(QStringLiteral("basic"));
    ASSERT_TRUE(spinUntil([&] { return t.shown("tourTooltipCard") != nullptr; }));
}

// The card is modal for the keyboard too: Tab goes from the overlay to the
// card's buttons and round them (never to the dimmed page), each drawn with
// its ring; Return and Space press them.
TEST(TourTest, TheCardKeepsTheKeyboardAndItsButtonsTakeIt) {
    using ferrow::test::KeyboardInput;
    HomeTour t;
    t.view->show();
    t.view->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(t.view.get()));
    ASSERT_TRUE(spinUntil([&] { return t.shown("tourTooltipCard") != nullptr; }));
    std::string order;
    for (int i = 0; i < 3; ++i) {
        KeyboardInput::key(*t.view, Qt::Key_Tab);
        order += KeyboardInput::focused(*t.view) + (KeyboardInput::ringShown(*t.view) ? " " : "(no ring) ");
    }
    KeyboardInput::key(*t.view, Qt::Key_Backtab);
    order += KeyboardInput::focused(*t.view) + (KeyboardInput::ringShown(*t.view) ? " " : "(no ring) ");
    EXPECT_EQ(order, "tourSkipButton tourNextButton tourSkipButton tourNextButton ");

    ASSERT_EQ(KeyboardInput::focused(*t.view), "tourNextButton");
    KeyboardInput::key(*t.view, Qt::Key_Return);
    EXPECT_EQ(t.onboarding.currentStepIndex(), 1);
    KeyboardInput::key(*t.view, Qt::Key_Space);
    EXPECT_EQ(t.onboarding.currentStepIndex(), 2);
    KeyboardInput::key(*t.view, Qt::Key_Tab);
    EXPECT_EQ(KeyboardInput::focused(*t.view), "tourSkipButton");
    KeyboardInput::key(*t.view, Qt::Key_Space);
    EXPECT_FALSE(t.onboarding.isTourActive());
}
