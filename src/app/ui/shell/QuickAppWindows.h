#pragma once

#include <QPointer>
#include <QRect>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "app/core/foundation/ScheduledTask.h"
#include "app/core/shell/AppEnvironment.h"
#include "app/core/shell/WindowPresenter.h"
#include "app/core/shell/WindowRegistry.h"
#include "platform/Logger.h"
#include "shared/BlocklistCategory.h"

class QQmlEngine;
#include <QQuickWindow>
class QUrl;
#include <QWindow>

namespace ferrow::app {

class AppNotificationCenter;
class Localizer;
class Preferences;
class Scheduler;
class ShellModel;
class SurfaceModel;

// The application's windows on this desktop, from the QML module: the
// popover (object name "popover", frameless, built once and kept: when first
// shown, or `popoverWarmUp` after buildPopover() once no window waits for
// its first frame, so it never delays the start-up's first frame; placed at
// the tray icon or the top-right of the screen, closed when it loses
// activation), the set-up window ("startup", closing refused until set-up
// is done) and the main window ("main", its frame kept in the preferences
// under "FerrowMainWindow"; released once closed and built afresh at that
// frame on the next opening); and the registry over every top-level window.
// Both surfaces share one ShellModel; each has its own SurfaceModel.
class QuickAppWindows : public WindowRegistry, public WindowPresenter {
    Q_OBJECT
public:
    struct Options {
        Preferences* preferences = nullptr;
        Scheduler* scheduler = nullptr;
        const Localizer* localizer = nullptr;
        AppNotificationCenter* notifications = nullptr;
        std::function<std::set<shared::BlocklistCategory>()> enabledCategories;
        std::function<void(const QUrl&)> openUrl;
        // The popover header's button.
        std::function<void()> openMainView;
        // The update banner's install button.
        std::function<void()> checkForUpdates;
        // Where the tray icon is on screen; none when the desktop does not say.
        std::function<std::optional<QRect>()> trayIconGeometry;
        // The desktop shows Ferrow's tray icon (the set-up window says how to quit by it).
        bool withTray = true;
        // The set-up window refused to close (before the set-up completed).
        std::function<void()> startupCloseRefused;
        // The available area of the screen the popover opens on; none
        // without a screen. Unset: the primary screen's.
        std::function<std::optional<QRect>()> availableArea;
        // How long after buildPopover() the popover is built ahead of its
        // first showing (on the scheduler).
        std::chrono::milliseconds popoverWarmUp{500};
        // How long afterFirstFrames() waits at most for a shown window's first frame.
        std::chrono::milliseconds firstFrameWait{2000};
        // The engine the windows are built in, when made ahead (see
        // loadingEngine()); unset: one of its own, made when first needed.
        std::shared_ptr<QQmlEngine> engine;
    };

    // An engine whose loader thread starts loading the main window's types
    // (imports, plugins, the pages it names, the first page) now, so that work overlaps
    // what the caller does next; showMainWindow() waits for what is left.
    static std::shared_ptr<QQmlEngine> loadingEngine();

    explicit QuickAppWindows(platform::Logger logger, QObject* parent = nullptr);
    QuickAppWindows(Options options, platform::Logger logger, QObject* parent = nullptr);
    ~QuickAppWindows() override;

    std::vector<WindowSnapshot> windows() const override;
    void close(const QString& objectName) override;

    // Asks for the popover: built later (see above).
    void buildPopover(const AppEnvironment& environment) override;
    // Builds the asked-for popover now, if it is not yet built.
    void ensurePopover();
    bool isPopoverShown() const override;
    void showPopover() override;
    void closePopover() override;
    void closePopoverOnFocusLoss() override { closeOnFocusLoss_ = true; }
    // While held, activation elsewhere leaves the popover open (a screenshot
    // of it waits for its first frame).
    void holdPopoverOpen(bool hold) { holdPopoverOpen_ = hold; }
    bool hasStartupWindow() const override { return startupWindow_ != nullptr; }
    void showStartupWindow(StartupCheckManager& manager, bool closable, const AppEnvironment& environment,
                           std::function<void()> onComplete) override;
    void raiseStartupWindow() override;
    void closeStartupWindow() override;
    bool hasMainWindow() const override { return mainWindow_ != nullptr; }
    void showMainWindow(const AppEnvironment& environment) override;
    void activate() override;
    // Waits at most `firstFrameWait` for a window that does not draw.
    void afterFirstFrames(std::function<void()> work) override;

    // Set-up is done: the set-up window may close now.
    void setStartupWindowClosable(bool closable);
    // The wizard's last step was confirmed: closable, and the completion runs.
    Q_SLOT void finishStartup();
    Q_SLOT void startupCloseRefused();

    QQuickWindow* mainWindow() const;
    QQuickWindow* popoverWindow() const;
    QQuickWindow* startupWindow() const;
    ShellModel* shell() const { return shell_.get(); }
    SurfaceModel* windowSurface() const { return windowSurface_.get(); }
    SurfaceModel* popoverSurface() const { return popoverSurface_.get(); }
    // The language changed: the windows' texts follow.
    void retranslate();
    // The application update window ("update") over the updater and its delegate.
    void showUpdateWindow(QObject* updater, QObject* delegate);

signals:
    // The popover opened or closed (also by losing activation).
    void popoverShownChanged(bool shown);
    // The main window was minimised (true) or restored (false).
    void mainWindowMinimizedChanged(bool minimized);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ensureShell(const AppEnvironment& environment);
    QQmlEngine& engine();
    // A shown window that has not drawn its first frame yet, if any.
    QQuickWindow* windowAwaitingFirstFrame() const;
    QQuickWindow* load(const QString& file, const QVariantMap& properties);
    // A window just hidden releases what it drew with.
    void giveBackMemory(QQuickWindow* window);
    void saveMainFrame();
    void restoreMainFrame();
    // The closed main window is deleted (its frame was saved on closing).
    void releaseMainWindow();

    Options options_;
    platform::Logger logger_;
    std::shared_ptr<QQmlEngine> engine_;
    std::unique_ptr<ShellModel> shell_;
    std::unique_ptr<SurfaceModel> windowSurface_;
    std::unique_ptr<SurfaceModel> popoverSurface_;
    QPointer<QQuickWindow> mainWindow_;
    QPointer<QQuickWindow> popover_;
    QPointer<QQuickWindow> startupWindow_;
    QPointer<QQuickWindow> updateWindow_;
    std::function<void()> startupComplete_;
    bool closeOnFocusLoss_ = false;
    bool holdPopoverOpen_ = false;
    // The popover has been the focus window since it was last shown.
    bool popoverHadFocus_ = false;
    bool mainMinimized_ = false;
    std::optional<AppEnvironment> popoverEnvironment_;
    ScheduledTask popoverWarmUp_;
    ScheduledTask memoryTrim_;
};

}  // namespace ferrow::app
