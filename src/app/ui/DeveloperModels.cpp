/*
 * Gives QML one object, set from C++, through which pages make models by way of replaceable maker
 * functions.
 */
#include "app/ui/DeveloperModels.h"

#include <QJSEngine>
#include <QPointer>

namespace ferrow::app {

namespace {
// Becomes null by itself when the object is destroyed; create() then returns a fresh one.
QPointer<DeveloperModels> sharedModels;
}

void DeveloperModels::setShared(DeveloperModels* models) { sharedModels = models; }

DeveloperModels* DeveloperModels::create(QQmlEngine*, QJSEngine*) {
    if (sharedModels) {
        QJSEngine::setObjectOwnership(sharedModels, QJSEngine::CppOwnership);
        return sharedModels;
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
    // Keeps the JavaScript garbage collector from deleting a model that C++ owns.
    if (model) QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
    return model;
}

}  // namespace ferrow::app
