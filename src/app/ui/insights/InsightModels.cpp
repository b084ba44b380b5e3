/*
 * Gives QML the shared set of page model factories, or an empty set when none is shared, and
 * signals when models become available or membership turns out to be needed.
 */
#include "app/ui/insights/InsightModels.h"

#include <QJSEngine>

namespace ferrow::app {

namespace {
QPointer<InsightModels> sharedInsightModels;
}

void InsightModels::setShared(InsightModels* models) { sharedInsightModels = models; }

InsightModels* InsightModels::create(QQmlEngine*, QJSEngine*) {
    if (sharedInsightModels) {
        QJSEngine::setObjectOwnership(sharedInsightModels, QJSEngine::CppOwnership);
        return sharedInsightModels;
    }
    return new InsightModels(nullptr);
}

void InsightModels::setMakers(Makers makers) {
    makers_ = std::move(makers);
    // Both view model makers are required: with only one of them set, this stays false. The toast
    // maker and the detail factory don't count.
    available_ = static_cast<bool>(makers_.statsViewModel) && static_cast<bool>(makers_.queryLogsViewModel);
    emit availableChanged();
}

void InsightModels::setMembershipNeeded(const QString& group, const QString& user) {
    // Repeating the same group and user emits nothing, so bindings aren't evaluated again for no
    // change.
    if (needsMembership_ && group == membershipGroup_ && user == userName_) return;
    needsMembership_ = true;
    membershipGroup_ = group;
    userName_ = user;
    emit membershipChanged();
}

QObject* InsightModels::make(const Maker& maker, QObject* owner) const {
    // An ownerless model would have nobody to delete it, so none is made.
    if (!maker || !owner) return nullptr;
    QObject* model = maker(owner);
    // The page owns it: it goes with the page, never with the script's collector.
    if (model) QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    return model;
}

}  // namespace ferrow::app
