#pragma once

#include <QPointer>
#include <memory>

#include "app/core/WindowPresenter.h"
#include "app/core/WindowRegistry.h"
#include "platform/Logger.h"

class QQmlApplicationEngine;
#include <QQuickWindow>

namespace ferrow::app {

// The application's windows on this desktop: the main window from the QML
// module (object name "main"), and the registry over every top-level window
// (key = the focus window). The popover and the set-up wizard's window come
// with the screens; until then they are only logged.
class QuickAppWindows : public WindowRegistry, public WindowPresenter {
    Q_OBJECT
public:
    explicit QuickAppWindows(platform::Logger logger, QObject* parent = nullptr);
    ~QuickAppWindows() override;

    std::vector<WindowSnapshot> windows() const override;
    void close(const QString& objectName) override;

    void buildPopover(const AppEnvironment& environment) override;
    bool isPopoverShown() const override { return false; }
    void showPopover() override;
    void closePopover() override {}
    void closePopoverOnFocusLoss() override {}
    bool hasStartupWindow() const override { return startupWindowOpen_; }
    void showStartupWindow(StartupCheckManager& manager, bool closable, const AppEnvironment& environment,
                           std::function<void()> onComplete) override;
    void raiseStartupWindow() override {}
    void closeStartupWindow() override { startupWindowOpen_ = false; }
    bool hasMainWindow() const override { return mainWindow_ != nullptr; }
    void showMainWindow(const AppEnvironment& environment) override;
    void activate() override;

    QQuickWindow* mainWindow() const { return mainWindow_; }
    // The language changed: the windows' texts follow.
    void retranslate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    platform::Logger logger_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QPointer<QQuickWindow> mainWindow_;
    bool startupWindowOpen_ = false;
};

}  // namespace ferrow::app
