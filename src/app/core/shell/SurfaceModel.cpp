/*
 * Turns shared settings and shell state into what one surface displays, and writes page choices
 * back. A choice goes through setSelectedTab to the shell and the preferences, and their change
 * signals, not the setter, announce the new selection. The shown page is worked out afresh at each
 * read, so no copy of it can go stale. Automatic moves compare the previous sign-in state or
 * expert mode, kept here, with the current one and carry a transition time. appear and disappear
 * may be repeated: a token and a shown flag keep registrations and signals from doubling.
 */
#include "app/core/shell/SurfaceModel.h"

#include <QPointer>

#include "app/core/account/AccountForm.h"
#include "app/core/account/AccountScreenModel.h"
#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/lifecycle/OnboardingManager.h"
#include "app/core/protection/BlocklistManager.h"
#include "app/core/protection/ContentSelectionRules.h"
#include "app/core/shell/DeepLinkRouter.h"
#include "app/core/shell/ShellModel.h"

namespace ferrow::app {

namespace {
QString selectedTabKey() { return QString::fromUtf16(PreferenceKeys::selectedTab); }
}  // namespace

SurfaceModel::SurfaceModel(FerrowViewContext::Value context, Services services, QObject* parent)
    : QObject(parent),
      context_(context),
      services_(std::move(services)),
      lastAuth_(services_.shell.auth().kind),
      lastExpert_(services_.shell.expertMode()) {
    // The transition time is copied before the signal, so a slot that reads selectionAnimation
    // gets the one for this change. Outside move() the pending value is 0.
    auto selectionMoved = [this] {
        selectionAnimation_ = pendingAnimation_;
        emit selectionChanged();
    };
    connect(&services_.preferences, &Preferences::changed, this, [selectionMoved](const QString& key) {
        if (key == selectedTabKey()) selectionMoved();
    });
    // The stored page chosen again shows now if it fell back before.
    connect(&services_.shell, &ShellModel::chosenPageChanged, this, selectionMoved);
    connect(&services_.shell, &ShellModel::expertModeChanged, this, &SurfaceModel::expertModeChanged);
    connect(&services_.shell, &ShellModel::developerModeChanged, this, &SurfaceModel::sidebarItemsChanged);
    connect(&services_.shell, &ShellModel::lockChanged, this, &SurfaceModel::sidebarItemsChanged);
    connect(&services_.shell, &ShellModel::refreshTriggerChanged, this, &SurfaceModel::sidebarItemsChanged);
    connect(&services_.shell, &ShellModel::authChanged, this, &SurfaceModel::authChanged);
    if (services_.router) {
        connect(services_.router, &DeepLinkRouter::pendingDestinationChanged, this, [this] {
            // A link that arrives while the window is hidden is left for its appear() to pick up.
            if (shown_) applyDeepLinkRule();
        });
    }
}

SurfaceModel::~SurfaceModel() {
    // Covers a surface destroyed without disappear() having run.
    if (services_.notifications && token_) services_.notifications->remove(token_);
}

QString SurfaceModel::viewContextName() const {
    return context_ == FerrowViewContext::window ? QStringLiteral("window") : QStringLiteral("popover");
}

QString SurfaceModel::selectedTab() const {
    return services_.preferences.stringValue(selectedTabKey()).value_or(QStringLiteral("basic"));
}

void SurfaceModel::setSelectedTab(const QString& raw) {
    // Before the write: its change signal shows the page on both surfaces.
    services_.shell.setChosenPage(raw);
    services_.preferences.setString(selectedTabKey(), raw);
}

SidebarDestination::Value SurfaceModel::selection() const { return shownSelection(services_.shell.expertMode()); }

// Takes the mode as an argument so that expertModeChanged() can ask what was shown before the
// switch.
SidebarDestination::Value SurfaceModel::shownSelection(bool expertMode) const {
    // An expert page chosen in this run (the home page's links) shows without expert mode.
    const QString stored = selectedTab();
    return SidebarDestination::shownSelection(stored, expertMode || stored == services_.shell.chosenPage());
}

QList<SidebarDestination::Value> SurfaceModel::sidebarItems() const {
    // The engaged parental lock hides the developer page.
    const bool developer = services_.shell.developerMode() && !services_.shell.settingsLockClosed();
    return SidebarDestination::sidebarItems(services_.shell.expertMode(), developer);
}

QStringList SurfaceModel::sidebarItemNames() const {
    QStringList names;
    for (SidebarDestination::Value value : sidebarItems()) names << SidebarDestination::rawValue(value);
    return names;
}

QVariantList SurfaceModel::sidebarRows() const {
    QVariantList rows;
    for (SidebarDestination::Value value : sidebarItems()) {
        rows.append(QVariantMap{
            {QStringLiteral("destination"), SidebarDestination::rawValue(value)},
            {QStringLiteral("title"), services_.shell.localized(SidebarDestination::title(value))},
            {QStringLiteral("shortTitle"), services_.shell.localized(SidebarDestination::shortTitle(value))},
            {QStringLiteral("symbol"), SidebarDestination::symbolName(value, false)},
            {QStringLiteral("selectedSymbol"), SidebarDestination::symbolName(value, true)},
        });
    }
    return rows;
}

void SurfaceModel::setAnimationsRunning(bool value) {
    if (animationsRunning_ == value) return;
    const bool before = animationsRunning();
    animationsRunning_ = value;
    // Only the combined value is announced: on a hidden surface it is false before and after, so
    // the flag changes without a signal.
    if (before != animationsRunning()) emit animationsRunningChanged();
}

void SurfaceModel::appear() {
    // Read before shown_ changes, because animationsRunning() depends on it.
    const bool running = animationsRunning();
    if (!shown_) {
        shown_ = true;
        emit isShownChanged();
    }
    if (running != animationsRunning()) emit animationsRunningChanged();
    // Read at each opening, since changes made while the surface was closed were not observed.
    refreshCategories();
    if (services_.blocklist) services_.blocklist->reloadState();
    if (services_.notifications && !token_) {
        // QPointer turns null when the model is destroyed, so a late notification does nothing.
        QPointer<SurfaceModel> self(this);
        token_ = services_.notifications->observe(QString::fromLatin1(categoriesChangedName), [self] {
            if (self) self->refreshCategories();
        });
    }
    if (context_ == FerrowViewContext::window) applyDeepLinkRule();
}

void SurfaceModel::disappear() {
    if (services_.notifications && token_) services_.notifications->remove(token_);
    token_ = 0;
    const bool running = animationsRunning();
    if (shown_) {
        shown_ = false;
        emit isShownChanged();
    }
    if (running != animationsRunning()) emit animationsRunningChanged();
    if (context_ == FerrowViewContext::popover && services_.onboarding && services_.onboarding->isTourActive()) {
        services_.onboarding->completeTour();
    }
}

void SurfaceModel::refreshCategories() {
    const qint64 total =
        services_.enabledCategories ? SidebarDestination::totalDomainCount(services_.enabledCategories()) : 0;
    if (total == totalDomainCount_) return;
    totalDomainCount_ = total;
    emit totalDomainCountChanged();
}

void SurfaceModel::applyDeepLinkRule() {
    if (!services_.router) return;
    if (services_.router->pendingDestination().kind == DeepLinkDestination::Kind::none) return;
    // This only selects the page; the pending destination is not consumed here.
    setSelectedTab(SidebarDestination::rawValue(SidebarDestination::account));
}

void SurfaceModel::authChanged() {
    const AuthState::Kind now = services_.shell.auth().kind;
    const AuthState::Kind before = lastAuth_;
    // Stored before any return or move, so a signal raised in between compares against the new
    // state.
    lastAuth_ = now;
    if (before == now) return;
    if (auto rule = ContentSelectionRules::afterAuthChange(before, now, selection())) {
        // A new account's own steps (its passkey offer, then its address's
        // verification) follow on the account page: the window stays there.
        if (now == AuthState::Kind::signedIn && signUpUnderWay()) return;
        move(rule->selection, rule->animation);
    }
}

bool SurfaceModel::signUpUnderWay() const {
    // A missing screen or one of another type gives null, which counts as no sign-up under way,
    // and the move goes ahead.
    const auto* account = qobject_cast<const AccountScreenModel*>(services_.shell.accountScreen());
    return account && !account->signUpStep().isEmpty();
}

// The shell already reports the new mode when this runs. With expert mode just switched off,
// selection() would give the fallback for a stored expert page, and the rule could not see that
// the user was on it; hence the old mode is kept in lastExpert_.
void SurfaceModel::expertModeChanged() {
    const bool now = services_.shell.expertMode();
    const bool before = lastExpert_;
    lastExpert_ = now;
    emit sidebarItemsChanged();
    if (before != now) {
        // The selection read with the mode as it was.
        const SidebarDestination::Value shown = shownSelection(before);
        if (auto rule = ContentSelectionRules::afterExpertModeChange(before, now, shown)) {
            move(rule->selection, rule->animation);
        }
    }
    // Sent even without a move, because a stored page can show differently once the mode changes.
    // It goes out directly, not through selectionMoved, so a transition time just set by move() is
    // not overwritten with 0.
    emit selectionChanged();
}

// Holds the time in pendingAnimation_ only while setSelectedTab runs, which relies on the change
// signals arriving before it returns. With 200 ms, selectionMoved copies 200 into
// selectionAnimation_; the next ordinary choice copies 0.
void SurfaceModel::move(SidebarDestination::Value selection, std::chrono::milliseconds animation) {
    pendingAnimation_ = static_cast<int>(animation.count());
    setSelectedTab(SidebarDestination::rawValue(selection));
    pendingAnimation_ = 0;
}

}  // namespace ferrow::app
