#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <gtest/gtest.h>

#include <sstream>

#include "app/core/daemon/DaemonClient.h"
#include "app/core/developer/DeveloperScreenModel.h"
#include "app/core/developer/DeveloperToolsModel.h"
#include "app/core/developer/StoredDeveloperModeManager.h"
#include "app/core/foundation/ManualClock.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "shared/SharedConfig.h"
#include "support/AppFakes.h"
#include "support/TempPreferences.h"

namespace ferrow::app {
namespace {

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
    DaemonClient daemon(prefs.dir.path() / "no-daemon.sock", clock, prefs.log.logger);
    DeveloperScreenModel screen(DeveloperScreenModel::Services{daemon, config, clock, prefs.dir.path() / "support",
                                                               &developer, nullptr, nullptr, &lock, {}});
    DeveloperToolsModel::Services toolServices(*prefs.preferences);
    toolServices.lock = &lock;
    DeveloperToolsModel tools(toolServices);
    tools.setCategorySelected(QStringLiteral("appSettings"), true);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/DeveloperScreen.qml")));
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
        EXPECT_TRUE(item->isEnabled()) << name.toStdString();
    }
    lock.set(true, true);
    for (const QString& name : controls) EXPECT_FALSE(findItem(root, name)->isEnabled()) << name.toStdString();
    lock.set(true, false);
    for (const QString& name : controls) EXPECT_TRUE(findItem(root, name)->isEnabled()) << name.toStdString();
    page.reset();
}

}  // namespace
}  // namespace ferrow::app
