/*
 * Hands QML the shared factory object when one is set, or an empty one of its own, and runs the
 * stored makers to build models for an owner.
 */
#include "app/ui/developer/DeveloperModels.h"

#include <QJSEngine>
#include <QPointer>

namespace ferrow::app {

namespace {
// Guarded, so it turns null when the instance is destroyed, and create() then falls back to a new
// object.
QPointer<DeveloperModels> sharedDeveloperModels;
}

void DeveloperModels::setShared(DeveloperModels* models) { sharedDeveloperModels = models; }

DeveloperModels* DeveloperModels::create(QQmlEngine*, QJSEngine*) {
    if (sharedDeveloperModels) {
        QJSEngine::setObjectOwnership(sharedDeveloperModels, QJSEngine::CppOwnership);
        return sharedDeveloperModels;
    }
    return new DeveloperModels(nullptr);
}

void DeveloperModels::setMakers(Makers makers) {
    makers_ = std::move(makers);
    emit availableChanged();
}

QObject* DeveloperModels::make(const Maker& maker, QObject* owner) const {
    if (!maker || !owner) return nullptr;
    QObject* model = maker(owner);
    // Otherwise the script engine could collect a model its owner still holds.
    if (model) QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    return model;
}

}  // namespace ferrow::app
