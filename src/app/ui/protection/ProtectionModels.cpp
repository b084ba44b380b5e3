/*
 * Lets QML's singleton factory hand out the instance that C++ shared beforehand, or an empty one
 * when none is shared.
 */
#include "app/ui/protection/ProtectionModels.h"

#include <QJSEngine>

namespace ferrow::app {

namespace {
// A QPointer becomes null when its object is deleted, so create() cannot return a dangling
// instance.
QPointer<ProtectionModels> sharedModels;
}

void ProtectionModels::setShared(ProtectionModels* models) { sharedModels = models; }

ProtectionModels* ProtectionModels::create(QQmlEngine*, QJSEngine*) {
    if (sharedModels) {
        // Without this the engine could delete an object that C++ still owns.
        QJSEngine::setObjectOwnership(sharedModels, QJSEngine::CppOwnership);
        return sharedModels;
    }
    return new ProtectionModels(nullptr);
}

QObject* ProtectionModels::unlockPad(QObject* owner) const {
    QObject* pad = makeUnlockPad ? makeUnlockPad(owner) : nullptr;
    // Its owner deletes it, never the script engine.
    if (pad) QJSEngine::setObjectOwnership(pad, QJSEngine::CppOwnership);
    return pad;
}

}  // namespace ferrow::app
