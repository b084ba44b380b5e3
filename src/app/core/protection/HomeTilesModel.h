#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <map>
#include <memory>
#include <set>

#include "app/core/protection/ProtectionState.h"
#include "app/core/protection/ProtectionTile.h"
#include "app/core/protection/SelectAllTileState.h"
#include "platform/Logger.h"

namespace ferrow::shared {
class SharedConfig;
}

namespace ferrow::app {

class BlocklistManager;
class BlocklistUpdateService;
class BlocklistVersionModel;
class BlocklistsNavigation;
class CategoryApplyController;
class Localizer;
class AppState;
class NotificationManager;
class ParentalLockManager;
class Preferences;
class ProtectionSwitch;
class SystemNotifications;
class WiFiDetector;

// The home screen's six protection tiles over the enabled categories of
// config.json: derives the tile state, turns taps into a whole category set
// and sends it through the apply controller. A tap sends only the categories
// the tiles cover, so categories enabled elsewhere switch off; that is the
// home screen's design. After a failure the tiles are derived again and the
// reason is shown. The daemon's announcement of a category change (from
// any client) derives them again too, unless a change of this application
// is on its way. Main thread only.
class HomeTilesModel : public QObject {
    Q_OBJECT
    // One map per tile, in tile order: key, title, iconName, isOn, level (-1
    // when none), levelNames, levelDescriptions, colorLight, colorDark,
    // selectAll ("all", "partial", "off" or "" for tiles without children),
    // selectedCount, totalCount, badgeText, badgeKind and accessibleLabel. An
    // on tile's badge says "Blocking" (its count, its level) only while the
    // tiles block; otherwise why not: "Paused", "Checking...", "Starting"
    // (before the first blocklist) or "Not blocking" (failed or unavailable).
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY tilesChanged)
    Q_PROPERTY(bool isApplyingChanges READ isApplyingChanges NOTIFY isApplyingChangesChanged)
    // Taps are taken: no change in flight and the parental lock not active.
    Q_PROPERTY(bool controlsEnabled READ controlsEnabled NOTIFY controlsEnabledChanged)
    Q_PROPERTY(bool showExceptionsNote READ showExceptionsNote WRITE setShowExceptionsNote NOTIFY showExceptionsNoteChanged)
    // Why the last change failed; empty when it did not.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    // The status card: symbol, title, subtitle and colour role ("sage",
    // "amber", "red" while protection has failed, or "secondary" while the
    // protection state is being checked).
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY statusChanged)
    Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY statusChanged)
    Q_PROPERTY(QString statusSubtitle READ statusSubtitle NOTIFY statusChanged)
    Q_PROPERTY(QString statusColor READ statusColor NOTIFY statusChanged)
    Q_PROPERTY(bool isCheckingProtection READ isCheckingProtection NOTIFY statusChanged)
    // The tiles that are on protect nothing now (the DNS proxy is not
    // running, not answering or not installed).
    Q_PROPERTY(bool isProtectionFailed READ isProtectionFailed NOTIFY statusChanged)
    // The tiles that are on block now: their ticks are green only then (not
    // paused, failed, checking or before the first blocklist).
    Q_PROPERTY(bool isBlocking READ isBlocking NOTIFY statusChanged)
    // The trusted-network note's first line; empty when no note is shown.
    Q_PROPERTY(QString trustedNetworkNote READ trustedNetworkNote NOTIFY statusChanged)
