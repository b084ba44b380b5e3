#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "app/core/foundation/ScheduledTask.h"
#include "app/core/protection/ProtectionSwitch.h"

namespace ferrow::app {

class Scheduler;

// What a switch of protection under way shows on the Components lines of
// the DNS proxy and the content filter, as the status bar's button shows
// "Enabling..." or "Pausing...": a part the switch moves (in standby when
// it is switched on, running when it is paused) reads "starting" or
// "stopping" from the press, whatever its reading does meanwhile; a part
// that stays keeps its reading. When the switch ends, each moved part shows
// its reading again as soon as that has left the one it had at the press
// (at once when it already has), or `settleAfter` after the end when it has
// not. The repair button keeps what it was at the press until then. Main
// thread.
class SwitchingComponents : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds settleAfter{5000};

    // The lines' keys as read ("running", "installed", ...) and whether a
    // repair is needed, from the readings.
    struct Readings {
        QString dnsProxy;
        QString contentFilter;
        bool needsRepair = false;
    };

    SwitchingComponents(const ProtectionSwitch& protectionSwitch, Scheduler& scheduler,
                        std::function<Readings()> read, QObject* parent = nullptr);
    ~SwitchingComponents() override;

    // What each line shows of its reading.
    QString dnsProxy(const QString& reading) const { return shown(dnsFrom_, reading); }
    QString contentFilter(const QString& reading) const { return shown(filterFrom_, reading); }
    bool needsRepair(bool reading) const { return isMoving() ? repairAtPress_ : reading; }
    bool isMoving() const { return dnsFrom_.has_value() || filterFrom_.has_value(); }

    // The readings may have changed.
    void readingsChanged();

signals:
    // What the lines show changed.
    void changed();

private:
    QString shown(const std::optional<QString>& from, const QString& reading) const;
    void switchChanged();
    // After the end: drops the parts whose reading has left its start.
    bool settle(const Readings& now);
    void clear();

    const ProtectionSwitch& switch_;
    Scheduler& scheduler_;
    std::function<Readings()> read_;
    ProtectionSwitch::Change change_ = ProtectionSwitch::Change::none;
    bool ended_ = false;
    // A moving part's reading at the press.
    std::optional<QString> dnsFrom_;
    std::optional<QString> filterFrom_;
    bool repairAtPress_ = false;
    ScheduledTask settleTimer_;
};

}  // namespace ferrow::app
