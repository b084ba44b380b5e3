#pragma once

#include <QObject>

namespace ferrow::app {

class Preferences;

// The expert-mode flag over the preference "expertModeEnabled" (false when
// absent or not a Boolean; not written back at start). Every assignment is
// written and printed; observers hear only of changes. Main thread.
class ExpertModeManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)
public:
    explicit ExpertModeManager(Preferences& preferences, QObject* parent = nullptr);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool value);

signals:
    void isEnabledChanged();

private:
    Preferences& preferences_;
    bool enabled_;
};

}  // namespace ferrow::app
