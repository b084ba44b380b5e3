/*
 * Loads the developer page over real models whose daemon socket does not exist, and checks what
 * the page then offers and shows. The first tests create the page in a QML engine and walk its
 * visual tree to see which controls the parental lock disables and which German summaries appear.
 * The later ones draw it through the page harness at chosen widths and read item rectangles and
 * cut texts from the result. Palette, default locale, language and layout direction are
 * process-wide here, so the order of setting and restoring them matters.
 */
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/core/daemon/DaemonClient.h"
#include "app/core/developer/DeveloperScreenModel.h"
#include "app/core/developer/DeveloperToolsModel.h"
#include "app/core/developer/StoredDeveloperModeManager.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/ManualClock.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "screens/previews/PageHarness.h"
#include "shared/Localization.h"
#include "shared/SharedConfig.h"
#include "support/AppFakes.h"
#include "support/TempPreferences.h"

namespace ferrow::app {
namespace {

// Walks the visual tree breadth first, using the growing list as its own queue, so of several
// items with one name the one nearest the root wins. The index stays valid when append moves the
// list's storage, which an iterator would not. The root must not be null; a name that is not found
// gives null.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> items = {root};
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i)->objectName() == name) return items.at(i);
        items.append(items.at(i)->childItems());
    }
    return nullptr;
}

// The page over its models with no daemon behind them: the engaged lock
// disables every writing control at once.
TEST(DeveloperPageTest, AnEngagedLockDisablesTheWritingControls) {
    ASSERT_TRUE(AppFonts::install());
    Palette palette(nullptr);
    Palette::setShared(&palette);
    test::TempPreferences prefs;
    ManualClock clock;
    test::FakeParentalLockManager lock;
    std::ostringstream lines;
    StoredDeveloperModeManager developer(*prefs.preferences, clock, {}, lines);
    shared::SharedConfig config(prefs.dir.path() / "support", prefs.log.logger);
    // The path lies in this test's own temporary directory and nothing listens there, so the page
    // has to work without any answer from a daemon.
    DaemonClient daemon(prefs.dir.path() / "no-daemon.sock", clock, prefs.log.logger);
    DeveloperScreenModel screen(DeveloperScreenModel::Services{daemon, config, clock, prefs.dir.path() / "support",
                                                               &developer, nullptr, nullptr, &lock, {}});
    DeveloperToolsModel::Services toolServices(*prefs.preferences);
    // The tools model gets the same lock object as the screen model, so one set() below reaches
    // the controls of both.
    toolServices.lock = &lock;
    DeveloperToolsModel tools(toolServices);
    // Selected before the page exists, so the page's first bindings already see the choice.
    tools.setCategorySelected(QStringLiteral("appSettings"), true);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/DeveloperScreen.qml")));
    // The models go in as initial properties, so they are in place before the page's bindings are
    // first evaluated and its completion handlers run. They are passed as plain QObject pointers
    // and stay owned by this test.
    std::unique_ptr<QObject> page(component.createWithInitialProperties(
        {{QStringLiteral("screenModel"), QVariant::fromValue<QObject*>(&screen)},
         {QStringLiteral("toolsModel"), QVariant::fromValue<QObject*>(&tools)}}));
    ASSERT_TRUE(page) << component.errorString().toStdString();
    auto* root = qobject_cast<QQuickItem*>(page.get());
    ASSERT_TRUE(root);
    const QStringList controls = {"intervalPicker", "loggingPicker", "iconPicker", "formatPicker", "clearButton",
                                  "resetOnboardingButton", "resetPasskeyButton"};
    for (const QString& name : controls) {
        QQuickItem* item = findItem(root, name);
        ASSERT_TRUE(item) << name.toStdString();
        // The enabled state is proved first; without it, a control that is disabled for some other
        // reason would pass the locked check below. isEnabled() also counts disabled parents, so
        // it does not matter whether the page disables a control or the section around it.
        EXPECT_TRUE(item->isEnabled()) << name.toStdString();
    }
    // Only the second argument differs between the two calls: true disables the controls, false
    // gives them back. No event loop turns in between, so the change has to reach the page within
    // the call.
    lock.set(true, true);
    for (const QString& name : controls) EXPECT_FALSE(findItem(root, name)->isEnabled()) << name.toStdString();
    lock.set(true, false);
    for (const QString& name : controls) EXPECT_TRUE(findItem(root, name)->isEnabled()) << name.toStdString();
    // The page goes while the models and the engine its bindings use still stand.
    page.reset();
}

