#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>

#include "app/core/foundation/LanguageManager.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/shell/SidebarDestination.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "app/ui/protection/ProtectionModels.h"
#include "app/ui/shell/InterfaceLanguage.h"
#include "screens/previews/PageHarness.h"
#include "screens/previews/ShellPreview.h"
#include "support/EventLoop.h"
#include "support/TempPreferences.h"

using namespace ferrow::app;

namespace {

QUrl mainWindowPage() {
    for (const auto& page : PageHarness::registeredPages()) {
        if (page.name == QLatin1String("main-window")) return page.url;
    }
    return {};
}

// The texts of every visible text item, the parts of " • "-joined ones apart.
QStringList visibleTexts(QQuickItem* root) {
    QStringList texts;
    QList<QQuickItem*> items{root};
    for (qsizetype i = 0; i < items.size(); ++i) {
        QQuickItem* item = items[i];
        if (!item->isVisible()) continue;
        items.append(item->childItems());
        if (!item->inherits("QQuickText")) continue;
        for (const QString& part : item->property("text").toString().split(QStringLiteral(" \u2022 "))) {
            if (!part.trimmed().isEmpty()) texts << part.trimmed();
        }
    }
    return texts;
}

// The main window open on a page while the language changes, as the
// application changes it: every visible text is in the new language at
// once, with the locale and the direction.
class InterfaceLanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(AppFonts::install());
        Palette::setShared(&palette);
        InterfaceLanguage::apply(languages, localizer);
        ProtectionModels::setShared(&preview.protectionModels());
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(&languages, &LanguageManager::languageDidChange, &engine, [this] {
            InterfaceLanguage::apply(languages, localizer);
            engine.retranslate();
        });
    }
    void TearDown() override {
        view.reset();
        languages.setSelectedLanguage(AppLanguage::enUS);
        ProtectionModels::setShared(nullptr);
        Palette::setShared(nullptr);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }

    void show(const QString& page, FerrowViewContext::Value context = FerrowViewContext::window) {
        preview.select(page);
        view = std::make_unique<QQuickView>(&engine, nullptr);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->setInitialProperties(preview.properties(context));
        view->resize(context == FerrowViewContext::window ? QSize(900, 650) : QSize(480, 780));
        view->setSource(mainWindowPage());
        ASSERT_EQ(view->status(), QQuickView::Ready);
        view->show();
        ferrow::test::spinFor(std::chrono::milliseconds(100));
    }

    // Visible texts that are English texts with a different translation in `code`.
    QStringList untranslated(const QString& code) {
        Localizer catalog(QString::fromLatin1(Localizer::defaultDirectory), ferrow::platform::Logger("t", "i18n"));
        catalog.setLanguage(code);
        QStringList left;
        for (const QString& text : visibleTexts(view->rootObject())) {
            if (catalog.localized(text) != text) left << text;
        }
        return left;
    }

    ferrow::test::TempPreferences prefs;
    Palette palette{nullptr};
    Localizer localizer{QString::fromLatin1(Localizer::defaultDirectory), ferrow::platform::Logger("t", "i18n")};
    LanguageManager languages{*prefs.preferences, QStringList{QStringLiteral("en-US")}};
    ShellPreview preview{&localizer, &languages};
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
};

}  // namespace

TEST_F(InterfaceLanguageTest, ALiveChoiceChangesEveryVisibleText) {
    for (const char* page : {"basic", "settings", "logs"}) {
        SCOPED_TRACE(page);
        languages.setSelectedLanguage(AppLanguage::enUS);
        show(QString::fromLatin1(page));
        ASSERT_FALSE(untranslated(QStringLiteral("de")).isEmpty()) << "English texts to begin with";

        languages.setSelectedLanguage(AppLanguage::de);
        ferrow::test::spinFor(std::chrono::milliseconds(100));
        EXPECT_EQ(untranslated(QStringLiteral("de")).join(QStringLiteral(" | ")).toStdString(), "");
        EXPECT_EQ(QLocale().language(), QLocale::German);
        EXPECT_EQ(localizer.platformLanguage(), QStringLiteral("de"));

        languages.setSelectedLanguage(AppLanguage::ar);
        ferrow::test::spinFor(std::chrono::milliseconds(100));
        EXPECT_EQ(untranslated(QStringLiteral("ar")).join(QStringLiteral(" | ")).toStdString(), "");
        EXPECT_EQ(QLocale().language(), QLocale::Arabic);
        EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::RightToLeft);
        view.reset();
    }
}

