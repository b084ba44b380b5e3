/*
 * Turns cumulative byte counts per process into increments per application. Each sample passes
 * from source_ through parse() into a snapshot, is compared with previousSnapshot_, and has its
 * pids mapped to executable paths by signingIdentifier() before the sums go to the database. The
 * previous snapshot, the identities and the path cache have no lock of their own, because the work
 * that uses them is meant to run on queue_. start() and sampleNow() wait for that queue, while
 * updateInterval() only adds to it.
 */
#include "daemon/AppNetworkMonitor.h"

#include <charconv>
#include <set>

namespace ferrow::daemon {

namespace {

// Empty pieces are dropped, so "a\n\nb\n" gives "a" and "b". The views point into `text`, which
// must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A signed decimal with an optional leading sign and nothing else.
std::optional<int64_t> parseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // The negative side reaches one further: "-9223372036854775808" is accepted, the same digits
    // without the sign are not. Negating in unsigned arithmetic below avoids signed overflow for
    // that value.
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0)) return std::nullopt;
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

}  // namespace

AppNetworkMonitor::AppNetworkMonitor(Source source, shared::StatsDatabase& database, ConfigService& configService,
                                     const DaemonLog& log, platform::DesktopEntryIndex names)
    : source_(std::move(source)),
      database_(database),
      configService_(configService),
      log_(log),
      names_(std::move(names)) {}

// Stops the timer before any member goes away. timer_ and then queue_ are destroyed first, as they
// are declared last, ahead of the state a sample uses.
AppNetworkMonitor::~AppNetworkMonitor() { stop(); }

std::optional<AppNetworkMonitor::Snapshot> AppNetworkMonitor::parse(std::string_view text, std::string* badHeader) {
    Snapshot snapshot;
    auto lines = split(text, '\n');
    // Text without any line is an empty snapshot, not a bad header.
    if (lines.empty()) return snapshot;
    std::string_view header = lines.front();
    if (header.find("bytes_in") == std::string_view::npos || header.find("bytes_out") == std::string_view::npos) {
        if (badHeader) *badHeader = std::string(header);
        return std::nullopt;
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        auto fields = split(lines[i], ',');
        // Rows that are too short or have unreadable counters are skipped one by one, so a bad row
        // does not cost the rest of the sample.
        if (fields.size() < 3) continue;
        auto rx = parseInteger(fields[1]);
        auto tx = parseInteger(fields[2]);
        if (!rx || !tx) continue;
        if (*rx < 1 && *tx < 1) continue;
        snapshot[std::string(fields[0])] = {*rx, *tx};
    }
    return snapshot;
}

// For "a.b.120" the result is 120; "a.12x" and "a." give 0, which signingIdentifier() files under
// "_unknown".
pid_t AppNetworkMonitor::processID(std::string_view key) {
    size_t dot = key.rfind('.');
    if (dot == std::string_view::npos) return 0;
    std::string_view tail = key.substr(dot + 1);
    int32_t pid = 0;
    auto [end, error] = std::from_chars(tail.data(), tail.data() + tail.size(), pid);
    if (tail.empty() || error != std::errc() || end != tail.data() + tail.size()) return 0;
    return pid;
}

void AppNetworkMonitor::start() {
    int64_t seconds = configService_.loadConfig().bandwidthPollIntervalSeconds;
    queue_.sync([&] {
        pollInterval_ = std::chrono::seconds(seconds);
        // Cancelling first makes a repeated start replace the timer rather than add to it.
        timer_.cancel();
        if (seconds >= 1) {
            scheduleTimer();
            log_.info("AppNetworkMonitor: Started with " + std::to_string(seconds) + "s interval");
        } else {
            log_.info("AppNetworkMonitor: Disabled (interval = 0)");
        }
    });
}

void AppNetworkMonitor::updateInterval(int64_t seconds) {
    queue_.async([this, seconds] {
        pollInterval_ = std::chrono::seconds(seconds);
        timer_.cancel();
        if (seconds >= 1) {
            scheduleTimer();
            log_.info("AppNetworkMonitor: Interval updated to " + std::to_string(seconds) + "s");
        } else {
            log_.info("AppNetworkMonitor: Disabled");
        }
    });
}

