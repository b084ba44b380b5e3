/*
 * Gives QML the models registered from C++, or a fresh engine-owned object when none are
 * registered or they are already gone.
 */
#include "app/ui/ProtectionModels.h"

#include <QJSEngine>

namespace ferrow::app {

namespace {
QPointer<ProtectionModels> sharedModels;
}

void ProtectionModels::setShared(ProtectionModels* models) { sharedModels = models; }

ProtectionModels* ProtectionModels::create(QQmlEngine*, QJSEngine*) {
    if (sharedModels) {
        QJSEngine::setObjectOwnership(sharedModels, QJSEngine::CppOwnership);
        return sharedModels;
    }
    return new ProtectionModels(nullptr);
}

}  // namespace ferrow::app
