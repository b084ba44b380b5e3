#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/core/foundation/TimerScheduler.h"
#include "app/core/protection/UpdateStatusStrip.h"

namespace ferrow::app {

// The status strip's model as a QML type, on the application's timers.
class UpdateStatusStripModel : public UpdateStatusStrip {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit UpdateStatusStripModel(QObject* parent = nullptr)
        : UpdateStatusStrip(std::make_unique<TimerScheduler>(), parent) {}
};

}  // namespace ferrow::app
