#pragma once

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/foundation/BackgroundWork.h"
#include "platform/Logger.h"
#include "shared/AppActivityStats.h"
#include "shared/AppDomainStats.h"
#include "shared/DaemonConfig.h"

namespace ferrow::shared {
class StatsDatabase;
}

namespace ferrow::app {

class AppDiscoveryService;
class AppRuleService;
class ParentalLockManager;

// One application's page: its traffic over the last 24 hours and the
// websites it reached since the start of yesterday (a snapshot read on a
// worker each time the page is shown and applied on the main thread while
// the page lives), and its filtering policy, read from and written to the
// daemon. The picker is disabled while a change is saved and while the
// parental lock is on; a refused change returns it to the previous policy.
class AppDetailModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString signingId READ signingId CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY appInfoChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY appInfoChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY appInfoChanged)
    Q_PROPERTY(bool hasStats READ hasStats NOTIFY statsChanged)
    Q_PROPERTY(QString receivedText READ receivedText NOTIFY statsChanged)
    Q_PROPERTY(QString sentText READ sentText NOTIFY statsChanged)
    Q_PROPERTY(QString connectionsText READ connectionsText NOTIFY statsChanged)
    // Its traffic flowed on connections opened before the period: the tile
    // says so, as the statistics list does, not "0".
    Q_PROPERTY(bool connectionsOpenedEarlier READ connectionsOpenedEarlier NOTIFY statsChanged)
    Q_PROPERTY(QString blockedText READ blockedText NOTIFY statsChanged)
    Q_PROPERTY(bool hasBlocked READ hasBlocked NOTIFY statsChanged)
    Q_PROPERTY(QVariantList domainRows READ domainRows NOTIFY domainStatsChanged)
    Q_PROPERTY(QString currentPolicy READ currentPolicyText NOTIFY currentPolicyChanged)
    Q_PROPERTY(bool isSavingRule READ isSavingRule NOTIFY isSavingRuleChanged)
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY isLockedChanged)
    Q_PROPERTY(bool pickerEnabled READ pickerEnabled NOTIFY pickerEnabledChanged)
public:
    static constexpr int maxDomainRows = 20;
    static constexpr const char* dash = "\u2014";

    struct Dependencies {
        std::shared_ptr<shared::StatsDatabase> database;
        AppDiscoveryService* discovery = nullptr;  // optional
        AppRuleService* rules = nullptr;           // optional
        ParentalLockManager* parentalLock = nullptr;  // optional
        platform::Logger logger{"quenmark.Tolvane2", "AppDetailModel"};
        BackgroundWork::Executor executor = BackgroundWork::threadPool();
        QLocale locale;
    };

    // How a domain row shows its counts.
    enum class DomainRowKind { timesOnly, blockedAndAllowed, allBlocked };
    static DomainRowKind domainRowKind(const shared::AppDomainStats& stats);

    AppDetailModel(QString signingId, Dependencies dependencies, QObject* parent = nullptr);
    ~AppDetailModel() override;

    QString signingId() const { return signingId_; }
    QString title() const;
    QString displayName() const;
    QString icon() const { return icon_; }
    bool isLoaded() const { return loaded_; }
    const std::optional<shared::AppActivityStats>& stats() const { return stats_; }
    const std::vector<shared::AppDomainStats>& domainStats() const { return domainStats_; }
    bool hasStats() const { return stats_.has_value(); }
    QString receivedText() const;
    QString sentText() const;
    QString connectionsText() const;
    bool connectionsOpenedEarlier() const { return stats_ && stats_->totalConnections < 1; }
    QString blockedText() const;
    bool hasBlocked() const { return stats_ && stats_->blockedConnections >= 1; }
    QVariantList domainRows() const;
    shared::AppRulePolicy currentPolicy() const { return currentPolicy_; }
    QString currentPolicyText() const;
    bool isSavingRule() const { return isSavingRule_; }
    bool isLocked() const;
    bool pickerEnabled() const { return !isSavingRule_ && !isLocked(); }

    // Reads the page's figures and the stored rule; each time it is shown.
    Q_INVOKABLE void loadData();
    // The picker's choice ("useGlobal", "allowAll", "blockAll").
    Q_INVOKABLE void choosePolicy(const QString& policy);
    void choosePolicy(shared::AppRulePolicy policy);

signals:
    void appInfoChanged();
    void statsChanged();
    void domainStatsChanged();
    void currentPolicyChanged();
    void isSavingRuleChanged();
    void isLockedChanged();
    void pickerEnabledChanged();
    // The figures of one loadData() were applied.
    void loaded();

private:
    struct Figures {
        std::optional<shared::AppActivityStats> stats;
        std::vector<shared::AppDomainStats> domains;
    };
    void loadAppRule();
    void setPolicy(shared::AppRulePolicy policy);
    void setSaving(bool saving);

    QString signingId_;
    Dependencies deps_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::optional<QString> displayName_;
    QString icon_;
    std::optional<shared::AppActivityStats> stats_;
    std::vector<shared::AppDomainStats> domainStats_;
    shared::AppRulePolicy currentPolicy_ = shared::AppRulePolicy::useGlobal;
    bool isSavingRule_ = false;
    bool loaded_ = false;
    uint64_t loadNumber_ = 0;
};

}  // namespace ferrow::app
