#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>

#include "app/core/FerrowViewContext.h"

namespace ferrow::app {

class ManualClock;
class Preferences;
class ShellModel;
class SurfaceModel;

// Both surfaces' models over stand-in values and preferences in a
// temporary folder, for drawing the popover and the main window without
// the application (tools/screens, the screen tests): signed in, expert and
// developer mode on, a domain estimate set.
class ShellPreview {
public:
    ShellPreview();
    ~ShellPreview();

    // {"shell", "surface"} for SurfaceView.qml in that context.
    QVariantMap properties(FerrowViewContext::Value context) const;
    void select(const QString& page);

    ShellModel& shell() const { return *shell_; }
    SurfaceModel& surface(FerrowViewContext::Value context) const;
    Preferences& preferences() const { return *preferences_; }

private:
    QTemporaryDir dir_;
    std::unique_ptr<ManualClock> clock_;
    std::unique_ptr<Preferences> preferences_;
    std::unique_ptr<ShellModel> shell_;
    std::unique_ptr<SurfaceModel> window_;
    std::unique_ptr<SurfaceModel> popover_;
};

}  // namespace ferrow::app
