/*
 * Keeps checking that a readable blocklist is installed and starts an update when the state object
 * asks for one. Timer firings, network path changes and update results are all posted to one
 * serial queue, where state_ turns each into a decision and apply() carries it out. A check or an
 * update result leads to the next decision, which keeps the loop going until stop().
 */
#include "daemon/EnsureInstalledLoop.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "filter/BlocklistBinaryReader.h"
#include "format/V4Artifact.h"
#include "platform/SteadyTimer.h"
#include "shared/InstalledBlocklistInfo.h"

namespace ferrow::daemon {

namespace {

// Default timer, used when the constructor is given none; it is bound to the loop's own queue.
class QueueTimer : public EnsureInstalledLoop::Timer {
public:
    explicit QueueTimer(platform::SerialQueue& queue) : timer_(queue) {}
    void scheduleOnce(std::chrono::seconds delay, std::function<void()> fire) override {
        timer_.scheduleOnce(delay, std::move(fire));
    }
    void cancel() override { timer_.cancel(); }

private:
    platform::SteadyTimer timer_;
};

}  // namespace

// The default timer is built from queue_, so queue_ has to be declared before timer_ in the class.
EnsureInstalledLoop::EnsureInstalledLoop(Options options, BlocklistService& service, FormatVersion formatVersion,
                                         const DaemonLog& log, std::unique_ptr<Timer> timer)
    : options_(std::move(options)),
      service_(service),
      formatVersion_(std::move(formatVersion)),
      log_(log),
      timer_(timer ? std::move(timer) : std::make_unique<QueueTimer>(queue_)) {}

EnsureInstalledLoop::~EnsureInstalledLoop() { stop(); }

// A file that is merely present is not enough: it also has to open and parse. Any standard
// exception on the way counts as not installed, which lets the loop fetch a new copy.
bool EnsureInstalledLoop::isInstalled(int64_t configuredFormatVersion, const std::filesystem::path& supportDir) {
    auto info = shared::InstalledBlocklistInfo::current(configuredFormatVersion, supportDir);
    if (!info.fileSize) return false;
    try {
        if (info.formatVersion == 4) {
            // Constructed only for its checks; a file it cannot accept makes the constructor
            // throw.
            format::V4Artifact artifact((supportDir / shared::InstalledBlocklistInfo::v4BlocklistFile).string());
            return true;
        }
        std::ifstream in(supportDir / shared::InstalledBlocklistInfo::v3BlocklistFile, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Catches a file that could not be opened: that sets the fail bit without the end-of-file
        // bit.
        if (!in.eof() && in.fail()) return false;
        filter::BlocklistBinaryReader::parse(bytes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void EnsureInstalledLoop::start() {
    queue_.async([this] {
        // Tested again on the queue, since stop() may have come between posting and running.
        if (stopped_) return;
        apply(state_.start(options_.firstCheckDelay));
    });
}

void EnsureInstalledLoop::pathChanged(bool satisfied) {
    queue_.async([this, satisfied] {
        if (stopped_) return;
        apply(state_.pathChanged(satisfied));
    });
}

void EnsureInstalledLoop::stop() {
    // Set before the timer is cancelled, so jobs already waiting in the queue return without
    // acting.
    stopped_ = true;
    try {
        queue_.sync([this] { timer_->cancel(); });
    } catch (const std::runtime_error&) {
    }
}

EnsureInstalledState EnsureInstalledLoop::state() {
    EnsureInstalledState copy;
    // Copied on the queue, so the caller never sees a half-made change.
    queue_.sync([&] { copy = state_; });
    return copy;
}

// Must run on the queue. One decision may ask for several things at once: a log line, a timer and
// an update.
void EnsureInstalledLoop::apply(const EnsureInstalledState::Decision& decision) {
    if (decision.logLine) log_.info(*decision.logLine);
    if (decision.scheduleAfter) {
        timer_->scheduleOnce(*decision.scheduleAfter, [this] {
            // Posting again lets a supplied timer fire on any thread; check() still runs on the
            // queue.
            queue_.async([this] {
                if (!stopped_) check();
            });
        });
    }
    if (decision.runUpdate) {
        // The callback holds a plain this, so the loop must still exist when the result arrives.
        // It only posts, which keeps state_ off the updater's thread.
        service_.runUpdate(false, [this](bool success, std::optional<std::string> message) {
            queue_.async([this, success, message = std::move(message)] {
                if (!stopped_) handleResult(success, message);
            });
        });
    }
}

void EnsureInstalledLoop::check() {
    // The format version is asked for at each check, so a changed setting is followed without a
    // restart.
    apply(state_.check(isInstalled(formatVersion_(), options_.supportDir), true));
}

// After a failure the updater's status file is read for the kind of failure. kind stays empty on
// success, and also when the file cannot be opened or decoded; the message is passed on either
// way.
void EnsureInstalledLoop::handleResult(bool success, const std::optional<std::string>& message) {
    std::optional<shared::BlocklistUpdaterStatus::FailureKind> kind;
    if (!success) {
        auto path = options_.supportDir / shared::BlocklistUpdaterStatus::fileName;
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            try {
                auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
                kind = shared::BlocklistUpdaterStatus::decode(bytes, now).failureKind;
            } catch (const std::exception&) {
                kind.reset();
            }
        }
    }
    apply(state_.handleResult(success, message, kind));
}

}  // namespace ferrow::daemon