void AppNetworkMonitor::stop() {
    try {
        // Waits its turn on the queue, so a sample already running there finishes first. The
        // destructor calls this, and an exception leaving a destructor would end the process,
        // hence the catch.
        queue_.sync([this] { timer_.cancel(); });
    } catch (const std::runtime_error&) {
    }
}

void AppNetworkMonitor::sampleNow() {
    queue_.sync([this] { sample(); });
}

void AppNetworkMonitor::scheduleTimer() {
    timer_.scheduleRepeating(pollInterval_, pollInterval_, [this] { sample(); });
}

void AppNetworkMonitor::sample() {
    platform::TrafficSource::Sample current;
    try {
        current = source_();
    } catch (const std::exception& error) {
        log_.error(std::string("AppNetworkMonitor: Failed to read traffic counters: ") + error.what());
        // Both early returns leave previousSnapshot_ as it was, so the next good sample also
        // covers the interval that was missed.
        return;
    }
    std::string badHeader;
    auto snapshot = parse(current.text, &badHeader);
    if (!snapshot) {
        log_.error("AppNetworkMonitor: Unexpected traffic header: " + badHeader);
        return;
    }

    std::map<std::string, shared::StatsDatabase::Bandwidth> increments;
    for (const auto& [key, counters] : *snapshot) {
        auto previous = previousSnapshot_.find(key);
        // A process seen for the first time has no baseline; its counters so far are stored below
        // but not recorded as traffic.
        if (previous == previousSnapshot_.end()) continue;
        int64_t rx = counters.rx - previous->second.rx;
        int64_t tx = counters.tx - previous->second.tx;
        if (rx <= 0 && tx <= 0) continue;
        auto& sum = increments[signingIdentifier(processID(key), current.startTimes)];
        // Several processes of one executable add up in one entry. A counter that fell counts as
        // 0: going from rx 1000, tx 500 to rx 1500, tx 400 adds 500 and 0.
        sum.rx += std::max<int64_t>(rx, 0);
        sum.tx += std::max<int64_t>(tx, 0);
    }

    // Drops identities of processes that are no longer in the sample, so that cache does not grow
    // with every process that ever ran.
    std::set<platform::ProcessIdentity::Key> live;
    for (const auto& [key, counters] : *snapshot) {
        pid_t pid = processID(key);
        auto start = current.startTimes.find(pid);
        if (start != current.startTimes.end()) live.insert({pid, start->second});
    }
    identities_.retainOnly(live);
    // Moving empties `snapshot`, so this has to follow both loops over it.
    previousSnapshot_ = std::move(*snapshot);
    if (!increments.empty()) database_.recordBandwidth(increments);
}

std::string AppNetworkMonitor::signingIdentifier(pid_t pid, const std::unordered_map<pid_t, uint64_t>& startTimes) {
    if (pid < 1) return "_unknown";
    std::optional<std::string> path;
    auto start = startTimes.find(pid);
    if (start != startTimes.end()) {
        path = identities_.executablePath(pid, start->second);
    } else {
        path = identities_.executablePath(pid);
    }
    // Not cached, so the path is looked up again at the next sample with traffic.
    if (!path) return "_pid_" + std::to_string(pid);
    auto known = pathToSigningId_.find(*path);
    if (known != pathToSigningId_.end()) return known->second;
    AppIdentity identity = resolveAppIdentity(*path);
    // A full cache is emptied whole; paths still in use are resolved again and their metadata is
    // upserted once more.
    if (pathToSigningId_.size() >= pathCacheCapacity) pathToSigningId_.clear();
    pathToSigningId_[*path] = identity.signingId;
    // Queued before this sample's traffic rows, so the metadata row comes first.
    database_.upsertAppMetadata(identity.signingId, identity.displayName, identity.bundleIdentifier);
    return identity.signingId;
}

AppNetworkMonitor::AppIdentity AppNetworkMonitor::resolveAppIdentity(const std::string& path) {
    // The path itself is the identifier; a desktop entry only adds the display name and bundle
    // identifier.
    AppIdentity identity{path, std::nullopt, std::nullopt};
    if (auto entry = names_.find(path)) {
        identity.displayName = entry->name;
        identity.bundleIdentifier = entry->desktopId;
    }
    return identity;
}

}  // namespace ferrow::daemon
