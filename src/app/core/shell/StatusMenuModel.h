#pragma once

#include <QObject>
#include <vector>

#include "app/core/foundation/Scheduler.h"
#include "app/core/protection/ProtectionState.h"
#include "app/core/shell/StatusMenuItem.h"

namespace ferrow::app {

class AppState;
class BlocklistManager;
class BlocklistUpdateService;
class ExpertModeManager;
class Localizer;
class ParentalLockManager;

// The status menu's items (blocklist status, protection switch, open,
// expert mode, update check, quit) with their titles, enablement, check
// marks, visibility, shortcuts and accessible texts. Changes of the inputs
// are coalesced into one queued refresh, after which refreshed() tells the
// owner to bring the icon up to date as well. Main thread only.
class StatusMenuModel : public QObject {
    Q_OBJECT
public:
    using Id = StatusMenuItem::Id;

    struct Inputs {
        BlocklistManager& blocklist;
        AppState& appState;
        ExpertModeManager& expertMode;
        ParentalLockManager& parentalLock;
        BlocklistUpdateService& blocklistUpdates;
        Scheduler& scheduler;
        const Localizer* localizer = nullptr;  // none: the keys themselves
    };

    explicit StatusMenuModel(Inputs inputs, QObject* parent = nullptr);

    const std::vector<StatusMenuItem>& items() const { return items_; }
    const StatusMenuItem& item(Id id) const;

    // One more input whose change schedules the refresh.
    template <typename Sender, typename Signal>
    void observe(Sender* sender, Signal signal) {
        connect(sender, signal, this, &StatusMenuModel::scheduleRefresh);
    }
    void scheduleRefresh();
    // Protection switch, blocklist status, expert-mode mark and quit now.
    void refresh();
    // Quit: off while the parental lock is on, or in always-on mode.
    void updateQuitMenuItem(bool alwaysOnEnabled);
    void setUpdateAvailable(bool available);
    // A menu entry was chosen.
    void trigger(Id id);

    ProtectionState::Kind protectionState() const;
    bool isProtectionActive() const;
    // The English text of a title key (the key of its translations).
    static QString englishText(const QString& key);

signals:
    void itemsChanged();
    void refreshed();
    void triggered(ferrow::app::StatusMenuItem::Id id);

private:
    StatusMenuItem& mutableItem(Id id);
    QString text(const QString& key) const;
    void setItem(const StatusMenuItem& item);
    void updateFilteringMenuItem();
    void updateBlocklistStatusMenuItem();
    void updateExpertModeMenuItem();
    void applyQuitRules();
    void retranslate();

    Inputs inputs_;
    std::vector<StatusMenuItem> items_;
    bool alwaysOn_ = false;
    bool refreshPending_ = false;
    bool changed_ = false;
};

}  // namespace ferrow::app
