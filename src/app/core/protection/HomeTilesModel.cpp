/*
 * Keeps the tile, level and social selection state in memory and moves it both ways between the
 * configuration and the screen. deriveTiles() rebuilds that state from the enabled category keys;
 * a tap changes it first, shows it, and applyChanges() then sends the whole set from
 * categorySet(). While a change is in flight, isApplyingChanges_ refuses further taps, and a
 * failed change is undone by deriving again. The status card and the badges are computed on demand
 * from the tiles, the extension flags and the filtering switch, so whatever alters one of these
 * has to emit statusChanged or tilesChanged.
 */
#include "app/core/protection/HomeTilesModel.h"

#include <cmath>
#include <QVariantMap>
#include <algorithm>

#include "app/core/foundation/LocalizedFormat.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/networks/WiFiDetector.h"
#include "app/core/notifications/NotificationManager.h"
#include "app/core/notifications/SystemNotifications.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/protection/BlocklistManager.h"
#include "app/core/protection/BlocklistUpdateService.h"
#include "app/core/protection/BlocklistVersionModel.h"
#include "app/core/protection/BlocklistsNavigation.h"
#include "app/core/protection/CategoryApplyController.h"
#include "app/core/protection/CategoryCatalog.h"
#include "app/core/protection/CategorySelectionRules.h"
#include "app/core/protection/ProtectionSwitch.h"
#include "app/core/shell/AppState.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/SharedConfig.h"