// The installed lists' summaries on the page in the chosen language: the
// text from the application's catalogs, the size and the date in its locale.
TEST(DeveloperPageTest, BlocklistSummariesReadInTheChosenLanguage) {
    ASSERT_TRUE(AppFonts::install());
    Palette palette(nullptr);
    Palette::setShared(&palette);
    test::TempPreferences prefs;
    const auto support = prefs.dir.path() / "support";
    // The directory has to exist before the file can be created in it.
    std::filesystem::create_directories(support);
    {
        // 12,345,678 bytes, dated 15 March 2025 (noon UTC: the 15th or 16th anywhere).
        const auto artifact = support / "blocklist-v4.bin";
        std::ofstream(artifact).close();
        // Only the length matters, so the empty file is stretched without writing data. In decimal
        // units 12,345,678 bytes read as 12.3 MB; counted by 1024 they would give 11.8.
        std::filesystem::resize_file(artifact, 12'345'678);
        const timespec noon{1742040000, 0};
        // The first entry is the access time, the second the modification time; both get the same
        // moment.
        const timespec times[2] = {noon, noon};
        ASSERT_EQ(::utimensat(AT_FDCWD, artifact.c_str(), times, 0), 0);
    }
    // A default-constructed QLocale is a copy of the current default, kept so that it can be put
    // back at the end.
    const QLocale before;
    // Set before the models are made and the texts are read, because it supplies the decimal
    // comma, while the words come from the chosen language.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Localizer localizer(QString::fromLatin1(Localizer::defaultDirectory), prefs.log.logger);
    localizer.setLanguage(QStringLiteral("de"));

    ManualClock clock;
    test::FakeParentalLockManager lock;
    shared::SharedConfig config(support, prefs.log.logger);
    DaemonClient daemon(prefs.dir.path() / "no-daemon.sock", clock, prefs.log.logger);
    DeveloperScreenModel screen(
        DeveloperScreenModel::Services{daemon, config, clock, support, nullptr, nullptr, nullptr, &lock, {}});
    // The file, its date and the language must all be settled by now: the status texts are read
    // straight after this call, with no turn of the event loop.
    screen.appear();
    const QString v3 = screen.v3StatusText();
    const QString v4 = screen.v4StatusText();
    EXPECT_EQ(v3.toStdString(), "Noch nicht heruntergeladen");
    // The check stops at the first digit of the day, as the date is the 15th or the 16th depending
    // on the time zone; the next check takes up again after that day. Before the unit both a
    // no-break space and a plain one are accepted.
    EXPECT_TRUE(v4.startsWith(QStringLiteral("V4 \u00B7 12,3\u00A0MB \u00B7 1")) ||
                v4.startsWith(QStringLiteral("V4 \u00B7 12,3 MB \u00B7 1")))
        << v4.toStdString();
    EXPECT_TRUE(v4.contains(QStringLiteral(". März 2025 "))) << v4.toStdString();

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/DeveloperScreen.qml")));
    // No tools model is given this time, so the page must also load with the screen model alone.
    std::unique_ptr<QObject> page(
        component.createWithInitialProperties({{QStringLiteral("screenModel"), QVariant::fromValue<QObject*>(&screen)}}));
    ASSERT_TRUE(page) << component.errorString().toStdString();
    QStringList shown;
    QList<QQuickItem*> items = {qobject_cast<QQuickItem*>(page.get())};
    for (qsizetype i = 0; i < items.size(); ++i) {
        // An item without a text property answers with an invalid value and is passed over, so the
        // list gathers labels, buttons and whatever else carries text.
        const QVariant text = items.at(i)->property("text");
        if (text.isValid()) shown << text.toString();
        items.append(items.at(i)->childItems());
    }
    // The list is searched for whole strings, so the page must show the summary exactly as the
    // model words it and not inside a longer text.
    EXPECT_TRUE(shown.contains(v3)) << shown.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(shown.contains(v4)) << shown.join(QStringLiteral(" | ")).toStdString();
    page.reset();
    // The default locale and the selected language outlive the test, so both are put back for the
    // tests that run after it in this process.
    QLocale::setDefault(before);
    shared::Localization::shared().setSelectedLanguage(std::nullopt);
}

}  // namespace
}  // namespace ferrow::app

namespace ferrow::app {
namespace {

// The page over its models with no daemon behind them, drawn by the page
// harness at a size.
struct DrawnDeveloperPage {
    // A constructor cannot use the ASSERT macros, as they return from the function, so a failure
    // is only recorded here. The members are already built when this runs; drawing comes later.
    DrawnDeveloperPage() { EXPECT_TRUE(AppFonts::install()); }
    // Only the width varies. The height is fixed at 2800 pixels, and the page is drawn in the
    // light appearance.
    PageHarness::Result render(int width) {
        PageHarness::Page page{QStringLiteral("developer"), PageHarness::pageUrl("DeveloperScreen.qml"),
                               QSize(width, 2800)};
        return harness.render(page, false,
                              {{QStringLiteral("screenModel"), QVariant::fromValue<QObject*>(&screen)},
                               {QStringLiteral("toolsModel"), QVariant::fromValue<QObject*>(&tools)}});
    }