namespace {

// The visible item of that name under `root`, if any.
QQuickItem* visibleItem(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> items{root};
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!items[i]->isVisible()) continue;
        if (items[i]->objectName() == name) return items[i];
        items.append(items[i]->childItems());
    }
    return nullptr;
}

QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

}  // namespace

// Signed out, the sidebars' "Sign In" fits its sidebar in every language,
// the popover's narrow rail in Arabic too (its symbol above its word, the
// word whole within the rail); and the selected row's bar stands on the
// leading edge: the left one, the right one right to left.
TEST_F(InterfaceLanguageTest, TheSidebarsSignInFitsAndTheSelectionBarMarksTheLeadingEdge) {
    preview.setSignedIn(false);
    for (AppLanguage::Value language : {AppLanguage::enUS, AppLanguage::de, AppLanguage::ar}) {
        languages.setSelectedLanguage(language);
        const bool rightToLeft = language == AppLanguage::ar;
        for (auto context : {FerrowViewContext::window, FerrowViewContext::popover}) {
            SCOPED_TRACE(::testing::Message() << QLocale().name().toStdString()
                                              << (context == FerrowViewContext::window ? " window" : " popover"));
            show(QStringLiteral("basic"), context);
            QQuickItem* sidebar = visibleItem(view->rootObject(), QStringLiteral("sidebar"));
            QQuickItem* account = visibleItem(view->rootObject(), QStringLiteral("accountIndicator"));
            ASSERT_NE(sidebar, nullptr);
            ASSERT_NE(account, nullptr);
            const QRectF rail = sceneRect(sidebar);
            // Every text and symbol of the indicator within the sidebar, none cut short.
            auto texts = [&] {
                QList<QQuickItem*> found;
                QList<QQuickItem*> items{account};
                for (qsizetype i = 0; i < items.size(); ++i) {
                    if (!items[i]->isVisible()) continue;
                    items.append(items[i]->childItems());
                    if (items[i]->inherits("QQuickText")) found << items[i];
                }
                return found;
            };
            auto fits = [&](QQuickItem* item, bool whole) {
                const QString text = item->property("text").toString();
                const QRectF box = sceneRect(item);
                EXPECT_LE(item->property("contentWidth").toReal(), box.width() + 0.5) << text.toStdString();
                EXPECT_TRUE(rail.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box))
                    << text.toStdString() << " at " << box.x() << "+" << box.width() << " in " << rail.x() << "+"
                    << rail.width();
                if (whole) {
                    EXPECT_FALSE(item->property("truncated").toBool()) << text.toStdString();
                }
            };
            EXPECT_GE(texts().size(), 2) << "the symbol and the word";
            for (QQuickItem* item : texts()) fits(item, true);
            // A word wider than the rail (another font, a longer language)
            // stays within it as well: wrapped or cut short, never past its edge.
            if (context == FerrowViewContext::popover) {
                for (QQuickItem* item : texts()) {
                    if (item->property("font").value<QFont>().family() == QLatin1String("Material Icons")) continue;
                    item->setProperty("text", QString::fromUtf8("تسجيل الدخول إلى الحساب"));
                }
                // Laid out again by the next frame.
                QSignalSpy frames(view.get(), &QQuickWindow::afterRendering);
                view->update();
                ASSERT_TRUE(ferrow::test::spinUntil([&] { return frames.count() > 0; }));
                for (QQuickItem* item : texts()) fits(item, false);
            }
            // The home page's row is selected: its bar on the leading edge.
            QQuickItem* row = visibleItem(view->rootObject(), QStringLiteral("sidebarRow-basic"));
            ASSERT_NE(row, nullptr);
            QQuickItem* bar = visibleItem(row, QStringLiteral("selectionBar"));
            ASSERT_NE(bar, nullptr);
            const QRectF rowRect = sceneRect(row);
            const QRectF barRect = sceneRect(bar);
            if (rightToLeft) {
                EXPECT_NEAR(barRect.right(), rowRect.right(), 0.5);
            } else {
                EXPECT_NEAR(barRect.left(), rowRect.left(), 0.5);
            }
            view.reset();
        }
    }
    preview.setSignedIn(true);
}

