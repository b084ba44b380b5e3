/*
 * Keeps the status menu as a list of plain items that is recomputed from the application's state.
 * Input changes go through scheduleRefresh() to refresh(), where each update method copies its
 * item, edits the copy and hands it to setItem(). That method raises the shared changed_ flag only
 * on a real difference, and the public entry points turn the flag into a single itemsChanged().
 * Always-on mode and update availability are not observed but pushed in by the owner. Choices come
 * back through trigger(), which passes on only what the item currently permits.
 */
#include "app/core/shell/StatusMenuModel.h"

#include <QPointer>
#include <cmath>

#include "app/core/foundation/LocalizedFormat.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/protection/BlocklistManager.h"
#include "app/core/protection/BlocklistUpdateService.h"
#include "app/core/settings/ExpertModeManager.h"
#include "app/core/shell/AppState.h"

namespace ferrow::app {

// The six items are created once, in menu order, and the list never grows or shrinks afterwards,
// so references from item() stay valid for the model's lifetime. Their contents do change under
// such a reference.
StatusMenuModel::StatusMenuModel(Inputs inputs, QObject* parent) : QObject(parent), inputs_(inputs) {
    auto make = [this](Id id, const char* key, bool separatorBefore) {
        StatusMenuItem item;
        item.id = id;
        item.titleKey = QString::fromLatin1(key);
        // The blocklist row starts without a key and hidden; it receives its title once there is a
        // status to show. An empty key also makes retranslate() pass over it.
        item.title = key[0] ? text(item.titleKey) : QString();
        item.separatorBefore = separatorBefore;
        items_.push_back(item);
    };
    make(Id::blocklistStatus, "", false);
    make(Id::protection, "menu.protectionEnabled", false);
    make(Id::openFerrow, "menu.openFerrow", true);
    make(Id::expertMode, "menu.expertMode", false);
    make(Id::update, "menu.checkForUpdates", true);
    make(Id::quit, "menu.quitFerrow", true);
    mutableItem(Id::blocklistStatus).visible = false;
    mutableItem(Id::protection).checkable = true;
    mutableItem(Id::protection).checked = true;
    mutableItem(Id::expertMode).checkable = true;
    mutableItem(Id::quit).shortcut = QStringLiteral("Ctrl+Q");
    // Replaces the starting values with the real state. Signals emitted here reach nobody, since
    // no listener can have connected yet; an owner has to read items() once itself.
    refresh();

    observe(&inputs_.blocklist, &BlocklistManager::filteringEnabledChanged);
    observe(&inputs_.appState, &AppState::protectionChanged);
    observe(&inputs_.expertMode, &ExpertModeManager::isEnabledChanged);
    observe(&inputs_.parentalLock, &ParentalLockManager::isEnabledChanged);
    observe(&inputs_.parentalLock, &ParentalLockManager::isLockedChanged);
    observe(&inputs_.blocklistUpdates, &BlocklistUpdateService::downloadStatusChanged);
    // A language switch retitles every item at once, not at the next change.
    if (inputs_.localizer) connect(inputs_.localizer, &Localizer::languageChanged, this, &StatusMenuModel::retranslate);
}

// Retitles from the stored keys, which is what reaches the open and update items, as refresh()
// does not touch them. A percentage title briefly becomes its bare format here, and refresh()
// fills in the number while the download is showing. Setting changed_ instead of emitting lets the
// refresh report everything in one signal.
void StatusMenuModel::retranslate() {
    for (StatusMenuItem& item : items_) {
        if (item.titleKey.isEmpty()) continue;
        const QString title = text(item.titleKey);
        if (item.title == title) continue;
        item.title = title;
        changed_ = true;
    }
    // The formatted and state-dependent texts (percentages, accessible texts).
    refresh();
}

// An id that is not found yields the first item, so the result is always a valid reference as long
// as the list is not empty.
const StatusMenuItem& StatusMenuModel::item(Id id) const {
    for (const StatusMenuItem& item : items_) {
        if (item.id == id) return item;
    }
    return items_.front();
}

// Casting const away is allowed here because this method is not const, so items_ itself is
// modifiable. Writes made through it bypass changed_, which is why later edits go through
// setItem().
StatusMenuItem& StatusMenuModel::mutableItem(Id id) { return const_cast<StatusMenuItem&>(item(id)); }

QString StatusMenuModel::englishText(const QString& key) {
    static const std::pair<const char*, const char*> texts[] = {
        {"menu.protectionEnabled", QT_TRANSLATE_NOOP("Ferrow", "Protection Enabled")},
        {"menu.protectionPaused", QT_TRANSLATE_NOOP("Ferrow", "Resume Protection")},
        {"menu.protectionUnavailable", QT_TRANSLATE_NOOP("Ferrow", "Protection Unavailable")},
        {"menu.protectionChecking", QT_TRANSLATE_NOOP("Ferrow", "Checking...")},
        {"menu.protectionLocked", QT_TRANSLATE_NOOP("Ferrow", "Protection Locked")},
        {"menu.setUpProtection", QT_TRANSLATE_NOOP("Ferrow", "Set Up Protection…")},
        {"menu.openFerrow", QT_TRANSLATE_NOOP("Ferrow", "Open Ferrow")},
        {"menu.expertMode", QT_TRANSLATE_NOOP("Ferrow", "Expert Mode")},
        {"menu.checkForUpdates", QT_TRANSLATE_NOOP("Ferrow", "Check for Updates…")},
        {"menu.downloadAndInstall", QT_TRANSLATE_NOOP("Ferrow", "Download and Install Update…")},
        {"menu.quitFerrow", QT_TRANSLATE_NOOP("Ferrow", "Quit Ferrow")},
        {"menu.quitDisabledAlwaysOn", QT_TRANSLATE_NOOP("Ferrow", "Quit Disabled (Always-On Mode)")},
        {"menu.quitLockedParental", QT_TRANSLATE_NOOP("Ferrow", "Quit Locked (Parental Controls)")},
        {"menu.blocklistDownloading", QT_TRANSLATE_NOOP("Ferrow", "Downloading Blocklist…")},
        {"menu.blocklistDownloadingPercent", QT_TRANSLATE_NOOP("Ferrow", "Downloading Blocklist… %d%%")},
        {"menu.blocklistDownloadFailed", QT_TRANSLATE_NOOP("Ferrow", "Blocklist Download Failed – Retry")},
        {"menu.blocklistWaitingForNetwork", QT_TRANSLATE_NOOP("Ferrow", "Waiting for Network…")},
    };
    // An unknown key comes back unchanged. That lets text() take whole English sentences, as the
    // accessible texts do, as well as "menu." keys. The table needs fromUtf8, since several titles
    // contain an ellipsis or a dash outside ASCII.
    for (const auto& [name, english] : texts) {
        if (key == QLatin1String(name)) return QString::fromUtf8(english);
    }
    return key;
}

QString StatusMenuModel::text(const QString& key) const {
    const QString english = englishText(key);
    return inputs_.localizer ? inputs_.localizer->localized(english) : english;
}

// Callers must pass an edited copy: with an item changed in place, the comparison would find no
// difference and the change would go unannounced. Emitting is left to the caller, so several items
// can change under one signal.
void StatusMenuModel::setItem(const StatusMenuItem& updated) {
    StatusMenuItem& current = mutableItem(updated.id);
    if (current == updated) return;
    current = updated;
    changed_ = true;
}

void StatusMenuModel::scheduleRefresh() {
    // The change itself touches nothing: one refresh follows a burst.
    if (refreshPending_) return;
    refreshPending_ = true;
    // The scheduled call can outlive the model, so it holds a guarded pointer that turns null on
    // destruction.
    QPointer<StatusMenuModel> self(this);
    inputs_.scheduler.schedule(Clock::Duration(0), [self] {
        if (!self) return;
        // Cleared before the refresh, so an input that changes during it can queue another one
        // instead of being lost.
        self->refreshPending_ = false;
        self->refresh();
    });
}

void StatusMenuModel::refresh() {
    updateFilteringMenuItem();
    updateBlocklistStatusMenuItem();
    updateExpertModeMenuItem();
    applyQuitRules();
    // The flag is reset before the signal goes out, so a slot that calls back into the model does
    // not announce the same change again. refreshed() follows even when no item changed, since the
    // icon may depend on more than the menu does.
    if (std::exchange(changed_, false)) emit itemsChanged();
    emit refreshed();
}

ProtectionState::Kind StatusMenuModel::protectionState() const { return inputs_.appState.protectionState(); }

bool StatusMenuModel::isProtectionActive() const { return protectionState() == ProtectionState::Kind::active; }

// Picks the first case that applies: ready, awaiting set-up, status not yet known, unavailable.
// Ready with filtering off, for example, gives an enabled "Resume Protection" without a check box.
void StatusMenuModel::updateFilteringMenuItem() {
    StatusMenuItem item = this->item(Id::protection);
    const bool ready = inputs_.appState.isExtensionReady();
    // As every surface shows it: while a switch runs, as it was before.
    const ProtectionSwitch& protection = inputs_.appState.protectionSwitch();
    const bool filtering = protection.filteringEnabled();
    // A check box only beside a title that is true when checked: paused,
    // the item is the action that resumes; unavailable, a plain line.
    item.checkable = ready && filtering;
    if (ready) {
        item.titleKey = filtering ? QStringLiteral("menu.protectionEnabled") : QStringLiteral("menu.protectionPaused");
        item.checked = filtering;
        // One switch at a time.
        item.enabled = !protection.isSwitching();
        item.accessibilityLabel = filtering ? text(QStringLiteral("Protection is enabled. Click to pause."))
                                            : text(QStringLiteral("Protection is paused. Click to resume."));
    } else if (inputs_.appState.isAwaitingSetup()) {
        // Not installed before the set-up has completed: paused, and the
        // set-up is the way on.
        item.titleKey = QStringLiteral("menu.setUpProtection");
        item.checked = false;
        item.enabled = true;
        item.accessibilityLabel = text(QStringLiteral("Protection is paused until the set-up is complete. Click to set up."));
    } else if (!inputs_.appState.isExtensionStatusKnown()) {
        // Until the extension's first check: neither on nor off.
        item.titleKey = QStringLiteral("menu.protectionChecking");
        item.checked = false;
        item.enabled = false;
        item.accessibilityLabel = text(QStringLiteral("Checking..."));
    } else {
        item.titleKey = QStringLiteral("menu.protectionUnavailable");
        item.checked = false;
        item.enabled = false;
        item.accessibilityLabel =
            protectionState() == ProtectionState::Kind::failed
                ? text(QString::fromLatin1(ProtectionState::failureAdvice(inputs_.appState.extensionStatus())))
                : text(QStringLiteral("Protection unavailable. Open Ferrow to set up."));
    }
    // Must come after the cases above, because each of them writes the key, the enablement and the
    // label that the lock replaces. The check mark is left alone, so a locked item still shows
    // whether filtering is on.
    if (inputs_.parentalLock.isEnabled() && inputs_.parentalLock.isLocked()) {
        item.titleKey = QStringLiteral("menu.protectionLocked");
        item.enabled = false;
        item.accessibilityLabel = text(QStringLiteral("Protection toggle is locked by parental controls."));
    }
    item.accessibilityHelp = text(QStringLiteral("Toggles DNS filtering protection on or off"));
    // Looked up only now, when the key is final.
    item.title = text(item.titleKey);
    setItem(item);
}

void StatusMenuModel::updateBlocklistStatusMenuItem() {
    StatusMenuItem item = this->item(Id::blocklistStatus);
    // Hiding leaves the old title and key in place; they are rewritten before the row is shown
    // again.
    if (!isProtectionActive()) {
        item.visible = false;
        setItem(item);
        return;
    }
    const BlocklistDownloadStatus status = inputs_.blocklistUpdates.downloadStatus();
    switch (status.kind()) {
        case BlocklistDownloadStatus::Kind::ready: item.visible = false; break;
        case BlocklistDownloadStatus::Kind::downloading:
            item.visible = true;
            item.enabled = false;
            // Zero progress gets the title without a number. Otherwise the fraction is cut, not
            // rounded: 0.427 shows 42, and 0.999 shows 99, so 100 does not appear before the
            // download is complete.
            if (status.progress() > 0) {
                item.titleKey = QStringLiteral("menu.blocklistDownloadingPercent");
                const auto percent = static_cast<qint64>(std::trunc(status.progress() * 100));
                const QString format = text(item.titleKey);
                item.title = LocalizedFormat::format(format, {percent});
            } else {
                item.titleKey = QStringLiteral("menu.blocklistDownloading");
                item.title = text(item.titleKey);
            }
            break;
        case BlocklistDownloadStatus::Kind::failed:
            item.visible = true;
            // Of the visible states only this one is enabled, so trigger() lets a click on the row
            // through as a retry.
            item.enabled = true;
            item.titleKey = QStringLiteral("menu.blocklistDownloadFailed");
            item.title = text(item.titleKey);
            break;
        case BlocklistDownloadStatus::Kind::waitingForNetwork:
            item.visible = true;
            item.enabled = false;
            item.titleKey = QStringLiteral("menu.blocklistWaitingForNetwork");
            item.title = text(item.titleKey);
            break;
    }
    setItem(item);
}

void StatusMenuModel::updateExpertModeMenuItem() {
    StatusMenuItem item = this->item(Id::expertMode);
    item.checked = inputs_.expertMode.isEnabled();
    setItem(item);
}

// The mode is remembered because every later refresh() applies the quit rules again and would
// otherwise lose it. Unlike refresh(), this emits no refreshed().
void StatusMenuModel::updateQuitMenuItem(bool alwaysOnEnabled) {
    alwaysOn_ = alwaysOnEnabled;
    applyQuitRules();
    if (std::exchange(changed_, false)) emit itemsChanged();
}

void StatusMenuModel::applyQuitRules() {
    // The quit policy refuses a quit while the parental lock is on (before
    // always-on mode): the item says so instead of doing nothing.
    const bool locked = inputs_.parentalLock.isEnabled() && inputs_.parentalLock.isLocked();
    StatusMenuItem item = this->item(Id::quit);
    // The lock wins over always-on mode: with both on, the parental title shows, and lifting the
    // lock brings up the always-on title.
    item.titleKey = locked      ? QStringLiteral("menu.quitLockedParental")
                    : alwaysOn_ ? QStringLiteral("menu.quitDisabledAlwaysOn")
                                : QStringLiteral("menu.quitFerrow");
    item.title = text(item.titleKey);
    // Action, enablement and shortcut follow one value, so a refused quit cannot keep its key
    // combination.
    const bool allowed = !locked && !alwaysOn_;
    item.hasAction = allowed;
    item.enabled = allowed;
    item.shortcut = allowed ? QStringLiteral("Ctrl+Q") : QString();
    setItem(item);
}

// The chosen key stays on the item, so a language switch retitles it without knowing whether an
// update is available.
void StatusMenuModel::setUpdateAvailable(bool available) {
    StatusMenuItem item = this->item(Id::update);
    item.titleKey = available ? QStringLiteral("menu.downloadAndInstall") : QStringLiteral("menu.checkForUpdates");
    item.title = text(item.titleKey);
    setItem(item);
    if (std::exchange(changed_, false)) emit itemsChanged();
}

void StatusMenuModel::trigger(Id id) {
    const StatusMenuItem& chosen = item(id);
    // Checked again at the time of the choice, since the state may have changed while the menu was
    // open; a refused choice is dropped silently.
    if (!chosen.enabled || !chosen.hasAction) return;
    emit triggered(id);
}

}  // namespace ferrow::app
