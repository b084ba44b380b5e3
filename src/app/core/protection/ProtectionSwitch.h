#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

#include "app/core/foundation/ScheduledTask.h"

namespace ferrow::app {

class BlocklistManager;
class Scheduler;

// The user's switch of protection, on or off, from the press to the end of
// the whole action, which every surface shows as one: meanwhile each shows
// the state from before it (the filtering switch as it was), the controls
// that switch say "Enabling…" or "Pausing…", and all change together when
// it ends. A switch-on ends once DNS protection has been switched on too
// (`enableDNSProtection`), a pause once the network configurations have
// followed the daemon's answer (`followPause`, at most `pauseFollowUpLimit`
// after the answer); either only once the daemon has answered the switch,
// and a refused pause ends with the answer, so a refused one shows nothing
// of it. One at a time. Main thread only.
class ProtectionSwitch : public QObject {
    Q_OBJECT
public:
    enum class Change { none, enabling, pausing };
    // The longest a pause waits for the configurations after the answer.
    static constexpr std::chrono::milliseconds pauseFollowUpLimit{10000};

    struct Services {
        BlocklistManager& blocklist;
        // None: a pause waits for `followPause` without a limit.
        Scheduler* scheduler = nullptr;
        // Switches DNS protection on and calls back when that has ended;
        // none: a switch-on's follow-up ends at once.
        std::function<void(std::function<void()> done)> enableDNSProtection;
        // Called once the daemon has taken a pause; calls back once the
        // network configurations have followed it and what they changed has
        // been read. None: a pause's follow-up ends with the answer.
        std::function<void(std::function<void()> done)> followPause;
    };

    explicit ProtectionSwitch(Services services, QObject* parent = nullptr);
    ~ProtectionSwitch() override;

    Change change() const { return change_; }
    bool isSwitching() const { return change_ != Change::none; }
    // The filtering switch as the surfaces show it: as it was before the
    // change under way.
    bool filteringEnabled() const;
    // Switches protection on (`on`) or off; false, doing nothing, while a
    // change runs.
    bool start(bool on);
    // Switches to the other side of what is shown.
    bool toggle() { return start(!filteringEnabled()); }

signals:
    // change() or filteringEnabled() changed.
    void changed();

private:
    void endIfSettled();
    void end();
    // The follow-up's end, for the switch under way when it began.
    std::function<void()> followUpEnd();

    Services services_;
    Change change_ = Change::none;
    bool followUpPending_ = false;
    // A pause's follow-up has been asked for.
    bool pauseFollowing_ = false;
    // Tells one switch's follow-up from the next one's.
    uint64_t generation_ = 0;
    ScheduledTask followUp_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ferrow::app
