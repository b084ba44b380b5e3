#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "app/core/foundation/ScheduledTask.h"
#include "app/core/protection/ProtectionSwitch.h"

namespace ferrow::app {

class NEManagerOrchestrator;
class Scheduler;

// What a switch of protection under way shows on the Components lines of
// the DNS proxy and the content filter, as the status bar's button shows
// "Enabling..." or "Pausing...". The switch moves a part by switching its
// network configuration: a part installed whose configuration is on the
// side the switch leaves (on for a pause, off for a switch-on), and whose
// reading is not already the one the switch leads to (standby for a pause,
// running for a switch-on), reads "stopping" or "starting" from the press,
// whatever its reading does meanwhile; every other part keeps its reading
// throughout. A refused switch clears at once. A switch that ends clears
// a moved part at once when its configuration has followed already (the
// switch ends after the configurations' switch, its readings taken);
// otherwise once its configuration has followed and its reading has left
// the side it was on, or in the turn after the configurations' switch that
// follows the end has ended (its reading taken then), or `settleAfter`
// after the end. The repair button keeps what it was at the press until
// then. Main thread.
class SwitchingComponents : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds settleAfter{5000};

    // The lines' keys as read ("running", "installed", ...), whether each
    // part's configuration is on, and whether a repair is needed.
    struct Readings {
        QString dnsProxy;
        QString contentFilter;
        bool dnsProxyConfigured = false;
        bool contentFilterConfigured = false;
        bool needsRepair = false;
    };

    // `orchestrator` (may be null) switches the configurations after a switch.
    SwitchingComponents(const ProtectionSwitch& protectionSwitch, const NEManagerOrchestrator* orchestrator,
                        Scheduler& scheduler, std::function<Readings()> read, QObject* parent = nullptr);
    ~SwitchingComponents() override;

    // A part the switch moves: an installed one whose configuration is on
    // the side the switch leaves and whose reading is not already where it leads.
    static bool moves(ProtectionSwitch::Change change, const QString& reading, bool configured);
    // A moved part's reading no longer on the side the switch leaves
    // (running or starting for a pause, standby for a switch-on).
    static bool arrived(ProtectionSwitch::Change change, const QString& reading);

    // What each line shows of its reading.
    QString dnsProxy(const QString& reading) const { return shown(dnsMoving_, reading); }
    QString contentFilter(const QString& reading) const { return shown(filterMoving_, reading); }
    bool needsRepair(bool reading) const { return isMoving() ? repairAtPress_ : reading; }
    bool isMoving() const { return dnsMoving_ || filterMoving_; }

    // The readings may have changed.
    void readingsChanged();

signals:
    // What the lines show changed.
    void changed();

private:
    QString shown(bool moving, const QString& reading) const;
    void switchChanged();
    void followUpChanged();
    // The parts given show their readings from the next turn on.
    void settleNextTurn(bool dns, bool filter);
    void clear();

    const ProtectionSwitch& switch_;
    QPointer<const NEManagerOrchestrator> orchestrator_;
    Scheduler& scheduler_;
    std::function<Readings()> read_;
    ProtectionSwitch::Change change_ = ProtectionSwitch::Change::none;
    // The filtering switch as it was at the press.
    bool filteringAtPress_ = false;
    bool ended_ = false;
    // The configurations' follow-up has begun since the end.
    bool followUpSeen_ = false;
    bool dnsMoving_ = false;
    bool filterMoving_ = false;
    bool repairAtPress_ = false;
    ScheduledTask settleTimer_;
};

}  // namespace ferrow::app