namespace ferrow::app {

namespace {

QString key(shared::BlocklistCategory category) {
    // The length is passed along with the pointer, so the conversion does not depend on a
    // terminating zero.
    const auto raw = category.rawValue();
    return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
}

const QString& socialParent() {
    static const QString parent = QString::fromLatin1(CategoryCatalog::socialParentKey);
    return parent;
}

CategoryCatalog::KeySet toKeySet(const QSet<QString>& keys) {
    CategoryCatalog::KeySet set;
    for (const auto& k : keys) set.insert(k.toStdString());
    return set;
}

// "#rrggbb" of an sRGB triple.
QString colorName(ProtectionTile::Rgb rgb) {
    // Clamped first so that each channel stays two digits: 0.5 gives 127.5, rounded to 128 and
    // written "80"; 1.2 is cut to 1.0 and gives "ff"; a value of 5 is padded to "05".
    auto channel = [](double v) { return QStringLiteral("%1").arg(int(std::lround(std::clamp(v, 0.0, 1.0) * 255)), 2, 16, QLatin1Char('0')); };
    return QLatin1Char('#') + channel(rgb.r) + channel(rgb.g) + channel(rgb.b);
}

}  // namespace

HomeTilesModel::HomeTilesModel(Services services, platform::Logger logger, QObject* parent)
    : QObject(parent), services_(std::move(services)), logger_(std::move(logger)) {
    // The lock feeds two signals: it decides whether taps are taken, and the subtitle asks for the
    // PIN while it is active. Services that are null are skipped here and checked again wherever
    // they are used.
    if (services_.parentalLock) {
        connect(services_.parentalLock, &ParentalLockManager::isEnabledChanged, this, &HomeTilesModel::controlsEnabledChanged);
        connect(services_.parentalLock, &ParentalLockManager::isLockedChanged, this, &HomeTilesModel::controlsEnabledChanged);
        connect(services_.parentalLock, &ParentalLockManager::isEnabledChanged, this, &HomeTilesModel::statusChanged);
        connect(services_.parentalLock, &ParentalLockManager::isLockedChanged, this, &HomeTilesModel::statusChanged);
    }
    if (services_.versionModel) {
        connect(services_.versionModel, &BlocklistVersionModel::sectionsChanged, this, &HomeTilesModel::tilesChanged);
    }
    if (services_.blocklist) {
        connect(services_.blocklist, &BlocklistManager::filteringEnabledChanged, this, &HomeTilesModel::statusChanged);
    }
    if (services_.updates) {
        connect(services_.updates, &BlocklistUpdateService::downloadStatusChanged, this, &HomeTilesModel::statusChanged);
    }
    if (services_.wifi) {
        connect(services_.wifi, &WiFiDetector::networkChanged, this, &HomeTilesModel::statusChanged);
        connect(services_.wifi, &WiFiDetector::extensionsDisabledForTrustChanged, this, &HomeTilesModel::statusChanged);
    }
    // The card depends on whether any tile is on, so each tile change is a status change too.
    connect(this, &HomeTilesModel::tilesChanged, this, &HomeTilesModel::statusChanged);
    // The badges say whether the tiles block: they follow the status.
    connect(this, &HomeTilesModel::statusChanged, this, [this] {
        // tilesChanged and statusChanged trigger each other. The loop ends because the new badge
        // is stored before tilesChanged is emitted: the second pass finds it equal and returns.
        // Emitting first would recurse without end.
        QString idle = idleBadge();
        if (idle == shownIdleBadge_) return;
        shownIdleBadge_ = std::move(idle);
        emit tilesChanged();
    });
    if (services_.systemNotifications) {
        connect(services_.systemNotifications, &SystemNotifications::received, this, [this](const QString& name) {
            if (name != QLatin1String(shared::DarwinNotificationCenter::Name::categoriesChanged)) return;
            // A change of ours on its way settles the tiles itself.
            if (isApplyingChanges_ || services_.apply.isApplying()) return;
            // The echo of a change of ours finds the tiles as they are: nothing is rebuilt.
            if (deriveTiles()) emit tilesChanged();
        });
    }
    loadTileState();
    shownIdleBadge_ = idleBadge();
}

HomeTilesModel::~HomeTilesModel() { *alive_ = false; }

void HomeTilesModel::followSwitch(const ProtectionSwitch& protectionSwitch) {
    // Dropping the old connections first means that following the same switch again does not
    // deliver each change twice, and that a replaced switch no longer refreshes the card.
    if (protectionSwitch_) disconnect(protectionSwitch_, nullptr, this, nullptr);
    protectionSwitch_ = &protectionSwitch;
    connect(protectionSwitch_, &ProtectionSwitch::changed, this, &HomeTilesModel::statusChanged);
    emit statusChanged();
}

void HomeTilesModel::bindAppState(AppState& state) {
    followSwitch(state.protectionSwitch());
    // The state is captured by reference. The connection has the state as its sender and this
    // model as its context, so it ends when either of them is destroyed.
    auto follow = [this, &state] {
        setExtensionState(state.isExtensionReady(), state.isExtensionStatusKnown(),
                          ProtectionState::isExtensionFailed(state.extensionStatus().kind()), state.extensionStatus());
        setSetupCompleted(state.hasCompletedSetup());
    };
    connect(&state, &AppState::protectionChanged, this, follow);
    // Run once by hand, because the signal reports only later changes and the flags would
    // otherwise keep their unbound defaults until then.
    follow();
}

void HomeTilesModel::setSetupCompleted(bool completed) {
    if (setupCompleted_ == completed) return;
    setupCompleted_ = completed;
    emit statusChanged();
}

bool HomeTilesModel::filteringShown() const {
    // The protection switch takes precedence over the blocklist manager once one is followed. With
    // neither present, filtering counts as off.
    if (protectionSwitch_) return protectionSwitch_->filteringEnabled();
    return services_.blocklist && services_.blocklist->filteringEnabled();
}

bool HomeTilesModel::isAwaitingSetup() const {
    // An extension that has not been checked yet does not count as waiting, so the card shows the
    // check first. With the default flags this is false.
    return !setupCompleted_ && extensionKnown_ && !extensionReady_;
}

void HomeTilesModel::setExtensionState(bool ready, bool known, bool failed, const ExtensionStatus& failure) {
    // A ready extension has no failure to explain, so its status is replaced by a fixed value. Its
    // only detail kept is whether it is starting, read from the original argument. Other status
    // changes while ready therefore do not refresh the card.
    const ExtensionStatus shown = ready ? ExtensionStatus::notRunning() : failure;
    const bool starting = ready && failure.isStarting();
    // The application state reports through one general signal, so many calls bring nothing new;
    // comparing all five values keeps those from emitting.
    if (extensionReady_ == ready && extensionKnown_ == known && extensionFailed_ == failed && failure_ == shown &&
        proxyStarting_ == starting) {
        return;
    }
    proxyStarting_ = starting;
    extensionReady_ = ready;
    extensionKnown_ = known;
    extensionFailed_ = failed;
    failure_ = shown;
    emit statusChanged();
}

QStringList HomeTilesModel::socialChildren() const {
    if (!services_.versionModel) return {};
    const auto networks = CategoryCatalog::availableSocialNetworks(services_.versionModel->sections());
    const auto children = CategoryCatalog::childrenByParent(CategoryCatalog::parentKeyByChild(networks));
    QStringList list;
    auto found = children.find(CategoryCatalog::socialParentKey);
    // A catalogue without social networks has no entry for the parent, which gives an empty list,
    // as does a missing version model.
    if (found == children.end()) return list;
    for (const auto& child : found->second) list.push_back(QString::fromStdString(child));
    return list;
}

std::optional<SelectAllTileState> HomeTilesModel::selectAllState(ProtectionTile tile) const {
    // Only the social tile has children to count; the empty optional tells callers that the other
    // tiles have no such state.
    if (tile != ProtectionTile::socialMedia) return std::nullopt;
    // A map with the one parent is built from the networks offered now, so the counts follow the
    // catalogue and not a fixed list.
    CategoryCatalog::ChildrenMap children;
    auto& list = children[CategoryCatalog::socialParentKey];
    for (const auto& child : socialChildren()) list.push_back(child.toStdString());
    return CategoryCatalog::selectAllState(CategoryCatalog::socialParentKey, toKeySet(socialSelection_), children);
}

void HomeTilesModel::screenAppeared() {
    // Written only when a focus is set, so that an ordinary visit does not touch the navigation.
    if (services_.navigation && services_.navigation->pendingFocus()) services_.navigation->setPendingFocus(std::nullopt);
    // Asked for before the tiles are derived, because the social selection is limited to the
    // networks found in the version model's sections.
    if (services_.versionModel) services_.versionModel->refresh();
    loadTileState();
    if (services_.blocklist) services_.blocklist->reloadState();
}

void HomeTilesModel::chooseSocialNetworks() {
    if (services_.navigation) services_.navigation->setPendingFocus(shared::BlocklistCategoryGroup::socialMedia);
}

ProtectionState::Kind HomeTilesModel::protectionState() const {
    return ProtectionState::derive(extensionReady_, extensionKnown_, filteringShown(), extensionFailed_,
                                   isAwaitingSetup());
}

bool HomeTilesModel::isBlocklistPending() const {
    // Tied to isProtected(), so a missing blocklist is not reported while protection is paused or
    // has failed. Without an update service nothing is ever pending.
    return isProtected() && services_.updates &&
           services_.updates->downloadStatus().kind() != BlocklistDownloadStatus::Kind::ready;
}

bool HomeTilesModel::isProtected() const {
    // Both halves are needed: an active extension with no tile on protects nothing, and the card
    // then reads as paused.
    return !enabledTiles_.empty() && protectionState() == ProtectionState::Kind::active;
}

bool HomeTilesModel::isCheckingProtection() const {
    return !enabledTiles_.empty() && protectionState() == ProtectionState::Kind::checking;
}

bool HomeTilesModel::isProtectionUnavailable() const {
    return !enabledTiles_.empty() && protectionState() == ProtectionState::Kind::unavailable;
}

bool HomeTilesModel::isProtectionFailed() const {
    return !enabledTiles_.empty() && protectionState() == ProtectionState::Kind::failed;
}

QString HomeTilesModel::statusSymbol() const {
    // A starting proxy implies the active state, so it cannot hide a failure tested on the next
    // line. It shares the neutral shield with the check.
    if (isCheckingProtection() || isProxyStarting()) return QStringLiteral("shield");
    if (isProtectionFailed() || isProtectionUnavailable()) return QStringLiteral("exclamationmark.triangle.fill");
    if (isBlocklistPending()) return QStringLiteral("arrow.down.circle");
    return isProtected() ? QStringLiteral("checkmark.shield.fill") : QStringLiteral("shield.slash");
}

QString HomeTilesModel::statusTitle() const {
    if (isCheckingProtection()) return localized("Checking...");
    if (isProtectionFailed() || isProtectionUnavailable()) return localized("Protection Unavailable");
    // Tested before the protected title, because isProtected() is already true during both kinds
    // of start.
    if (isProxyStarting() || isBlocklistPending()) return localized("Protection starting");
    // The paused title is the fallback, so it also appears when filtering is on but no tile is.
    return isProtected() ? localized("You are protected") : localized("Protection Paused");
}

QString HomeTilesModel::statusSubtitle() const {
    // The order of these tests is the priority of the messages: the temporary states first, then
    // the protected one, then the reasons why nothing is protected, with the step that resolves
    // them.
    if (isCheckingProtection()) return {};
    // Started again and not answering yet: not a frozen proxy until its grace has passed.
    if (isProxyStarting()) return localized("The DNS proxy is starting.");
    if (isBlocklistPending()) {
        // The update service needs no null check here, since isBlocklistPending() is true only
        // when there is one.
        switch (services_.updates->downloadStatus().kind()) {
            case BlocklistDownloadStatus::Kind::failed:
                return localized("The blocklist download failed. Ferrow keeps retrying.");
            case BlocklistDownloadStatus::Kind::waitingForNetwork:
                return localized("Waiting for internet to download the blocklist.");
            default: return localized("Downloading the blocklist. Blocking begins when it completes.");
        }
    }
    if (isProtected()) {
        // Counts tiles, not categories: a levelled tile that stands for several category keys adds
        // one.
        return localized("%1 protections active").arg(LocalizedFormat::number(static_cast<qint64>(enabledTiles_.size())));
    }
    // Waiting for the set-up: the way on is the set-up, whatever the switch.
    if (isAwaitingSetup()) return localized(ProtectionState::awaitingSetupText);
    // Filtering switched off: the way back is the status bar's Enable,
    // whatever the tiles say; its Repair while the extension has failed;
    // while that switch-on runs, it is under way.
    if (protectionSwitch_ && protectionSwitch_->change() == ProtectionSwitch::Change::enabling) {
        return localized("Enabling protection");
    }
    if (!filteringShown()) {
        // A failed extension comes before the PIN and Enable hints, because switching filtering on
        // would not be enough to resume protection.
        if (extensionKnown_ && !extensionReady_ && extensionFailed_) {
            return localized(ProtectionState::failureAdvice(failure_));
        }
        // The bar's Enable waits for the PIN while the settings are locked.
        if (services_.parentalLock && services_.parentalLock->isLockActive()) {
            return localized("Unlock the settings with your PIN, then click Enable to resume protection");
        }
        return localized("Click Enable to resume protection");
    }
    // From here on filtering is shown as on, so what remains is trouble with the extension or an
    // empty set of tiles.
    if (isProtectionFailed()) return localized(ProtectionState::failureAdvice(failure_));
    if (isProtectionUnavailable()) {
        return failure_.kind() == ExtensionStatus::Kind::pendingApproval
                   ? localized("The DNS proxy waits for an administrator's approval.")
                   : localized("The state of the DNS proxy could not be read. Repair it in Settings.");
    }
    return localized("Enable tiles below to protect your device");
}

QString HomeTilesModel::statusColor() const {
    if (isCheckingProtection()) return QStringLiteral("secondary");
    // Only a failure is red. An unavailable extension has the same title but falls through to
    // amber, as do the paused and starting states.
    if (isProtectionFailed()) return QStringLiteral("red");
    return isBlocking() ? QStringLiteral("sage") : QStringLiteral("amber");
}

QString HomeTilesModel::trustedNetworkNote() const {
    // Being on a trusted network is not enough: the note also needs the extensions to be disabled
    // because of that trust.
    if (!services_.wifi || !services_.wifi->isTrustedNetwork() || !services_.wifi->extensionsDisabledForTrust()) return {};
    // The network name can be missing even on a trusted network; the general wording then takes
    // its place.
    if (auto ssid = services_.wifi->currentSSID()) return localized("Filtering disabled on %1").arg(*ssid);
    return localized("Filtering disabled on trusted network");
}

void HomeTilesModel::loadTileState() {
    // The result is ignored on purpose of this call: views are told even when nothing changed,
    // unlike in the handler for the daemon's announcement.
    deriveTiles();
    emit tilesChanged();
}

bool HomeTilesModel::deriveTiles() {
    // Kept for the comparison at the end, because socialSelection_ is overwritten inside the loop.
    const QSet<QString> socialBefore = socialSelection_;
    const auto config = services_.config.reload();
    std::set<std::string> named;
    for (const auto& k : config.enabledCategoryKeys) {
        // Keys that are no known category are left out here, so they cannot switch a levelled or
        // fixed tile on.
        if (shared::BlocklistCategory::fromRawValue(k)) named.insert(k);
    }
    std::set<ProtectionTile::Value> tiles;
    std::map<ProtectionTile::Value, int> levels;
    for (ProtectionTile tile : ProtectionTile::allCases()) {
        if (tile.hasLevels()) {
            const auto categories = tile.levelCategories();
            for (size_t i = 0; i < categories.size(); ++i) {
                // The first enabled category in level order wins, and the rest are not looked at:
                // with those at index 1 and 2 both enabled, the tile shows level 1. The base
                // categories play no part in this decision.
                if (named.count(std::string(categories[i].rawValue()))) {
                    tiles.insert(tile);
                    levels[tile] = static_cast<int>(i);
                    break;
                }
            }
        } else if (tile == ProtectionTile::socialMedia) {
            QSet<QString> selection;
            QStringList offered = socialChildren();
            offered.push_back(socialParent());
            for (const auto& k : offered) {
                // Social keys are compared with the configuration as written, not with the
                // filtered names. Keys the catalogue no longer offers are left out of the
                // selection.
                if (config.enabledCategoryKeys.count(k.toStdString())) selection.insert(k);
            }
            // Must be assigned before selectAllState() is asked below, which reads the member and
            // not the local set. The result there always has a value, because the tile is the
            // social one.
            socialSelection_ = selection;
            CategorySelectionRules::savePartialSelection(socialSelection_, socialChildren(), services_.preferences);
            if (selectAllState(tile)->kind != SelectAllTileState::Kind::off) tiles.insert(tile);
        } else {
            const auto fixed = tile.fixedCategories();
            // Such a tile is on only when its categories are all enabled; two out of three leave
            // it off.
            if (std::all_of(fixed.begin(), fixed.end(), [&](auto c) { return named.count(std::string(c.rawValue())) > 0; })) {
                tiles.insert(tile);
            }
        }
    }
    // Compared before the moves below empty the local sets. The social selection needs its own
    // comparison: going from two networks to three leaves the tile on and changes no level.
    const bool changed = tiles != enabledTiles_ || levels != tileLevels_ || socialBefore != socialSelection_;
    enabledTiles_ = std::move(tiles);
    tileLevels_ = std::move(levels);
    return changed;
}

bool HomeTilesModel::tapsRefused() const {
    // One change at a time: a second tap would be built on a state the daemon has not accepted
    // yet.
    return isApplyingChanges_ || (services_.parentalLock && services_.parentalLock->isLockActive());
}

bool HomeTilesModel::controlsEnabled() const { return !tapsRefused(); }

void HomeTilesModel::toggleTile(const QString& tile) {
    // A key that names no tile is ignored without a signal.
    if (auto value = ProtectionTile::fromRawValue(tile.toStdString())) toggleTile(*value);
}

void HomeTilesModel::setLevel(int index, const QString& tile) {
    if (auto value = ProtectionTile::fromRawValue(tile.toStdString())) setLevel(index, *value);
}

void HomeTilesModel::toggleTile(ProtectionTile tile) {
    if (tapsRefused()) return;
    if (tile != ProtectionTile::socialMedia) {
        if (enabledTiles_.count(tile)) {
            enabledTiles_.erase(tile);
            // The level goes with the tile, so tileLevels_ holds entries only for tiles that are
            // on; switching on again starts from the default level.
            tileLevels_.erase(tile);
        } else {
            enabledTiles_.insert(tile);
            if (tile.hasLevels()) tileLevels_[tile] = tile.defaultLevelIndex();
        }
    } else {
        const QStringList children = socialChildren();
        QSet<QString> selection = socialSelection_;
        // A tap moves through three states. With five networks and two of them stored, off becomes
        // those two, the next tap selects all, and the one after that switches everything off.
        const auto state = *selectAllState(tile);
        if (state.kind == SelectAllTileState::Kind::all) {
            // Both forms of "all" have to go: the parent key and the single networks. Any one left
            // behind would keep the tile on.
            selection.remove(socialParent());
            for (const auto& child : children) selection.remove(child);
        } else if (state.kind == SelectAllTileState::Kind::partial) {
            // The parent key alone stands for all networks, so the single choices are replaced by
            // it and not kept beside it.
            for (const auto& child : children) selection.remove(child);
            selection.insert(socialParent());
        } else {
            QStringList restored;
            if (auto stored = services_.preferences.stringListValue(QString::fromLatin1(CategorySelectionRules::partialSocialKey))) {
                for (const auto& k : *stored) {
                    // The stored list may be older than the catalogue, so networks no longer
                    // offered are dropped, and duplicates too, since they would distort the size
                    // compared below.
                    if (children.contains(k) && !restored.contains(k)) restored.push_back(k);
                }
            }
            // Only a true part is restored. If three networks were stored and just those three are
            // offered now, that is the whole, and the parent key is used instead, as it is when
            // nothing is left.
            if (!restored.isEmpty() && restored.size() < children.size()) {
                for (const auto& k : restored) selection.insert(k);
            } else {
                selection.insert(socialParent());
            }
        }
        socialSelection_ = selection;
        // Read from the new selection, so the assignment above has to come first.
        if (selectAllState(tile)->kind == SelectAllTileState::Kind::off) {
            enabledTiles_.erase(tile);
        } else {
            enabledTiles_.insert(tile);
        }
    }
    // The tap is shown before the daemon has answered; a failure puts the tiles back from the
    // configuration.
    emit tilesChanged();
    applyChanges();
}

void HomeTilesModel::setLevel(int index, ProtectionTile tile) {
    if (!tile.hasLevels() || tapsRefused()) return;
    // Checked before anything is changed, so an index outside the tile's levels leaves the tile as
    // it was.
    if (index < 0 || index >= static_cast<int>(tile.levelCategories().size())) return;
    enabledTiles_.insert(tile);
    auto found = tileLevels_.find(tile);
    // The level is already set, so nothing is sent. A tile that is off has no entry here, so
    // choosing a level on it always goes on to apply the change.
    if (found != tileLevels_.end() && found->second == index) {
        emit tilesChanged();
        return;
    }
    tileLevels_[tile] = index;
    emit tilesChanged();
    applyChanges();
}

QSet<QString> HomeTilesModel::categorySet() const {
    QSet<QString> set;
    for (ProtectionTile::Value value : enabledTiles_) {
        const ProtectionTile tile(value);
        if (tile.hasLevels()) {
            const auto categories = tile.levelCategories();
            auto level = tileLevels_.find(value);
            if (level != tileLevels_.end() && level->second >= 0 && level->second < static_cast<int>(categories.size())) {
                // Only the chosen level's category is sent, not those of the levels before it:
                // level 2 adds the category at index 2, and the base categories follow whatever
                // the level.
                set.insert(key(categories[static_cast<size_t>(level->second)]));
            }
            for (auto c : tile.baseCategories()) set.insert(key(c));
        } else if (tile == ProtectionTile::socialMedia) {
            for (const auto& k : socialSelection_) {
                // The selection can hold keys that are no known category; they stay out of the set
                // that is sent.
                if (shared::BlocklistCategory::fromRawValue(k.toStdString())) set.insert(k);
            }
        } else {
            for (auto c : tile.fixedCategories()) set.insert(key(c));
        }
    }
    return set;
}

void HomeTilesModel::applyChanges() {
    // Set before the request, so that the refusal of taps and the skipping of the daemon's
    // announcement already hold when the answer or the echo arrives.
    setApplying(true);
    setErrorText({});
    const QSet<QString> keys = categorySet();
    QStringList list(keys.begin(), keys.end());
    // A QSet has no defined order; sorting makes the same set always produce the same list.
    list.sort();
    std::weak_ptr<bool> alive = alive_;
    services_.apply.apply(list, [this, alive, keys](const CategoryApplyController::Outcome& outcome) {
        // The answer may come after the model is gone. The weak pointer expires together with the
        // model's own shared one, and this test has to stay ahead of every use of a member.
        if (alive.expired()) return;
        if (!outcome.succeeded) {
            // Taps have already changed the tiles, so they are derived from the configuration
            // again before the controls are released.
            loadTileState();
            setErrorText(services_.localizer ? services_.localizer->localized(outcome.error) : outcome.error);
            setApplying(false);
            return;
        }
        // Uses the keys captured when the request was made, so the rules see what was accepted.
        CategorySelectionRules::savePartialSelection(keys, socialChildren(), services_.preferences);
        if (CategorySelectionRules::shouldShowExceptionsNote(keys, services_.preferences)) setShowExceptionsNote(true);
        setApplying(false);
        qint64 total = 0;
        for (const auto& k : keys) {
            // Adds up the estimates of the categories sent: 1000 and 500 would be announced as
            // 1500.
            if (auto category = shared::BlocklistCategory::fromRawValue(k.toStdString())) total += category->estimatedDomainCount();
        }
        // Switching the last tile off sends no notification.
        if (!enabledTiles_.empty() && services_.notifications) services_.notifications->sendCategoriesChangedNotification(total);
    });
}

void HomeTilesModel::setApplying(bool value) {
    if (isApplyingChanges_ == value) return;
    isApplyingChanges_ = value;
    emit isApplyingChangesChanged();
    // controlsEnabled is computed from this flag, so its own signal has to follow each change.
    emit controlsEnabledChanged();
}

void HomeTilesModel::setErrorText(const QString& text) {
    if (errorText_ == text) return;
    errorText_ = text;
    emit errorTextChanged();
}

void HomeTilesModel::setShowExceptionsNote(bool value) {
    if (showExceptionsNote_ == value) return;
    showExceptionsNote_ = value;
    emit showExceptionsNoteChanged();
}

QString HomeTilesModel::localized(const char* text) const {
    const QString source = QString::fromUtf8(text);
    // The text in the code serves as the lookup key and, without a localizer, as the text shown.
    return services_.localizer ? services_.localizer->localized(source) : source;
}

QString HomeTilesModel::idleBadge() const {
    // The state is derived without regard to the tiles, but the starting case requires one to be
    // on. Switching on the first tile can therefore turn an empty badge into "Starting".
    switch (protectionState()) {
        case ProtectionState::Kind::active:
            return isBlocklistPending() || isProxyStarting() ? localized("Starting") : QString();
        case ProtectionState::Kind::paused: return localized("Paused");
        case ProtectionState::Kind::checking: return localized("Checking...");
        case ProtectionState::Kind::unavailable:
        case ProtectionState::Kind::failed: return localized("Not blocking");
    }
    return {};
}

QVariantList HomeTilesModel::tiles() const {
    QVariantList list;
    // The reason is the same for the whole screen, so it is worked out once and used for each tile
    // that is on.
    const QString idle = idleBadge();
    for (ProtectionTile tile : ProtectionTile::allCases()) {
        QVariantMap map;
        map[QStringLiteral("key")] = QString::fromLatin1(tile.rawValue().data(), qsizetype(tile.rawValue().size()));
        map[QStringLiteral("title")] = localized(tile.title());
        map[QStringLiteral("iconName")] = QString::fromLatin1(tile.iconName());
        map[QStringLiteral("isOn")] = enabledTiles_.count(tile) > 0;
        auto level = tileLevels_.find(tile);
        map[QStringLiteral("level")] = level == tileLevels_.end() ? -1 : level->second;
        QStringList names, descriptions;
        for (const char* name : tile.levelNames()) names.push_back(localized(name));
        for (const char* text : tile.levelDescriptions()) descriptions.push_back(localized(text));
        map[QStringLiteral("levelNames")] = names;
        map[QStringLiteral("levelDescriptions")] = descriptions;
        map[QStringLiteral("colorLight")] = colorName(tile.color(false));
        map[QStringLiteral("colorDark")] = colorName(tile.color(true));
        const auto state = selectAllState(tile);
        QString kind;
        if (state) {
            kind = state->kind == SelectAllTileState::Kind::all       ? QStringLiteral("all")
                   : state->kind == SelectAllTileState::Kind::partial ? QStringLiteral("partial")
                                                                      : QStringLiteral("off");
        }
        map[QStringLiteral("selectAll")] = kind;
        // The badge and the accessibility label.
        const bool on = enabledTiles_.count(tile) > 0;
        const bool partial = state && state->kind == SelectAllTileState::Kind::partial;
        const int levelIndex = level == tileLevels_.end() ? -1 : level->second;
        // Guards the lookups in names below, both against a missing level (-1) and against a level
        // without a name.
        const bool namedLevel = levelIndex >= 0 && levelIndex < names.size();
        // Two of five selected networks read "Blocking 2/5", with the numbers in the chosen
        // format.
        const QString partialText =
            partial ? localized("Blocking %1/%2")
                          .arg(LocalizedFormat::number(static_cast<qint64>(state->on)),
                               LocalizedFormat::number(static_cast<qint64>(state->total)))
                    : QString();
        // An on tile that blocks nothing now says why rather than "Blocking".
        QString badge = !on            ? localized("Off")
                        : !idle.isEmpty() ? idle
                        : partial      ? partialText
                        : namedLevel   ? names[levelIndex]
                                       : localized("Blocking");
        map[QStringLiteral("badgeText")] = badge;
        // Follows the badge and not the switch: while protection is paused, a tile has isOn true
        // but the kind "off".
        map[QStringLiteral("badgeKind")] = !on || !idle.isEmpty() ? QStringLiteral("off")
                                           : partial              ? QStringLiteral("partial")
                                                                  : QStringLiteral("on");
        QStringList label{localized(tile.title()), on ? localized("enabled") : localized("disabled")};
        // The level is spoken even while nothing is blocked, whereas the badge replaces it with
        // the reason. A levelled tile then reads as title, enabled, level name, "Paused".
        if (tile.hasLevels() && namedLevel) label.push_back(names[levelIndex]);
        if (on && !idle.isEmpty()) label.push_back(idle);
        else if (on && partial) label.push_back(partialText);
        map[QStringLiteral("accessibleLabel")] = label.join(QStringLiteral(", "));
        map[QStringLiteral("selectedCount")] = state ? state->on : 0;
        map[QStringLiteral("totalCount")] = state ? state->total : 0;
        list.push_back(map);
    }
    return list;
}

}  // namespace ferrow::app