// In a right-to-left layout a row's Latin name (an application, a domain)
// stands beside the icon or rank at the row's right, not at its far left.
TEST(RightToLeftRowsTest, LatinNamesStandBesideTheirIconOrRank) {
    ferrow::app::Palette palette(nullptr);
    ferrow::app::Palette::setShared(&palette);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
import Ferrow
Column {
    width: 480
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true
    AppActivityRow { width: 480; displayName: "Web Browser"; bytesReceived: "1 MiB"; totalConnections: 3 }
    BlockedDomainRow { width: 480; rank: 1; domain: "ads.example.com"; count: 12 }
})",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    for (const char* name : {"Web Browser", "ads.example.com"}) {
        QQuickItem* text = nullptr;
        for (QQuickItem* item : root->findChildren<QQuickItem*>()) {
            if (item->property("text").toString() == QLatin1String(name)) text = item;
        }
        ASSERT_NE(text, nullptr) << name;
        EXPECT_EQ(text->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight)) << name;
    }
    root.reset();
    ferrow::app::Palette::setShared(nullptr);
}

namespace {

// The page's scroll views, outermost first, in the order they are met.
void scrollViewsOf(QQuickItem* item, QList<QQuickItem*>& found) {
    if (item->inherits("QQuickFlickable")) found << item;
    for (QQuickItem* child : item->childItems()) scrollViewsOf(child, found);
}

}  // namespace

// A live language change rebuilds the page (texts from the models are read
// afresh), but the page stays where the user had scrolled it.
TEST_F(InterfaceLanguageTest, ALiveChoiceKeepsThePageScrolled) {
    // The rebuild leaves no script errors behind (deferred calls of the old page).
    QStringList scriptErrors;
    PageHarness::MessageCapture capture(scriptErrors);
    struct Case {
        const char* page;
        bool scrolls;  // taller than the window in the previews
    };
    for (const Case& c : {Case{"settings", true}, Case{"basic", true}, Case{"developer", true},
                          Case{"statistics", true}, Case{"account", false}, Case{"logs", false},
                          Case{"about", true}}) {
        SCOPED_TRACE(c.page);
        languages.setSelectedLanguage(AppLanguage::enUS);
        show(QString::fromLatin1(c.page));
        auto* content = view->rootObject()->findChild<QQuickItem*>(QStringLiteral("contentView"));
        ASSERT_NE(content, nullptr);
        auto scrollView = [&]() -> QQuickItem* {
            auto* item = content->property("page").value<QQuickItem*>();
            QList<QQuickItem*> views;
            if (item) scrollViewsOf(item, views);
            for (QQuickItem* flick : views) {
                // Room for the scroll the case makes (120).
                if (flick->isVisible() && flick->property("contentHeight").toReal() >= flick->height() + 120) return flick;
            }
            return nullptr;
        };
        QQuickItem* before = scrollView();
        ASSERT_EQ(before != nullptr, c.scrolls);
        if (before) before->setProperty("contentY", 120.0);
        ferrow::test::spinFor(std::chrono::milliseconds(50));

        for (AppLanguage::Value language : {AppLanguage::de, AppLanguage::ar}) {
            const int built = content->property("pagesBuilt").toInt();
            languages.setSelectedLanguage(language);
            ASSERT_TRUE(ferrow::test::spinUntil([&] { return content->property("pagesBuilt").toInt() > built; }));
            ferrow::test::spinFor(std::chrono::milliseconds(100));
            if (!c.scrolls) continue;
            QQuickItem* after = scrollView();
            ASSERT_NE(after, nullptr);
            EXPECT_NE(after, before);  // a new page
            EXPECT_NEAR(after->property("contentY").toReal(), 120.0, 0.5);
        }
        view.reset();
    }
    EXPECT_EQ(scriptErrors.join('\n').toStdString(), "");
}
