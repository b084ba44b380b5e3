#pragma once

#include <QPointer>
#include <QQuickWindow>
#include <memory>

#include "app/core/devices/PasskeyPrompt.h"
#include "platform/Logger.h"

class QQmlEngine;

namespace ferrow::app {

class Localizer;

// The passkey dialog of this desktop: PasskeyDialog.qml of the QML module
// in a window of its own (object name "passkeyPrompt"), one at a time.
// Continue answers with the chosen passkey (0 when creating); Cancel or
// closing the window answers with nothing; a dialog closed through its
// handle answers never. The message is translated through `localizer`
// when there is one, "%1" replaced by the account.
class QuickPasskeyPrompt : public PasskeyPrompt {
public:
    QuickPasskeyPrompt(const Localizer* localizer, platform::Logger logger);
    ~QuickPasskeyPrompt() override;

    std::unique_ptr<Dialog> show(const Request& request, Answer answer) override;
    // The open dialog, if any (tests press its buttons).
    QQuickWindow* window() const { return window_; }

private:
    const Localizer* localizer_;
    platform::Logger logger_;
    std::unique_ptr<QQmlEngine> engine_;
    QPointer<QQuickWindow> window_;
};

}  // namespace ferrow::app
