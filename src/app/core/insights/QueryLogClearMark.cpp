/*
 * Stores the clear mark as one JSON object in the preferences and decides from it which entries
 * are hidden. Nothing is cached: hides(), visible() and the getters go through load() anew, while
 * a Mark is a plain copy that works without the preferences.
 */
#include "app/core/insights/QueryLogClearMark.h"

#include <QJsonObject>
#include <algorithm>

#include "app/core/foundation/Preferences.h"

namespace ferrow::app {

QueryLogClearMark::QueryLogClearMark(Preferences* preferences) : preferences_(preferences) {}

QueryLogClearMark::Mark QueryLogClearMark::load() const {
    Mark mark;
    if (!preferences_) return mark;
    const std::optional<QJsonObject> object = preferences_->objectValue(preferenceKey);
    if (!object) return mark;
    // Damaged values count as no mark.
    const QJsonValue ring = object->value("ringId");
    const QJsonValue database = object->value("databaseId");
    const QJsonValue at = object->value("clearedAt");
    // The time is required: without it the stored ids are dropped as well, and the mark stays at
    // its defaults.
    if (!at.isDouble()) return mark;
    mark.clearedAt = static_cast<int64_t>(at.toDouble());
    if (ring.isDouble()) mark.ringId = static_cast<int64_t>(ring.toDouble());
    if (database.isDouble()) mark.databaseId = static_cast<int64_t>(database.toDouble());
    return mark;
}

void QueryLogClearMark::record(int64_t newestRingId, int64_t newestDatabaseId, shared::Date clearedAt) {
    if (!preferences_) return;
    const Mark previous = load();
    // The larger value wins field by field, so -1 leaves a source alone: with 500 stored for the
    // ring, record(-1, 80, t) keeps 500.
    QJsonObject object{
        {"ringId", static_cast<qint64>(std::max(previous.ringId, newestRingId))},
        {"databaseId", static_cast<qint64>(std::max(previous.databaseId, newestDatabaseId))},
        {"clearedAt", static_cast<qint64>(std::max(previous.clearedAt, shared::unixSeconds(clearedAt)))},
    };
    preferences_->setObject(preferenceKey, object);
}

bool QueryLogClearMark::Mark::hides(const shared::QueryLogItem& item, Source source) const {
    const int64_t id = source == Source::ring ? ringId : databaseId;
    // Both tests must hold. With mark 120 and a clear at second 1000, id 5 stamped 1001 still
    // shows, and so does id 121 stamped 1000.
    return item.id <= id && shared::unixSeconds(item.timestamp) <= clearedAt;
}

bool QueryLogClearMark::hides(const shared::QueryLogItem& item, Source source) const {
    return load().hides(item, source);
}

std::vector<shared::QueryLogItem> QueryLogClearMark::visible(std::vector<shared::QueryLogItem> items,
                                                              Source source) const {
    const Mark mark = load();
    if (mark.ringId < 0 && mark.databaseId < 0) return items;
    std::erase_if(items, [&](const shared::QueryLogItem& item) { return mark.hides(item, source); });
    return items;
}

int64_t QueryLogClearMark::ringId() const { return load().ringId; }
int64_t QueryLogClearMark::databaseId() const { return load().databaseId; }

}  // namespace ferrow::app
