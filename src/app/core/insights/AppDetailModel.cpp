/*
 * Serves the page from members that loadData() refills: names come directly from the discovery
 * service, figures from a worker, and the policy from the daemon's reply. loadNumber_ lets just
 * the newest read count, and alive_ tells late replies that the model has gone. choosePolicy()
 * shows a choice at once and takes it back when the daemon refuses. Without a discovery service
 * the signing id serves as the name.
 */
#include "app/core/insights/AppDetailModel.h"

#include <QCoreApplication>
#include <QVariantMap>

#include "app/core/insights/AppDiscoveryService.h"
#include "app/core/insights/AppRuleService.h"
#include "app/core/insights/StatisticsShaping.h"
#include "app/core/parental/ParentalLockManager.h"
#include "shared/StatsDatabase.h"

namespace ferrow::app {

AppDetailModel::AppDetailModel(QString signingId, Dependencies dependencies, QObject* parent)
    : QObject(parent), signingId_(std::move(signingId)), deps_(std::move(dependencies)) {
    if (ParentalLockManager* lock = deps_.parentalLock) {
        // isLocked reads the lock and pickerEnabled includes isLocked, so either signal of the
        // lock has to announce both properties.
        auto relay = [this] {
            emit isLockedChanged();
            emit pickerEnabledChanged();
        };
        connect(lock, &ParentalLockManager::isEnabledChanged, this, relay);
        connect(lock, &ParentalLockManager::isLockedChanged, this, relay);
    }
}

AppDetailModel::~AppDetailModel() = default;

// No blocked connection means only the total is shown, so the equality test never sees 0 of 0.
// With 5 blocked of 5 the row is allBlocked, with 2 of 5 it is blockedAndAllowed.
AppDetailModel::DomainRowKind AppDetailModel::domainRowKind(const shared::AppDomainStats& stats) {
    if (stats.blockedConnections < 1) return DomainRowKind::timesOnly;
    if (stats.blockedConnections == stats.totalConnections) return DomainRowKind::allBlocked;
    return DomainRowKind::blockedAndAllowed;
}

// Until loadData() has run the name is unset: the title then shows a generic word, while
// displayName() shows the raw id.
QString AppDetailModel::title() const { return displayName_.value_or(QCoreApplication::translate("Ferrow", "App")); }

QString AppDetailModel::displayName() const { return displayName_.value_or(signingId_); }

QString AppDetailModel::receivedText() const {
    return stats_ ? deps_.locale.formattedDataSize(stats_->bytesReceived) : QString::fromUtf8(dash);
}

QString AppDetailModel::sentText() const {
    return stats_ ? deps_.locale.formattedDataSize(stats_->bytesSent) : QString::fromUtf8(dash);
}

QString AppDetailModel::connectionsText() const {
    if (!stats_) return QString::fromUtf8(dash);
    // The list's words for traffic without a connection opened in the period.
    if (connectionsOpenedEarlier()) return StatisticsShaping::connectionsText(stats_->totalConnections);
    return deps_.locale.toString(static_cast<qlonglong>(stats_->totalConnections));
}

QString AppDetailModel::blockedText() const {
    return stats_ ? deps_.locale.toString(static_cast<qlonglong>(stats_->blockedConnections)) : QString::fromUtf8(dash);
}

QVariantList AppDetailModel::domainRows() const {
    QVariantList rows;
    // From 35 domains 20 rows come out, and the row with i = 19 is marked as the last.
    const size_t count = std::min<size_t>(domainStats_.size(), maxDomainRows);
    for (size_t i = 0; i < count; ++i) {
        const shared::AppDomainStats& stats = domainStats_[i];
        QString kind;
        switch (domainRowKind(stats)) {
            case DomainRowKind::timesOnly: kind = QStringLiteral("times"); break;
            case DomainRowKind::blockedAndAllowed: kind = QStringLiteral("mixed"); break;
            case DomainRowKind::allBlocked: kind = QStringLiteral("blocked"); break;
        }
        rows.append(QVariantMap{{"domain", QString::fromUtf8(stats.domain.data(), static_cast<qsizetype>(stats.domain.size()))},
                                {"total", QVariant::fromValue<qint64>(stats.totalConnections)},
                                {"blocked", QVariant::fromValue<qint64>(stats.blockedConnections)},
                                {"allowed", QVariant::fromValue<qint64>(stats.totalConnections - stats.blockedConnections)},
                                {"kind", kind},
                                {"last", i + 1 == count}});
    }
    return rows;
}

QString AppDetailModel::currentPolicyText() const { return QString::fromUtf8(shared::rawValue(currentPolicy_)); }

bool AppDetailModel::isLocked() const { return deps_.parentalLock && deps_.parentalLock->isLockActive(); }

void AppDetailModel::loadData() {
    QStringList related{signingId_};
    if (deps_.discovery) {
        // appInfo() goes first, because relatedSigningIds() reads only what is already cached.
        const AppDiscoveryService::AppInfo info = deps_.discovery->appInfo(signingId_);
        displayName_ = info.displayName;
        icon_ = info.icon.value_or(QString());
        related = deps_.discovery->relatedSigningIds(signingId_);
    } else {
        displayName_ = signingId_;
    }
    emit appInfoChanged();

    std::vector<std::string> ids;
    for (const QString& id : related) ids.push_back(id.toStdString());
    // When a second load starts before the first has finished, the first one's figures carry 1
    // against a loadNumber_ of 2 and are dropped.
    const uint64_t number = ++loadNumber_;
    // The worker gets its own copies of the database pointer and the ids and does not touch the
    // model.
    auto database = deps_.database;
    BackgroundWork::run<Figures>(
        deps_.executor, alive_,
        [database, ids] {
            Figures figures;
            if (!database || ids.empty()) return figures;
            figures.stats = database->getAppTotals(ids, 24);
            figures.domains = database->getAppDomainStats(ids, 1);
            return figures;
        },
        [this, number](Figures figures) {
            if (number != loadNumber_) return;
            // All figures are in place before the first signal, so a slot that reads several of
            // them sees one load.
            stats_ = std::move(figures.stats);
            domainStats_ = std::move(figures.domains);
            loaded_ = true;
            emit statsChanged();
            emit domainStatsChanged();
            emit loaded();
        });
    loadAppRule();
}

void AppDetailModel::loadAppRule() {
    if (!deps_.rules) return;
    // The reply may come after the model has gone, so the token is tested before any member is
    // used.
    std::weak_ptr<int> alive = alive_;
    deps_.rules->getAppRules([this, alive](DaemonResult<std::vector<shared::AppRule>> result) {
        if (!alive.lock() || !result.ok()) return;
        const std::string id = signingId_.toStdString();
        // The rule is matched on the page's own id, not on the related ids that the figures
        // include.
        for (const shared::AppRule& rule : result.value()) {
            if (rule.signingIdentifier == id) {
                setPolicy(rule.policy);
                return;
            }
        }
    });
}

void AppDetailModel::choosePolicy(const QString& policy) {
    if (auto parsed = shared::appRulePolicyFromRawValue(policy.toStdString())) choosePolicy(*parsed);
}

void AppDetailModel::choosePolicy(shared::AppRulePolicy policy) {
    if (!pickerEnabled()) return;
    const shared::AppRulePolicy previous = currentPolicy_;
    // The choice shows at once, and setSaving(true) then closes the picker. No second choice can
    // start meanwhile, so previous stays the right value to return to.
    setPolicy(policy);
    setSaving(true);
    // With no service to store the choice, the picker returns to the previous policy before this
    // call ends.
    if (!deps_.rules) {
        setPolicy(previous);
        setSaving(false);
        return;
    }
    std::weak_ptr<int> alive = alive_;
    deps_.rules->setAppRule(signingId_, policy, [this, alive, previous](DaemonAck result) {
        if (!alive.lock()) return;
        // A refused or failed change returns quietly to the previous policy.
        if (!result.ok()) setPolicy(previous);
        setSaving(false);
    });
}

void AppDetailModel::setPolicy(shared::AppRulePolicy policy) {
    // Without this test, reading back a rule that is already shown would emit a change.
    if (policy == currentPolicy_) return;
    currentPolicy_ = policy;
    emit currentPolicyChanged();
}

void AppDetailModel::setSaving(bool saving) {
    // pickerEnabled is derived from this flag, so a real change announces both properties.
    if (saving == isSavingRule_) return;
    isSavingRule_ = saving;
    emit isSavingRuleChanged();
    emit pickerEnabledChanged();
}

}  // namespace ferrow::app
