#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace ferrow::app {

// The application's blocklist manager as the application core uses it: the
// filtering switch. Main thread only.
class BlocklistManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool filteringEnabled READ filteringEnabled NOTIFY filteringEnabledChanged)
public:
    using QObject::QObject;

    virtual bool filteringEnabled() const = 0;
    // Sets the flag at once and asks the daemon to follow.
    virtual void enableFiltering(std::optional<QString> pin, bool isAutomatic) = 0;
    virtual void disableFiltering(std::optional<QString> pin) = 0;
    // Takes the filtering flag from the shared configuration as stored.
    virtual void reloadState() = 0;

signals:
    void filteringEnabledChanged();
};

}  // namespace ferrow::app
