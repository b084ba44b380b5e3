/*
 * Builds one query-log row from an inline QML scene in a window of its own, then checks where its
 * parts fall, what it paints and how it answers clicks and hover. Each test calls show(), which
 * replaces the fixture's window and scene, and measures through part() in the row's own
 * coordinates, so a left edge of 0 is the row's edge. The shared palette and protection models are
 * published in SetUp, before any scene exists, and withdrawn in TearDown after the scene has gone.
 * The blocklist manager behind them refuses at once, so a single click exercises both the request
 * and the error's way back.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "app/ui/protection/ProtectionModels.h"
#include "support/MouseInput.h"
#include "support/ProtectionFakes.h"

using namespace ferrow;

namespace {

// Refuses every change and notes the domains it was asked to block.
class RefusingBlocklist : public test::protection::FakeBlocklistManager {
public:
    void blockDomain(const QString& domain, ListCompletion done) override {
        // Noted before `done` runs. The completion is called from inside this method, so a test
        // can read both the domain and the reported error right after the click, without spinning
        // the event loop.
        blocked.push_back(domain.toStdString());
        done(QStringLiteral("refused"));
    }
    std::vector<std::string> blocked;
};

// A query-log row drawn offscreen over a background of another colour.
class QueryLogRowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(app::AppFonts::install());
        app::Palette::setShared(&palette);
        // The hover test reads the row's colour straight after moving the pointer, with no wait,
        // so a colour change must not run as an animation.
        palette.setReduceMotion(true);
        protection.blocklistManager = &blocklist;
        app::ProtectionModels::setShared(&protection);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    void TearDown() override {
        // The scene goes before the window it is shown in, and both go before the shared pointers
        // are cleared, so no live item is left looking at a null palette or model.
        scene.reset();
        window.reset();
        app::ProtectionModels::setShared(nullptr);
        app::Palette::setShared(nullptr);
    }

    // The row, `width` wide, on magenta; right to left when `mirrored`.
    QQuickItem* show(int width, const QString& category, bool mirrored = false) {
        window = std::make_unique<QQuickWindow>();
        QQmlComponent component(&engine);
        // The scene gives the row a width but no height, so row->height() in the tests is the
        // height the row chose itself; the 80 pixels are only the room around it.
        component.setData(R"(import QtQuick
import Ferrow
Rectangle {
    property string category
    property bool mirrored
    LayoutMirroring.enabled: mirrored
    LayoutMirroring.childrenInherit: true
    color: "magenta"
    QueryLogRow {
        objectName: "row"
        width: parent.width
        timeText: "12:34:56 PM"
        status: 0
        statusText: "BLOCKED"
        badgeColor: "#ff3b30"
        domain: "a-very-long-subdomain-name.with.many.labels.cdn.example.net"
        category: parent.category
        baseColor: "#123456"
    }
})",
                          QUrl(QStringLiteral("qrc:/queryLogRowScene.qml")));
        // On a repeated call this deletes the previous scene, so row pointers from an earlier
        // show() must not be used again. The properties are set at creation, so the bindings to
        // width, category and mirroring start from the case's values.
        scene.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties(
                {{"width", width}, {"height", 80}, {"category", category}, {"mirrored", mirrored}})));
        if (!scene) {
            // ADD_FAILURE, because the ASSERT macros return void and cannot be used in a function
            // with a result; callers stop on the null.
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        // Sets the visual parent only; `scene` still owns the item.
        scene->setParentItem(window->contentItem());
        window->resize(width, 80);
        window->show();
        return scene->findChild<QQuickItem*>(QStringLiteral("row"));
    }

    // Bounds of a named part in the row's coordinates, however deeply it is nested. A missing part
    // fails the test and yields an empty rectangle, so the checks after it still run and may fail
    // as well.
    static QRectF part(QQuickItem* row, const char* name) {
        auto* item = row->findChild<QQuickItem*>(QLatin1String(name));
        if (!item) {
            ADD_FAILURE() << "no " << name;
            return {};
        }
        return item->mapRectToItem(row, QRectF(0, 0, item->width(), item->height()));
    }

    // Members are destroyed in reverse order: the engine goes before the models and palette its
    // items use.
    app::Palette palette{nullptr};
    RefusingBlocklist blocklist;
    app::ProtectionModels protection{nullptr};
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> scene;
};

}  // namespace

// Time, badge, domain texts and selector sit side by side in that order,
// inside the row and centred in its height, at the main window's widths;
// the selector keeps its full width at the right edge.
TEST_F(QueryLogRowTest, PartsSitSideBySideAtWideWidths) {
    struct Case {
        int width;
        const char* category;
    };
    for (const Case& c : {Case{440, ""}, Case{608, ""}, Case{608, "adsTrackersPro"}, Case{860, "adsTrackersPro"}}) {
        SCOPED_TRACE(std::to_string(c.width) + " " + c.category);
        QQuickItem* row = show(c.width, QString::fromLatin1(c.category));
        ASSERT_NE(row, nullptr);
        const QRectF time = part(row, "timeText");
        const QRectF badge = part(row, "statusBadge");
        const QRectF texts = part(row, "domainTexts");
        const QRectF selector = part(row, "domainSelector");
        EXPECT_EQ(time.left(), 0);
        EXPECT_LE(time.right(), badge.left());
        EXPECT_LE(badge.right(), texts.left());
        EXPECT_LE(texts.right() + 8, selector.left());
        EXPECT_GT(texts.width(), 40);
        EXPECT_EQ(selector.right(), row->width());
        // The implicit width is what the selector asks for, so equality means it was not squeezed
        // to make room for the texts.
        EXPECT_EQ(selector.width(), row->findChild<QQuickItem*>("domainSelector")->implicitWidth());
        for (const QRectF& r : {time, badge, texts, selector}) {
            EXPECT_GE(r.top(), 0);
            EXPECT_LE(r.bottom(), row->height());
            // One pixel of slack for placing on whole pixels: a part 19 high in a row 40 high, put
            // at 10, has its centre at 19.5 rather than 20.
            EXPECT_NEAR(r.center().y(), row->height() / 2, 1.0);
        }
        // The taller of badge and texts sets the height, plus 16: with a badge of 18 and texts of
        // 32 the row is 48 high.
        EXPECT_EQ(row->height(), 16 + std::max(badge.height(), texts.height()));
    }
}

// At the popover's width the domain has the row up to the selector, and
// the time, the badge and the category follow on the line under it.
TEST_F(QueryLogRowTest, NarrowRowGivesTheDomainTheWidth) {
    for (const char* category : {"", "adsTrackersPro"}) {
        SCOPED_TRACE(category);
        QQuickItem* row = show(366, QString::fromLatin1(category));
        ASSERT_NE(row, nullptr);
        const QRectF time = part(row, "timeText");
        const QRectF badge = part(row, "statusBadge");
        const QRectF texts = part(row, "domainTexts");
        const QRectF selector = part(row, "domainSelector");
        auto* categoryText = row->findChild<QQuickItem*>(QStringLiteral("compactCategory"));
        ASSERT_NE(categoryText, nullptr);
        EXPECT_EQ(texts.left(), 0);
        // Equality, where the wide layout only asks for a gap of at least 8: the texts must fill
        // the space. With a selector 60 wide the texts would run from 0 to 298 and the selector
        // from 306 to 366.
        EXPECT_EQ(texts.right() + 8, selector.left());
        EXPECT_EQ(selector.right(), row->width());
        EXPECT_NEAR(selector.center().y(), row->height() / 2, 1.0);
        // The second line: time, badge, category, under the domain.
        EXPECT_EQ(time.left(), 0);
        EXPECT_GE(time.top(), texts.bottom());
        EXPECT_GE(badge.top(), texts.bottom());
        EXPECT_LE(time.right() + 8, badge.left());
        EXPECT_NEAR(time.center().y(), badge.center().y(), 1.0);
        // The category item exists even when there is no category; only its visibility changes,
        // and its geometry counts only while it is shown.
        EXPECT_EQ(categoryText->isVisible(), std::string(category) != "");
        if (categoryText->isVisible()) {
            const QRectF shown = part(row, "compactCategory");
            EXPECT_LE(badge.right() + 8, shown.left());
            // The selector is centred over both lines, so the second line has to stop short of it
            // too.
            EXPECT_LE(shown.right() + 8, selector.left());
        }
        for (const QRectF& r : {time, badge, texts, selector}) {
            EXPECT_GE(r.top(), 0);
            EXPECT_LE(r.bottom(), row->height());
        }
    }
}

// Right to left the same parts follow each other from the right edge.
TEST_F(QueryLogRowTest, MirroredRowRunsFromTheRight) {
    {
        QQuickItem* row = show(366, QStringLiteral("adsTrackersPro"), true);
        ASSERT_NE(row, nullptr);
        const QRectF time = part(row, "timeText");
        const QRectF badge = part(row, "statusBadge");
        const QRectF texts = part(row, "domainTexts");
        const QRectF selector = part(row, "domainSelector");
        // The narrow layout's checks with x turned into width - x: texts that began at 0 now end
        // at 366.
        EXPECT_EQ(texts.right(), row->width());
        EXPECT_EQ(selector.right() + 8, texts.left());
        EXPECT_EQ(selector.left(), 0);
        EXPECT_EQ(time.right(), row->width());
        EXPECT_LE(badge.right() + 8, time.left());
    }
    for (int width : {860}) {
        SCOPED_TRACE(width);
        QQuickItem* row = show(width, QStringLiteral("adsTrackersPro"), true);
        ASSERT_NE(row, nullptr);
        const QRectF time = part(row, "timeText");
        const QRectF badge = part(row, "statusBadge");
        const QRectF texts = part(row, "domainTexts");
        const QRectF selector = part(row, "domainSelector");
        EXPECT_EQ(time.right(), row->width());
        EXPECT_LE(badge.right(), time.left());
        EXPECT_LE(texts.right(), badge.left());
        EXPECT_LE(selector.right() + 8, texts.left());
        EXPECT_EQ(selector.left(), 0);
        EXPECT_GT(texts.width(), 40);
    }
}

// The row paints its own base colour, whatever lies beneath it.
TEST_F(QueryLogRowTest, RowIsOpaqueOnItsBaseColour) {
    QQuickItem* row = show(608, QString());
    ASSERT_NE(row, nullptr);
    const QImage image = window->grabWindow();
    ASSERT_FALSE(image.isNull());
    const QRectF selector = part(row, "domainSelector");
    // Three pixels left of the selector lies within the gap of at least 8 kept clear at this
    // width, so only the row's background can show there; a see-through row would let the magenta
    // in. Row coordinates serve as image pixels because the row sits at the window's origin, at a
    // device pixel ratio of 1.
    const QPoint gap(static_cast<int>(selector.left()) - 3, static_cast<int>(row->height() / 2));
    EXPECT_EQ(image.pixelColor(gap).name().toStdString(), "#123456");
}

// The row's picker answers a click: "Block" asks the manager, and its
// refusal comes back as the row's error; a disabled picker asks nothing.
TEST_F(QueryLogRowTest, PickerBlocksOnClickUnlessDisabled) {
    for (bool disabled : {false, true}) {
        SCOPED_TRACE(disabled ? "disabled" : "enabled");
        // The fake lives as long as the fixture, so the first pass's domain would otherwise still
        // be there in the second.
        blocklist.blocked.clear();
        QQuickItem* row = show(608, QString());
        ASSERT_NE(row, nullptr);
        row->setProperty("selectorDisabled", disabled);
        // The string form of the signal, since QQuickItem has no C++ member for a signal the row
        // adds.
        QSignalSpy reported(row, SIGNAL(errorReported(QString)));
        auto* button = row->findChild<QQuickItem*>(QStringLiteral("override_userBlocklisted"));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        test::MouseInput::click(*window, centre);
        if (disabled) {
            // The enabled pass has already shown that the same click reaches the manager, so an
            // empty list here is due to the disabling.
            EXPECT_TRUE(blocklist.blocked.empty());
            EXPECT_EQ(reported.size(), 0);
            continue;
        }
        EXPECT_EQ(blocklist.blocked, std::vector<std::string>{"a-very-long-subdomain-name.with.many.labels.cdn.example.net"});
        // Must stop here on a mismatch: at(0) on an empty spy is out of range.
        ASSERT_EQ(reported.size(), 1);
        EXPECT_EQ(reported.at(0).at(0).toString().toStdString(), "Failed to update domain: refused");
    }
}

// The pointer over the row tints it, over its selector too; away, the row
// is its base colour again.
TEST_F(QueryLogRowTest, HoverTintsTheRow) {
    QQuickItem* row = show(608, QString());
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto moveTo = [&](QPointF at) { test::MouseInput::move(*window, at); };
    const QColor base("#123456");
    // Starts outside the window, so the first reading is of a row without the pointer.
    moveTo(QPointF(-50, -50));
    EXPECT_EQ(row->property("color").value<QColor>(), base);
    const QRectF texts = part(row, "domainTexts");
    moveTo(row->mapToScene(texts.center()));
    EXPECT_NE(row->property("color").value<QColor>(), base);
    const QRectF selector = part(row, "domainSelector");
    // Just inside the selector's left edge: a child item under the pointer must not end the row's
    // hover.
    moveTo(row->mapToScene(QPointF(selector.left() + 4, selector.center().y())));
    EXPECT_NE(row->property("color").value<QColor>(), base);
    moveTo(QPointF(-50, -50));
    EXPECT_EQ(row->property("color").value<QColor>(), base);
}
