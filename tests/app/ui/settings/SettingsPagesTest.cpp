/*
 * Loads the application's QML pages over test models and checks what they show and where their
 * links lead. Named previews go through the page harness, which reports the rectangles of named
 * items and a list of problems; the other tests put a page in a QQuickView and read its items by
 * object name. There the models are built first, handed over as initial properties, and compared
 * with the page once the event loop has run. The palette, the pending navigation request and the
 * layout direction are shared across the process, so what one test leaves in them can reach the
 * next.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/ManualClock.h"
#include "app/core/protection/BlocklistUpdateActivity.h"
#include "app/core/settings/SettingsNavigation.h"
#include "app/core/settings/SettingsScreenModel.h"
#include "app/core/shell/ShellModel.h"
#include "app/core/shell/SurfaceModel.h"
#include "screens/previews/ShellPreview.h"
#include "support/TempPreferences.h"

#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "screens/previews/PageHarness.h"
#include "screens/previews/PagePreviews.h"

using namespace ferrow::app;

namespace {

// Settings services over the application's own catalogs in Arabic; the
// language goes back to English afterwards.
struct ArabicSettings {
    // Members initialize in declaration order, and that order matters: the localizer needs the
    // logger from `prefs`, and `services` needs both `prefs` and `clock`. All of them are ready
    // before this body runs.
    ArabicSettings() {
        arabic.setLanguage(QStringLiteral("ar"));
        // A plain pointer into this object, so the struct has to outlive any model built from
        // `services`.
        services.localizer = &arabic;
    }
    ~ArabicSettings() { arabic.setLanguage(QStringLiteral("en")); }
    ferrow::test::TempPreferences prefs;
    Localizer arabic{QString::fromLatin1(Localizer::defaultDirectory), prefs.log.logger};
    ManualClock clock;
    SettingsScreenModel::Services services{*prefs.preferences, clock};
};

// Holds the palette and harness for one test. GoogleTest builds a new fixture per test, so neither
// is carried over to the next.
class SettingsPagesTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, so no page is measured without the application's
    // fonts.
    void SetUp() override { ASSERT_TRUE(AppFonts::install()); }

    // Looks the preview up by page name and renders it with that preview's own properties. An
    // unknown name records a non-fatal failure and returns a default result, so the caller's
    // checks still run.
    PageHarness::Result render(const char* name, bool dark = false) {
        const auto& previews = PagePreviews::shared().previews();
        QCoreApplication::processEvents();  // the previews' services answer their first questions
        for (const auto& preview : previews) {
            if (preview.page.name == QLatin1String(name)) return harness.render(preview.page, dark, preview.properties);
        }
        ADD_FAILURE() << "no preview " << name;
        return {};
    }
    // An item counts as shown only if the harness reported it with a non-empty rectangle; one that
    // is absent and one with no area both count as hidden.
    static bool shown(const PageHarness::Result& result, const char* item) {
        return result.namedItems.contains(QLatin1String(item)) && !result.namedItems.value(QLatin1String(item)).isEmpty();
    }

    // The main window over the preview's models, shown in `view` with its pages settled.
    QQuickItem* showMainWindow(QQuickView& view, ShellPreview& preview) {
        Palette::setShared(&palette);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        // Initial properties apply while the root object is being created, so they must be set
        // before setSource().
        view.setInitialProperties(preview.properties(FerrowViewContext::window));
        view.resize(900, 650);
        // If no registered page has this name, no source is set, the view never becomes Ready and
        // the caller gets nullptr.
        for (const auto& p : PageHarness::registeredPages()) {
            if (p.name == QLatin1String("main-window")) view.setSource(p.url);
        }
        // GoogleTest's fatal assertions work only in functions returning void, so the helper
        // reports failure through its result and the test asserts on it.
        if (view.status() != QQuickView::Ready) return nullptr;
        settle();
        return view.rootObject()->findChild<QQuickItem*>(QStringLiteral("contentView"));
    }
    // Handling one batch of events can queue more, so several passes are made. The count is fixed
    // and nothing sleeps, so this doesn't wait for timers due later.
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // The settings page over `model` at the popover's width (its page beside
    // the sidebar), shown in `view` and settled; false when it did not load.
    bool showSettings(QQuickView& view, SettingsScreenModel& model, int height) {
        Palette::setShared(&palette);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({{QStringLiteral("settings"), QVariant::fromValue<QObject*>(&model)}});
        view.resize(400, height);
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/SettingsScreen.qml")));
        if (view.status() != QQuickView::Ready) return false;
        // Shown before settling, because Qt Quick finishes item layout while preparing a frame,
        // and callers go on to measure text.
        view.show();
        settle();
        return true;
    }

    // Declared before the harness, which is constructed from it and is therefore destroyed first.
    Palette palette{nullptr};
    PageHarness harness{palette};
};

}  // namespace

TEST_F(SettingsPagesTest, StatesShowTheirParts) {
    struct Case {
        const char* page;
        std::vector<const char*> shownItems;
        std::vector<const char*> hiddenItems;
    };
    // The first two rows are counterparts: the plain page has the small repair button and neither
    // the prominent one nor a row error, and the attention page has it the other way round.
    const std::vector<Case> cases = {
        {"settings",
         {"settingsColumn", "launchAtLoginRow", "alwaysOnRow", "exceptionsRow", "smallRepairButton", "blocklistLine"},
         {"prominentRepairButton", "restartNotice", "settingsRowError", "settingsSubPage", "developerModeToast",
          "noNotificationServerNote"}},
        // Its desktop has no notification server: the card says so.
        {"settings-attention",
         {"prominentRepairButton", "settingsRowError", "noNotificationServerNote"},
         {"smallRepairButton", "marketingRow"}},
        {"settings-exceptions", {"exceptionsPage"}, {"trustedNetworksPage"}},
        {"settings-trusted-networks", {"trustedNetworksPage"}, {"exceptionsPage"}},
    };
    // Four pages in two themes make eight renders. The checks are non-fatal, so one run lists
    // every missing or unexpected part, with the trace naming page and theme.
    for (const Case& c : cases) {
        for (bool dark : {false, true}) {
            SCOPED_TRACE(std::string(c.page) + (dark ? " dark" : " light"));
            const auto result = render(c.page, dark);
            EXPECT_TRUE(result.ok()) << result.problems().toStdString();
            for (const char* item : c.shownItems) EXPECT_TRUE(shown(result, item)) << item;
            for (const char* item : c.hiddenItems) EXPECT_FALSE(shown(result, item)) << item;
        }
    }
}

// The seventh tap's toast: shown beside the Components heading, over none of
// it, its text read against its pill (the harness's contrast audit).
TEST_F(SettingsPagesTest, TheDeveloperModeToastLandsOverNothingAndReads) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const auto result = render("settings-developer-toast", dark);
        EXPECT_TRUE(result.ok()) << result.problems().toStdString();
        // Comparing the joined text with an empty string, rather than testing for emptiness, makes
        // a failure print the offending entries.
        EXPECT_EQ(result.lowContrast.join('\n').toStdString(), "");
        const QRect toast = result.namedItems.value(QStringLiteral("developerModeToast"));
        const QRect heading = result.namedItems.value(QStringLiteral("componentsHeading"));
        const QRect refresh = result.namedItems.value(QStringLiteral("refreshStatusButton"));
        const QRect line = result.namedItems.value(QStringLiteral("appStatusLine"));
        // An empty rectangle intersects nothing, so without these two checks a missing toast or
        // heading would pass the overlap test below.
        ASSERT_FALSE(toast.isEmpty());
        ASSERT_FALSE(heading.isEmpty());
        EXPECT_FALSE(toast.intersects(heading)) << "over the heading";
        EXPECT_FALSE(toast.intersects(refresh)) << "over the refresh button";
        EXPECT_FALSE(toast.intersects(line)) << "over the App line";
    }
}

// The home page's links switch the window to the page they name.
TEST_F(SettingsPagesTest, HomePageLinksSwitchThePage) {
    // Declared before the engine and view, so it is destroyed after them and the page never
    // outlives its models.
    ShellPreview preview;
    preview.select(QStringLiteral("basic"));
    QQmlEngine engine;
    QQuickView view(&engine, nullptr);
    QQuickItem* content = showMainWindow(view, preview);
    ASSERT_NE(content, nullptr);
    for (const char* destination : {"statistics", "blocklists"}) {
        // Read again in each round, since selecting a tab changes which page the content view
        // holds.
        QObject* page = content->property("page").value<QObject*>();
        ASSERT_NE(page, nullptr);
        // The call goes by name through the meta-object system and returns false if the page has
        // no matching `navigate` taking a string.
        ASSERT_TRUE(QMetaObject::invokeMethod(page, "navigate", Q_ARG(QString, QString::fromLatin1(destination))));
        settle();
        EXPECT_EQ(preview.surface(FerrowViewContext::window).selectedTab(), QString::fromLatin1(destination));
        // Back to the starting page, so the second link is also followed from there.
        preview.select(QStringLiteral("basic"));
        settle();
    }
}

// The blocklists page's exceptions entry files a request and shows the
// settings page, which consumes it and opens the exceptions sub-page.
TEST_F(SettingsPagesTest, ExceptionsEntryOfTheBlocklistsPageOpensTheSettingsSubPage) {
    ShellPreview preview;
    ferrow::test::TempPreferences prefs;
    ManualClock clock;
    SettingsScreenModel model(SettingsScreenModel::Services{*prefs.preferences, clock}, prefs.log.logger);
    // The shell is given the address of a local model, which is destroyed before `preview`; the
    // reset at the end of the test takes it away again.
    preview.shell().setSettingsScreen(&model);
    preview.select(QStringLiteral("blocklists"));
    QQmlEngine engine;
    QQuickView view(&engine, nullptr);
    QQuickItem* content = showMainWindow(view, preview);
    ASSERT_NE(content, nullptr);
    QObject* blocklists = content->property("page").value<QObject*>();
    ASSERT_NE(blocklists, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(blocklists, "navigate", Q_ARG(QString, QStringLiteral("exceptions"))));
    settle();
    EXPECT_EQ(preview.surface(FerrowViewContext::window).selectedTab(), QStringLiteral("settings"));
    // An empty request shows that the settings page took it; left pending, it could open the
    // sub-page on a later visit.
    EXPECT_EQ(SettingsNavigation::shared().pendingSettingsDestination(), std::nullopt);
    EXPECT_EQ(model.currentSubPage(), QStringLiteral("exceptions"));
    // The content view now holds another page, so the earlier `blocklists` pointer is not used for
    // this check.
    QObject* settings = content->property("page").value<QObject*>();
    ASSERT_NE(settings, nullptr);
    EXPECT_NE(settings->findChild<QObject*>(QStringLiteral("exceptionsPage")), nullptr);
    preview.shell().setSettingsScreen(nullptr);
}

// The "Updates" row says whether the updater checks by itself, as the
// updater is set up: on for the installed package, off for another copy.
TEST_F(SettingsPagesTest, UpdatesRowShowsTheUpdatersOwnSetting) {
    for (bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "automatic" : "manual");
        ferrow::test::TempPreferences prefs;
        ManualClock clock;
        SettingsScreenModel::Services services{*prefs.preferences, clock};
        // Set before the model is built from `services`. The flag is captured by value, so the
        // callback doesn't depend on the loop variable.
        services.automaticUpdateChecks = [automatic] { return automatic; };
        SettingsScreenModel model(services, prefs.log.logger);
        Palette::setShared(&palette);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQuickView view(&engine, nullptr);
        view.setInitialProperties({{QStringLiteral("settings"), QVariant::fromValue<QObject*>(&model)}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/SettingsScreen.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready);
        settle();
        QObject* line = view.rootObject()->findChild<QObject*>(QStringLiteral("automaticUpdatesText"));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->property("text").toString(), automatic ? QStringLiteral("Automatic updates are enabled")
                                                                : QStringLiteral("Automatic updates are off: not the installed package"));
    }
}

// A failed switch's reason and the blocklist's, in Arabic on the popover's
// narrow page: the catalog's sentence, the system's words on their own line,
// laid out right to left as the page is, and whole (wrapped, never cut).
TEST_F(SettingsPagesTest, FailureReasonsReadWholeInThePagesLanguageAndDirection) {
    ArabicSettings world;
    Localizer& arabic = world.arabic;
    SettingsScreenModel::Services& services = world.services;
    const QString detail = QStringLiteral("/home/someone-with-a-long-name/.config/autostart: Permission denied");
    // Stands in for the system call: it reports a permission error through the out parameter and
    // returns false, which makes the switch below fail.
    services.setLaunchAtLogin = [&](bool, FailureReason& error) {
        error = FailureReason::file(EACCES, false, detail);
        return false;
    };
    SettingsScreenModel model(services, world.prefs.log.logger);
    model.setLaunchAtLogin(true);
    SettingsScreenModel::Components components;
    components.blocklistActivity = QStringLiteral("failed");
    components.blocklistFailure = BlocklistUpdateActivity::failed(
        QStringLiteral("network"), QStringLiteral("Could not resolve host: lists.example; the resolver gave up after three tries"))
                                      .failure();
    model.setComponents(components);
    const QString sentence = arabic.localized(QStringLiteral("Ferrow may not change files in this folder."));
    // Proves the catalog really translates this sentence; otherwise the comparison below could
    // pass on English text.
    ASSERT_NE(sentence, QStringLiteral("Ferrow may not change files in this folder."));
    // U+2066 and U+2069 are Unicode's left-to-right isolate and its end mark. They keep the path's
    // slashes and punctuation in order inside right-to-left text.
    ASSERT_EQ(model.launchAtLoginError(), sentence + QChar(u'\n') + QChar(0x2066) + detail + QChar(0x2069));

    // Applies to the whole application, so it is set before the page is created and put back at
    // the end.
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    QQmlEngine engine;
    QQuickView view(&engine, nullptr);
    ASSERT_TRUE(showSettings(view, model, 1400));
    QQuickItem* rowError = nullptr;
    // Several rows can carry an error item of this name, so the visible one is picked.
    for (auto* item : view.rootObject()->findChildren<QQuickItem*>(QStringLiteral("settingsRowError"))) {
        if (item->isVisible()) rowError = item;
    }
    auto* blocklist = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("blocklistFailure"));
    ASSERT_NE(rowError, nullptr);
    ASSERT_NE(blocklist, nullptr);
    EXPECT_TRUE(blocklist->isVisible());
    EXPECT_EQ(blocklist->property("text").toString(), model.blocklistFailure());
    EXPECT_TRUE(model.blocklistFailure().startsWith(arabic.localized(QStringLiteral("The download server could not be reached."))));
    for (QQuickItem* text : {rowError, blocklist}) {
        SCOPED_TRACE(text->property("text").toString().toStdString());
        EXPECT_FALSE(text->property("truncated").toBool());
        // The reason and its detail are separated by a line break, so even without wrapping there
        // are two lines.
        EXPECT_GE(text->property("lineCount").toInt(), 2);
        // The effective alignment is read because mirroring can make it differ from the one
        // declared in QML.
        EXPECT_EQ(text->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
        // Inside its card.
        EXPECT_LE(text->mapToScene(QPointF(text->width(), 0)).x(), view.width());
        // With the check above, this bounds both edges: in a view 400 wide, text from x 20 to 380
        // passes, while a left edge at -5 fails.
        EXPECT_GE(text->mapToScene(QPointF(0, 0)).x(), 0);
    }
    view.close();
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    // The palette belongs to the fixture and is destroyed with it, so the shared pointer is
    // cleared while it is still valid.
    Palette::setShared(nullptr);
}

// The language picker is as wide as its longest entry: no language, in
// any script, is cut (the Arabic "System Default" was, in the popover).
TEST_F(SettingsPagesTest, TheLanguagePickerShowsEveryEntryWhole) {
    ArabicSettings world;
    SettingsScreenModel model(world.services, world.prefs.log.logger);
    // With an empty list the loop below would check nothing and still pass.
    ASSERT_GE(model.languageNames().size(), 2);
    QQmlEngine engine;
    QQuickView view(&engine, nullptr);
    ASSERT_TRUE(showSettings(view, model, 900));
    auto* picker = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("languagePicker"));
    ASSERT_NE(picker, nullptr);
    // The picker's content item is what displays the current entry, so its text is the one that
    // could be cut.
    auto* shown = qvariant_cast<QQuickItem*>(picker->property("contentItem"));
    ASSERT_NE(shown, nullptr);
    for (int index = 0; index < model.languageNames().size(); ++index) {
        picker->setProperty("currentIndex", index);
        settle();
        SCOPED_TRACE(shown->property("text").toString().toStdString());
        EXPECT_EQ(shown->property("text").toString(), model.languageNames().at(index));
        // Needed besides the text comparison, because an elided Text item still returns its full
        // string from `text`.
        EXPECT_FALSE(shown->property("truncated").toBool());
    }
    view.close();
    Palette::setShared(nullptr);
}
