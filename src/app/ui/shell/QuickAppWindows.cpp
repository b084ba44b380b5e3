/*
 * Builds, shows and tears down the main, popover, start-up and update windows, which share one QML
 * engine. load() creates each of them on demand and attaches the common handling: the event
 * filter, the theme and the release of graphics when hidden. The main window and the popover also
 * take the shell and a surface of their own, which ensureShell() must have made before they load.
 * The main window is destroyed after it closes and built again on the next opening, with its frame
 * kept in the preferences; the popover is only hidden and reused. The popover is normally built
 * ahead of use, but held back until visible windows have drawn.
 */
#include "app/ui/shell/QuickAppWindows.h"

#include "app/ui/controls/Palette.h"
#include "app/ui/shell/RestingPointerSweep.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>
#include <malloc.h>
#include <utility>
#include <vector>

#include "app/core/foundation/AppLanguage.h"
#include "app/core/foundation/LanguageManager.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/lifecycle/SetupWizardModel.h"
#include "app/core/shell/AppEnvironment.h"
#include "app/core/shell/PopoverGeometry.h"
#include "app/core/shell/SavedWindowFrame.h"
#include "app/core/shell/ShellModel.h"
#include "app/core/shell/StartupCheckManager.h"
#include "app/core/shell/SurfaceModel.h"
#include "app/core/system/ExtensionManager.h"

namespace ferrow::app {

namespace {

QString frameKey() { return QString::fromUtf16(SavedWindowFrame::preferenceKey); }

// Set on a window once it has shown a frame.
constexpr const char* drawnProperty = "ferrowDrawn";

QUrl windowUrl(const QString& file) { return QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/") + file); }

const QString mainWindowFile = QStringLiteral("MainWindow.qml");
// The page a new main window opens on; its page area loads it by name, so
// the window's own loading does not reach it.
const QString firstPageFile = QStringLiteral("HomePage.qml");

std::shared_ptr<QQmlEngine> makeEngine() {
    auto engine = std::make_shared<QQmlEngine>();
    // Lets imports in the QML files find modules stored in the application's resources.
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    return engine;
}

// The components loading ahead are the engine's children named after their file.
void dropLoadingComponents(QQmlEngine* engine, const QString& file = QString()) {
    if (!engine) return;
    // Without a file the null name matches every component that is a direct child, which the
    // destructor relies on; with one, only the component loading that file ahead goes.
    for (QQmlComponent* component : engine->findChildren<QQmlComponent*>(file, Qt::FindDirectChildrenOnly)) {
        delete component;
    }
}

std::optional<QRect> primaryAvailableArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->availableGeometry();
}

}  // namespace

QuickAppWindows::QuickAppWindows(platform::Logger logger, QObject* parent)
    : QuickAppWindows(Options{}, std::move(logger), parent) {}

// The engine is moved out of options_, so options_ has to be initialised before engine_, and from
// then on engine_ is the member to use. Without an engine in the options, engine() makes one at
// first use.
QuickAppWindows::QuickAppWindows(Options options, platform::Logger logger, QObject* parent)
    : WindowRegistry(parent), options_(std::move(options)), logger_(std::move(logger)),
      engine_(std::move(options_.engine)) {
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        if (window) emit windowBecameKey(window->title(), window->isVisible());
        // showPopover() sets this flag afresh at each opening, so losing the focus to nothing
        // closes the popover only if it has held the focus during that showing.
        if (popover_ && window == popover_.data()) {
            popoverHadFocus_ = true;
            return;
        }
        // The focus leaving a window before the popover got it (the main
        // window closing for it, whose loss the display server reports
        // late), or reaching a window hidden since, is not a click elsewhere.
        if (!window && !popoverHadFocus_) return;
        if (window && !window->isVisible()) return;
        // Activation went elsewhere: the popover closes (the stand-in for a
        // click outside it).
        if (closeOnFocusLoss_ && !holdPopoverOpen_ && popover_ && popover_->isVisible()) closePopover();
    });
}

