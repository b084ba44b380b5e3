#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "shared/AppMetadata.h"
#include "shared/StatsConnection.h"

namespace ferrow::shared {

// The per-application rows of stats.db: the content filter's connection
// counts (app_stats_raw, app_domain_stats) and the daemon's traffic and
// application names. Each call queues one transaction on the connection's
// queue; the daemon's increments and names that cannot be written are kept
// (at most maxHeldApplications applications, said once past it) and go in
// with its next traffic write.
class AppStatsWriter {
public:
    struct ConnectionCounts {
        int64_t total = 0;
        int64_t blocked = 0;
    };
    struct Bandwidth {
        int64_t rx = 0;
        int64_t tx = 0;
        bool operator==(const Bandwidth&) const = default;
    };
    static constexpr size_t maxHeldApplications = 65536;
    // The content filter's statements: (bucket, signing id, connections,
    // blocked, connections, blocked) and (day, signing id, domain,
    // connections, blocked, connections, blocked), each adding to a stored row.
    static const std::string connectionsUpsert;
    static const std::string domainConnectionsUpsert;

    explicit AppStatsWriter(StatsConnection& connection);

    // The content filter's. Keys of the domain map are "<signing id>|<domain>".
    void recordAppStats(const std::map<std::string, ConnectionCounts>& counts);
    void recordAppDomainStats(const std::map<std::string, ConnectionCounts>& counts);

    // The daemon's.
    void recordBandwidth(const std::map<std::string, Bandwidth>& increments);
    // One that cannot be written goes in with the next traffic write.
    void upsertAppMetadata(const std::string& signingId, const std::optional<std::string>& displayName,
                           const std::optional<std::string>& bundleIdentifier);
    // The traffic increments kept for the next write; waits for the queue.
    std::map<std::string, Bandwidth> heldBandwidth();
    // At the stop, on the queue: one last try for what is kept.
    void finish();

private:
    // One transaction of traffic rows; kept in heldBandwidth_ when it fails (but at the stop).
    void writeBandwidth(std::map<std::string, Bandwidth> increments, bool final = false);
    // Adds increments that could not be written to heldBandwidth_, within its bound.
    void keepBandwidth(std::map<std::string, Bandwidth> increments);

    StatsConnection& connection_;
    // On the queue.
    std::map<std::string, Bandwidth> heldBandwidth_;
    std::map<std::string, AppMetadata> heldMetadata_;  // names whose write failed
    bool bandwidthOverBound_ = false;
};

}  // namespace ferrow::shared
