#pragma once

#include <cstdint>
#include <vector>

#include "shared/LocalCalendar.h"
#include "shared/QueryLogItem.h"

namespace ferrow::app {

class Preferences;

// What "Clear all logs" hides. The application may not write the ring nor
// the daemon's stats.db, so clearing stores, in the preferences, the newest
// id shown from each source and the time of the clear. From then on (also
// after a restart) an entry is hidden when its id is at or below its
// source's mark and it is not newer than the clear; a ring the daemon
// recreated (ids starting again) shows, its entries being newer.
class QueryLogClearMark {
public:
    enum class Source { ring, database };

    static constexpr const char* preferenceKey = "queryLog.clearMark";

    explicit QueryLogClearMark(Preferences* preferences);

    // Raises the marks to the newest ids given (never lowers them).
    void record(int64_t newestRingId, int64_t newestDatabaseId, shared::Date clearedAt);
    bool hides(const shared::QueryLogItem& item, Source source) const;
    std::vector<shared::QueryLogItem> visible(std::vector<shared::QueryLogItem> items, Source source) const;

    int64_t ringId() const;
    int64_t databaseId() const;

    // The marks as stored now, for use away from the main thread.
    struct Mark {
        int64_t ringId = -1;
        int64_t databaseId = -1;
        int64_t clearedAt = 0;  // Unix seconds
        bool hides(const shared::QueryLogItem& item, Source source) const;
    };
    Mark load() const;

private:
    Preferences* preferences_;
};

}  // namespace ferrow::app