QuickAppWindows::~QuickAppWindows() {
    // The filter comes off before any window is deleted, so that events sent during destruction do
    // not reach eventFilter() on an object being torn down.
    for (QQuickWindow* window : {mainWindow_.data(), popover_.data(), startupWindow_.data()}) {
        if (window) window->removeEventFilter(this);
    }
    // The frame is read from the live window, so it is saved before the delete.
    if (mainWindow_) saveMainFrame();
    delete mainWindow_.data();
    delete popover_.data();
    delete startupWindow_.data();
    if (updateWindow_) updateWindow_->removeEventFilter(this);
    delete updateWindow_.data();
    // The order matters from here: the windows hold bare pointers to the surfaces and the shell,
    // so they went first, and the surfaces were built on the shell, so they go before it.
    popoverSurface_.reset();
    windowSurface_.reset();
    shell_.reset();
    // Other owners can keep the shared engine alive after the reset below, so its loading
    // components are deleted explicitly.
    dropLoadingComponents(engine_.get());
    engine_.reset();
}

// Starts loading the main window and its first page in the background, before a window is asked
// for. The engine is only returned, not kept: the work pays off when it is passed in through the
// options, because load() and showMainWindow() then find the components by their file names and
// drop them once they are no longer needed.
std::shared_ptr<QQmlEngine> QuickAppWindows::loadingEngine() {
    std::shared_ptr<QQmlEngine> engine = makeEngine();
    // Kept by the engine until the window is built: the loader holds the
    // types it loads while a component asks for them.
    for (const QString& file : {mainWindowFile, firstPageFile}) {
        auto* component = new QQmlComponent(engine.get(), windowUrl(file), QQmlComponent::Asynchronous, engine.get());
        component->setObjectName(file);
    }
    return engine;
}

QQmlEngine& QuickAppWindows::engine() {
    if (!engine_) engine_ = makeEngine();
    return *engine_;
}

// Lists all top-level windows of the application, not just those built here, so other windows
// appear too.
std::vector<WindowSnapshot> QuickAppWindows::windows() const {
    std::vector<WindowSnapshot> list;
    const QWindow* focus = QGuiApplication::focusWindow();
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // Minimised, a window is shown but not on screen.
        const bool onScreen = window->isVisible() && window->visibility() != QWindow::Minimized;
        list.push_back({window->objectName(), window->title(), onScreen, window == focus,
                        popover_ && window == popover_.data()});
    }
    return list;
}

void QuickAppWindows::close(const QString& objectName) {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == objectName) {
            // Only the first window of that name is closed.
            window->close();
            return;
        }
    }
}

bool QuickAppWindows::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees the event before the window does, so the frame saved here is still the one
    // the user left.
    if (event->type() == QEvent::Close && watched == mainWindow_.data()) {
        saveMainFrame();
        emit windowWillClose(mainWindow_->objectName());
        // Once closed, the window goes: the next opening builds a fresh one.
        QPointer<QQuickWindow> closing = mainWindow_;
        // Queued, because the window is still handling its close event and must not be released
        // under it. By the time the call runs the window may have refused to close, been shown
        // again or been replaced; each of the three tests rules out one way of releasing a window
        // that is gone or still in use.
        QMetaObject::invokeMethod(
            this,
            [this, closing] {
                if (closing && closing == mainWindow_ && !closing->isVisible()) releaseMainWindow();
            },
            Qt::QueuedConnection);
    }
    // Only a visible window in its normal state is recorded here. The moves restoreMainFrame()
    // makes come before the window is shown, and a maximised or minimised geometry would overwrite
    // the size to return to.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched == mainWindow_.data() &&
        mainWindow_->isVisible() && mainWindow_->visibility() == QWindow::Windowed) {
        saveMainFrame();
    }
    return WindowRegistry::eventFilter(watched, event);
}