    // The order of these members matters: each is built from ones above it, the harness from the
    // palette and the models from the preferences, clock and lock, and they are destroyed in
    // reverse.
    Palette palette{nullptr};
    PageHarness harness{palette};
    test::TempPreferences prefs;
    ManualClock clock;
    test::FakeParentalLockManager lock;
    shared::SharedConfig config{prefs.dir.path() / "support", prefs.log.logger};
    DaemonClient daemon{prefs.dir.path() / "no-daemon.sock", clock, prefs.log.logger};
    DeveloperScreenModel screen{DeveloperScreenModel::Services{daemon, config, clock, prefs.dir.path() / "support",
                                                               nullptr, nullptr, nullptr, &lock, {}}};
    DeveloperToolsModel::Services toolServices{*prefs.preferences};
    DeveloperToolsModel tools{toolServices};
};

// The icon override's seven segments on a page as narrow as the popover's:
// they go on as many rows as they need, so no label is cut short (two cut
// alike would read the same); on a wide page they keep to one row.
TEST(DeveloperPageTest, NoPickerLabelIsCutShort) {
    DrawnDeveloperPage w;
    int rowsBefore = 0;
    // The narrow width comes first, because the wide pass compares its row count with the one kept
    // from it.
    for (int width : {300, 900}) {
        SCOPED_TRACE(width);
        const auto result = w.render(width);
        ASSERT_TRUE(result.ok()) << result.problems().toStdString();
        for (const char* label : {"Auto", "Normal", "Attention", "Paused", "Preparing", "Checking", "Failed"}) {
            EXPECT_FALSE(result.elidedTexts.contains(QString::fromLatin1(label))) << label;
        }
        // The division drops the remainder, so spacing between rows does not add one: heights from
        // 22 to 43 count as one row, 44 to 65 as two. A picker missing from the result gives an
        // empty rectangle and 0 rows, which fails at either width.
        const int rows = result.namedItems.value(QStringLiteral("iconPicker")).height() / 22;
        if (width == 300) {
            EXPECT_GE(rows, 2);
            rowsBefore = rows;
        } else {
            EXPECT_EQ(rows, 1);
            EXPECT_LT(rows, rowsBefore);
        }
    }
}

// On the popover's page (480 wide less its sidebar and divider), every
// segmented picker keeps to one row, each label whole.
TEST(DeveloperPageTest, ThePickersKeepToOneRowInThePopover) {
    DrawnDeveloperPage w;
    // The page's share of the popover: 399 pixels.
    const auto result = w.render(480 - 80 - 1);
    ASSERT_TRUE(result.ok()) << result.problems().toStdString();
    for (const char* picker : {"intervalPicker", "loggingPicker", "iconPicker", "formatPicker"}) {
        SCOPED_TRACE(picker);
        ASSERT_TRUE(result.namedItems.contains(QString::fromLatin1(picker)));
        EXPECT_EQ(result.namedItems.value(QString::fromLatin1(picker)).height() / 22, 1);
    }
    // Wider than the pickers: no text anywhere on the page may be cut at this width.
    EXPECT_TRUE(result.elidedTexts.isEmpty()) << result.elidedTexts.join(',').toStdString();
}

// On a right-to-left page a row's label stands on the right and its value
// on the left, apart.
TEST(DeveloperPageTest, ARowsLabelAndValueStandApartRightToLeft) {
    DrawnDeveloperPage w;
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
        QGuiApplication::setLayoutDirection(direction);
        const auto result = w.render(560);
        // Put back right after drawing and before the assertions, since a failed ASSERT leaves the
        // test at once and would leave the whole application right to left.
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        ASSERT_TRUE(result.ok()) << result.problems().toStdString();
        const QRect label = result.namedItems.value(QStringLiteral("rowLabel"));
        const QRect value = result.namedItems.value(QStringLiteral("rowValue"));
        // A name missing from the result gives an empty rectangle, which intersects nothing, so
        // without these two checks the next one would pass for nothing.
        ASSERT_FALSE(label.isEmpty());
        ASSERT_FALSE(value.isEmpty());
        EXPECT_FALSE(label.intersects(value));
        if (direction == Qt::RightToLeft) {
            // right() is the last column inside a rectangle, so neighbours that touch still pass:
            // a value over columns 0 to 99 and a label starting at 100.
            EXPECT_GT(label.left(), value.right());
        } else {
            EXPECT_LT(label.right(), value.left());
        }
    }
}

}  // namespace
}  // namespace ferrow::app