public:
    struct Services {
        shared::SharedConfig& config;
        Preferences& preferences;
        CategoryApplyController& apply;
        BlocklistVersionModel* versionModel = nullptr;  // none: no social section
        ParentalLockManager* parentalLock = nullptr;
        NotificationManager* notifications = nullptr;
        const Localizer* localizer = nullptr;
        BlocklistManager* blocklist = nullptr;
        BlocklistUpdateService* updates = nullptr;
        WiFiDetector* wifi = nullptr;
        BlocklistsNavigation* navigation = nullptr;
        SystemNotifications* systemNotifications = nullptr;
    };

    HomeTilesModel(Services services, platform::Logger logger, QObject* parent = nullptr);
    ~HomeTilesModel() override;

    // Follows the DNS proxy extension of the application state, so that the
    // card agrees with the status bar: "Checking..." until the extension's
    // first check, failed while it is in error or not installed (`failure`
    // says which), unavailable while it is not ready otherwise, paused while
    // it waits for the set-up; and the switch as the protection switch shows
    // it. Unbound, it counts as ready and the set-up as completed.
    void bindAppState(AppState& state);
    // `failure` is the extension's status (its starting said by a ready one).
    void setExtensionState(bool ready, bool known, bool failed = false,
                           const ExtensionStatus& failure = ExtensionStatus::notRunning());
    void setSetupCompleted(bool completed);
    // Shows the switch as `protectionSwitch` shows it (bindAppState follows the application's).
    void followSwitch(const ProtectionSwitch& protectionSwitch);

    // The home screen is shown: drop a pending blocklists focus, refresh the
    // catalogue, derive the tiles, reload the switch.
    Q_INVOKABLE void screenAppeared();
    // The gear of the social tile: ask the blocklists page for its social section.
    Q_INVOKABLE void chooseSocialNetworks();
    Q_INVOKABLE void loadTileState();
    Q_INVOKABLE void toggleTile(const QString& tile);
    Q_INVOKABLE void setLevel(int index, const QString& tile);
    void toggleTile(ProtectionTile tile);
    void setLevel(int index, ProtectionTile tile);

    std::optional<SelectAllTileState> selectAllState(ProtectionTile tile) const;
    // The category keys the current tile state stands for.
    QSet<QString> categorySet() const;
    // The social networks the catalogue offers, sorted.
    QStringList socialChildren() const;

    const std::set<ProtectionTile::Value>& enabledTiles() const { return enabledTiles_; }
    const std::map<ProtectionTile::Value, int>& tileLevels() const { return tileLevels_; }
    const QSet<QString>& socialSelection() const { return socialSelection_; }

    QVariantList tiles() const;
    // Filtering on with the extension: what the status bar shows.
    ProtectionState::Kind protectionState() const;
    bool isBlocklistPending() const;
    // Protected, and the DNS proxy has (re)started and not answered yet.
    bool isProxyStarting() const { return isProtected() && proxyStarting_; }
    bool isProtected() const;
    // Tiles on, filtering on, the extension not checked yet.
    bool isCheckingProtection() const;
    // Tiles on, filtering on, the extension checked and not ready.
    bool isProtectionUnavailable() const;
    // Tiles on, filtering on, the extension in error or not installed.
    bool isProtectionFailed() const;
    // Protected with a blocklist in place and the proxy answering.
    bool isBlocking() const { return isProtected() && !isBlocklistPending() && !proxyStarting_; }
    QString statusSymbol() const;
    QString statusTitle() const;
    QString statusSubtitle() const;
    QString statusColor() const;
    QString trustedNetworkNote() const;
    bool isApplyingChanges() const { return isApplyingChanges_; }
    bool controlsEnabled() const;
    bool showExceptionsNote() const { return showExceptionsNote_; }
    void setShowExceptionsNote(bool value);
    const QString& errorText() const { return errorText_; }

signals:
    void tilesChanged();
    void isApplyingChangesChanged();
    void controlsEnabledChanged();
    void showExceptionsNoteChanged();
    void errorTextChanged();
    void statusChanged();

private:
    // Derives the tiles from config.json; whether they changed.
    bool deriveTiles();
    bool tapsRefused() const;
    void applyChanges();
    void setApplying(bool value);
    void setErrorText(const QString& text);
    QString localized(const char* text) const;
    // The filtering switch as shown (as it was before a switch under way).
    bool filteringShown() const;
    bool isAwaitingSetup() const;
    // The badge of an on tile while the tiles do not block; empty while they do.
    QString idleBadge() const;

    Services services_;
    platform::Logger logger_;
    std::set<ProtectionTile::Value> enabledTiles_;
    std::map<ProtectionTile::Value, int> tileLevels_;
    QSet<QString> socialSelection_;
    bool isApplyingChanges_ = false;
    bool extensionReady_ = true;
    bool extensionKnown_ = true;
    bool extensionFailed_ = false;
    bool setupCompleted_ = true;
    bool proxyStarting_ = false;
    const ProtectionSwitch* protectionSwitch_ = nullptr;
    // What the extension is while not ready: why protection has failed.
    ExtensionStatus failure_ = ExtensionStatus::notRunning();
    bool showExceptionsNote_ = false;
    QString shownIdleBadge_;
    QString errorText_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ferrow::app