// Makes the shell and both surfaces once; after that the environment passed in is ignored. Without
// preferences or a scheduler nothing but the engine is made, shell_ stays null, and windows loaded
// afterwards receive null for the shell and the surface.
void QuickAppWindows::ensureShell(const AppEnvironment& environment) {
    if (shell_) return;
    engine();
    if (!options_.preferences || !options_.scheduler) return;
    ShellModel::Inputs inputs{environment, options_.preferences, *options_.scheduler, options_.localizer,
                              options_.openUrl, options_.openMainView, {}};
    inputs.checkForUpdates = options_.checkForUpdates;
    inputs.lockButtonLog = logger_.withCategory("ParentalLockButton");
    shell_ = std::make_unique<ShellModel>(std::move(inputs));
    // Takes a reference to *shell_, so it may only be called after the shell exists. The window's
    // surface gets the deep link router and the popover's surface the onboarding manager; each has
    // null for the other.
    auto services = [&](DeepLinkRouter* router, OnboardingManager* onboarding) {
        return SurfaceModel::Services{*options_.preferences,      *shell_, options_.notifications,
                                      options_.enabledCategories, environment.blocklistManager,
                                      router,                     onboarding};
    };
    windowSurface_ = std::make_unique<SurfaceModel>(FerrowViewContext::window,
                                                    services(environment.deepLinkRouter, nullptr));
    popoverSurface_ = std::make_unique<SurfaceModel>(FerrowViewContext::popover,
                                                     services(nullptr, environment.onboardingManager));
}

// Creates the window of a QML file with its properties set before its bindings first run. Failure
// is logged and returned as null, so callers have to test the result before touching the window.
QQuickWindow* QuickAppWindows::load(const QString& file, const QVariantMap& properties) {
    // Loaded synchronously: what a component loading ahead has not done yet is finished here.
    QQmlComponent component(&engine(), windowUrl(file));
    // Dropped only after the new component has been loaded: the early one keeps the types in
    // memory until then, and deleting it sooner could throw that work away.
    dropLoadingComponents(engine_.get(), file);
    // A component that failed to load is not asked for an object (Qt 6.4 crashes on it).
    if (!component.isReady()) {
        logger_.error("%s could not be loaded: %s", qPrintable(file), qPrintable(component.errorString()));
        return nullptr;
    }
    QObject* object = component.createWithInitialProperties(properties);
    auto* window = qobject_cast<QQuickWindow*>(object);
    // Reached when nothing was created or when the root object is not a window; deleting null is
    // harmless, so both cases share this path.
    if (!window) {
        delete object;
        logger_.error("%s could not be loaded: %s", qPrintable(file), qPrintable(component.errorString()));
        return nullptr;
    }
    // The filter acts only on the main window, but it is installed on every window loaded here, so
    // each teardown has to remove it again.
    window->installEventFilter(this);
    Palette::themeWindow(window);
    // A pointer resting over a changing page would otherwise keep memory.
    RestingPointerSweep::attach(window);
    // A hidden window gives its graphics back (the scene graph, its textures
    // and glyph caches, the context): the popover spends most of its life
    // hidden, and a software OpenGL keeps megabytes per context.
    window->setPersistentGraphics(false);
    window->setPersistentSceneGraph(false);
    // Queued: a window being destroyed hides too, and is gone by then.
    QPointer<QQuickWindow> hidden(window);
    connect(
        window, &QWindow::visibleChanged, this,
        [this, hidden](bool visible) {
            // Being queued, this can run after the window has been shown again; the second look at
            // its visibility keeps the graphics of a window that is back in use.
            if (!visible && hidden && !hidden->isVisible()) giveBackMemory(hidden);
        },
        Qt::QueuedConnection);
    // Frames can be swapped on the render thread. The queued connection brings the call to the
    // window's own thread, where windowAwaitingFirstFrame() reads the property.
    connect(
        window, &QQuickWindow::frameSwapped, window, [window] { window->setProperty(drawnProperty, true); },
        Qt::QueuedConnection);
    return window;
}

void QuickAppWindows::giveBackMemory(QQuickWindow* window) {
    window->releaseResources();
    // Without a scheduler the window's resources are still released, but the free pages are not
    // trimmed.
    if (!options_.scheduler) return;
    // Once the renderer has let go: the allocator's free pages go back to
    // the system (it keeps them otherwise, in every thread's arena).
    memoryTrim_ = options_.scheduler->schedule(std::chrono::seconds(1), [] { ::malloc_trim(0); });
}

// Only the first call counts. It records the environment at once, which lets showPopover() build
// the popover on demand if it is wanted before the delayed build has run.
void QuickAppWindows::buildPopover(const AppEnvironment& environment) {
    if (popover_ || popoverEnvironment_) return;
    popoverEnvironment_ = environment;
    // The shell now: models built after this hand themselves to it.
    ensureShell(environment);
    if (!options_.scheduler) {
        ensurePopover();
        return;
    }
    // Both the delay and the wait for first frames can outlast this object, so each step checks
    // the guarded pointer again before using it.
    QPointer<QuickAppWindows> self(this);
    popoverWarmUp_ = options_.scheduler->schedule(options_.popoverWarmUp, [self] {
        if (!self) return;
        self->afterFirstFrames([self] {
            if (self) self->ensurePopover();
        });
    });
}

QQuickWindow* QuickAppWindows::windowAwaitingFirstFrame() const {
    for (QQuickWindow* window : {mainWindow_.data(), startupWindow_.data()}) {
        // Hidden windows are passed over, since they may not draw for a long time. A window that
        // has drawn once keeps its mark and is not waited for again.
        if (window && window->isVisible() && !window->property(drawnProperty).toBool()) return window;
    }
    return nullptr;
}

// Runs the work at once if no visible window is still undrawn. Otherwise it waits on one window
// and then starts over. For example, with the main and the start-up window both undrawn, the main
// window's first frame leads to a second round that waits for the start-up window, with a time
// limit of its own.
void QuickAppWindows::afterFirstFrames(std::function<void()> work) {
    QQuickWindow* window = windowAwaitingFirstFrame();
    if (!window) {
        work();
        return;
    }
    // Once that window has drawn, hidden or gone, the windows are looked at
    // again; past the wait the work runs anyway.
    struct Waiting {
        std::function<void()> work;
        std::vector<QMetaObject::Connection> connections;
        ScheduledTask limit;
    };
    // Shared by the three signal handlers and the time limit, whichever comes first. The handlers
    // hold it in turn, and disconnecting them is what lets it go.
    auto waiting = std::make_shared<Waiting>();
    waiting->work = std::move(work);
    QPointer<QuickAppWindows> self(this);
    auto resume = [self, waiting](bool waitOver) {
        for (const QMetaObject::Connection& connection : waiting->connections) QObject::disconnect(connection);
        waiting->connections.clear();
        waiting->limit.cancel();
        // Taking the work out makes this a one-shot: another handler that was already queued finds
        // nothing and returns, so the work cannot run twice.
        std::function<void()> work = std::exchange(waiting->work, {});
        if (!work || !self) return;
        if (waitOver) {
            // The limit has passed, so the windows are not checked again; a window that never
            // draws cannot hold the work back for good.
            work();
        } else {
            self->afterFirstFrames(std::move(work));
        }
    };
    // load() connected its own handler to this signal earlier, so the drawn mark is queued ahead
    // of this call. Otherwise the next round would find the same window undrawn and wait for
    // another frame.
    waiting->connections.push_back(connect(
        window, &QQuickWindow::frameSwapped, this, [resume] { resume(false); }, Qt::QueuedConnection));
    waiting->connections.push_back(connect(
        window, &QWindow::visibleChanged, this,
        [resume](bool visible) {
            if (!visible) resume(false);
        },
        Qt::QueuedConnection));
    waiting->connections.push_back(
        connect(window, &QObject::destroyed, this, [resume] { resume(false); }, Qt::QueuedConnection));
    // Without a scheduler there is no limit, and the work waits for one of the signals above.
    if (options_.scheduler) {
        waiting->limit = options_.scheduler->schedule(options_.firstFrameWait, [resume] { resume(true); });
    }
}

void QuickAppWindows::ensurePopover() {
    // Needs the environment recorded by buildPopover(); before that call nothing is built, and
    // showPopover() logs an error.
    if (popover_ || !popoverEnvironment_) return;
    // The popover is being built now, so the delayed build has nothing left to do.
    popoverWarmUp_.cancel();
    const AppEnvironment& environment = *popoverEnvironment_;
    ensureShell(environment);
    popover_ = load(QStringLiteral("PopoverWindow.qml"),
                    {{QStringLiteral("shell"), QVariant::fromValue<QObject*>(shell_.get())},
                     {QStringLiteral("surface"), QVariant::fromValue<QObject*>(popoverSurface_.get())}});
    if (!popover_) return;
    popover_->setObjectName(QStringLiteral("popover"));
    // Connected before the first show, so the surface hears of that one too. A popover built ahead
    // stays hidden and its surface does not appear until it is opened.
    connect(popover_, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!popoverSurface_) return;
        if (visible) {
            popoverSurface_->appear();
        } else {
            popoverSurface_->disappear();
        }
        emit popoverShownChanged(visible);
    });
}

bool QuickAppWindows::isPopoverShown() const { return popover_ && popover_->isVisible(); }

void QuickAppWindows::showPopover() {
    ensurePopover();
    if (!popover_) {
        logger_.error("The popover was not built");
        return;
    }
    // The area and the tray position are asked for at each opening, since screens and panels can
    // change in between; the options may replace either source.
    const std::optional<QRect> available = options_.availableArea ? options_.availableArea() : primaryAvailableArea();
    const QSize size = PopoverGeometry::size(available);
    const std::optional<QRect> tray = options_.trayIconGeometry ? options_.trayIconGeometry() : std::nullopt;
    popover_->resize(size);
    popover_->setPosition(PopoverGeometry::position(size, tray, available));
    // Usually false at this point, as the focus arrives later. It has to be reset before show(),
    // or a value left from the last showing would let a late loss of focus close the new one.
    popoverHadFocus_ = QGuiApplication::focusWindow() == popover_.data();
    popover_->show();
    popover_->raise();
    popover_->requestActivate();
}

void QuickAppWindows::closePopover() {
    // Hidden rather than closed or deleted, so that the next opening reuses the window.
    if (popover_ && popover_->isVisible()) popover_->hide();
}

void QuickAppWindows::showStartupWindow(StartupCheckManager& manager, bool closable, const AppEnvironment& environment,
                                        std::function<void()> onComplete) {
    // Each call replaces the callback, also when the window is already open.
    startupComplete_ = std::move(onComplete);
    // One wizard model per manager, owned by it: its completion outlives a closed window.
    SetupWizardModel* wizard = manager.findChild<SetupWizardModel*>(QString(), Qt::FindDirectChildrenOnly);
    // The wizard is a child of the manager, so a later call with the same manager finds the one
    // already there. Without a scheduler none is made and the window gets null.
    if (!wizard && options_.scheduler) {
        // The wizard keeps this callback for as long as the manager lives, so the language manager
        // is watched rather than held bare; once it is gone the locale falls back to US English.
        QPointer<LanguageManager> languages(environment.languageManager);
        wizard = new SetupWizardModel(
            SetupWizardModel::Inputs{manager, *options_.scheduler, [] { return ShellModel::defaultWebsiteBase(); },
                                     [languages] {
                                         return AppLanguage::webLocale(languages ? languages->effectiveLanguage()
                                                                                 : AppLanguage::enUS);
                                     },
                                     options_.openUrl, environment.extensionManager},
            logger_.withCategory("SetupWizard"), &manager);
    }
    if (!startupWindow_) {
        startupWindow_ = load(QStringLiteral("StartupWindow.qml"),
                              {{QStringLiteral("manager"), QVariant::fromValue<QObject*>(&manager)},
                               {QStringLiteral("wizard"), QVariant::fromValue<QObject*>(wizard)},
                               {QStringLiteral("closable"), closable},
                               {QStringLiteral("withTray"), options_.withTray}});
        if (!startupWindow_) return;
        startupWindow_->setObjectName(QStringLiteral("startup"));
        // These signals are looked up by name because they belong to the QML window and have no
        // C++ declaration to point at. A renamed signal or slot therefore shows up as a warning at
        // run time, not as a build error.
        connect(startupWindow_, SIGNAL(finished()), this, SLOT(finishStartup()));
        connect(startupWindow_, SIGNAL(closeRefused()), this, SLOT(startupCloseRefused()));
        // The window holds a bare pointer to the manager, so it closes when the manager is
        // destroyed.
        connect(&manager, &QObject::destroyed, startupWindow_, [this] { closeStartupWindow(); });
    } else {
        // An open window is handed the new manager and wizard instead of being built again.
        startupWindow_->setProperty("manager", QVariant::fromValue<QObject*>(&manager));
        startupWindow_->setProperty("closable", closable);
        startupWindow_->setProperty("wizard", QVariant::fromValue<QObject*>(wizard));
    }
    startupWindow_->show();
    startupWindow_->raise();
    startupWindow_->requestActivate();
}

void QuickAppWindows::finishStartup() {
    setStartupWindowClosable(true);
    // The delegate decides what follows (and closes the window).
    if (std::function<void()> done = startupComplete_) done();
}

void QuickAppWindows::startupCloseRefused() {
    logger_.info("The set-up window stays open until the set-up is complete");
    if (options_.startupCloseRefused) options_.startupCloseRefused();
}

void QuickAppWindows::setStartupWindowClosable(bool closable) {
    if (startupWindow_) startupWindow_->setProperty("closable", closable);
}

void QuickAppWindows::raiseStartupWindow() {
    if (!startupWindow_) return;
    startupWindow_->show();
    startupWindow_->raise();
    startupWindow_->requestActivate();
}

void QuickAppWindows::closeStartupWindow() {
    if (!startupWindow_) return;
    // The member is cleared first, so a call arriving while the window hides finds nothing to
    // close, and the next showStartupWindow() builds a new one. Deletion is deferred because this
    // can be reached from the window's own finished signal.
    QQuickWindow* window = startupWindow_;
    startupWindow_ = nullptr;
    window->removeEventFilter(this);
    window->hide();
    window->deleteLater();
}

void QuickAppWindows::showMainWindow(const AppEnvironment& environment) {
    if (!mainWindow_) {
        ensureShell(environment);
        mainWindow_ = load(mainWindowFile,
                           {{QStringLiteral("shell"), QVariant::fromValue<QObject*>(shell_.get())},
                            {QStringLiteral("surface"), QVariant::fromValue<QObject*>(windowSurface_.get())}});
        if (!mainWindow_) {
            logger_.error("The main window could not be loaded");
            return;
        }
        // Its page area has taken the first page's types by now.
        dropLoadingComponents(engine_.get(), firstPageFile);
        mainWindow_->setObjectName(QStringLiteral("main"));
        // Placed while still hidden, so the window does not first appear elsewhere and jump, and
        // the filter does not save these moves.
        restoreMainFrame();
        connect(mainWindow_, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!windowSurface_) return;
            if (visible) {
                windowSurface_->appear();
            } else {
                windowSurface_->disappear();
            }
        });
        // A minimised window still counts as visible, so the handler above does not notice it;
        // this one stops the animations. The stored flag keeps changes between other states, such
        // as normal to maximised, from emitting the signal.
        connect(mainWindow_, &QWindow::visibilityChanged, this, [this](QWindow::Visibility visibility) {
            const bool minimized = visibility == QWindow::Minimized;
            if (windowSurface_) windowSurface_->setAnimationsRunning(!minimized);
            if (minimized == mainMinimized_) return;
            mainMinimized_ = minimized;
            emit mainWindowMinimizedChanged(minimized);
        });
    }
    if (mainWindow_->visibility() == QWindow::Minimized) mainWindow_->showNormal();
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->requestActivate();
}

void QuickAppWindows::releaseMainWindow() {
    QQuickWindow* window = mainWindow_;
    if (!window) return;
    // Clearing the pointer first makes the next showMainWindow() build a new window even if this
    // one has not been deleted yet. The frame was already saved when the window closed, and the
    // new window starts out as not minimised.
    mainWindow_ = nullptr;
    mainMinimized_ = false;
    window->removeEventFilter(this);
    window->deleteLater();
    logger_.info("Main window released");
}

void QuickAppWindows::saveMainFrame() {
    if (!options_.preferences || !mainWindow_) return;
    const QRect frame = mainWindow_->geometry();
    // An empty geometry is not stored, so the last usable frame stays in the preferences.
    if (frame.width() <= 0 || frame.height() <= 0) return;
    options_.preferences->setObject(frameKey(), SavedWindowFrame::toJson(frame));
}

void QuickAppWindows::restoreMainFrame() {
    const std::optional<QRect> saved =
        options_.preferences ? SavedWindowFrame::fromJson(options_.preferences->value(frameKey())) : std::nullopt;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!saved) {
        // First opening: centred on the primary screen.
        if (primary) {
            const QRect area = primary->availableGeometry();
            // On an available area of 1920 × 1080 at 0,0 the centre is 959,539, so a window of
            // 1000 × 700 goes to 459,189.
            mainWindow_->setPosition(area.center() - QPoint(mainWindow_->width() / 2, mainWindow_->height() / 2));
        }
        return;
    }
    QList<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens()) screens.append(screen->availableGeometry());
    // With no primary screen the fallback area is the saved size placed at the origin.
    const QRect area = primary ? primary->availableGeometry() : QRect(0, 0, saved->width(), saved->height());
    const QRect frame = SavedWindowFrame::placed(*saved, screens, area);
    mainWindow_->setGeometry(frame);
    logger_.info("Main window frame restored: %d,%d %dx%d", frame.x(), frame.y(), frame.width(), frame.height());
}

QQuickWindow* QuickAppWindows::mainWindow() const { return mainWindow_; }
QQuickWindow* QuickAppWindows::popoverWindow() const { return popover_; }
QQuickWindow* QuickAppWindows::startupWindow() const { return startupWindow_; }

void QuickAppWindows::retranslate() {
    // Refreshes the translated texts in windows that are already built, so they need not be loaded
    // again.
    if (engine_) engine_->retranslate();
}

void QuickAppWindows::activate() {
    // The popover comes first: giving the focus to the main window while the popover is open could
    // close it through the focus handler.
    if (popover_ && popover_->isVisible()) {
        popover_->requestActivate();
    } else if (mainWindow_ && mainWindow_->isVisible()) {
        mainWindow_->requestActivate();
    }
}

void QuickAppWindows::showUpdateWindow(QObject* updater, QObject* delegate) {
    // The updater and the delegate are passed only when the window is built; while it exists,
    // later calls just bring it to the front.
    if (!updateWindow_) {
        updateWindow_ = load(QStringLiteral("UpdateWindow.qml"),
                             {{QStringLiteral("updater"), QVariant::fromValue(updater)},
                              {QStringLiteral("delegate"), QVariant::fromValue(delegate)}});
        if (!updateWindow_) return;
        updateWindow_->setObjectName(QStringLiteral("update"));
    }
    updateWindow_->show();
    updateWindow_->raise();
    updateWindow_->requestActivate();
}

}  // namespace ferrow::app
