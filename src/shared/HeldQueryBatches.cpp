/*
 * Gathers query batches that cannot be written to the database yet, and writes them out later. All
 * input goes through add(), which merges counts, names and categories into per-hour totals and
 * queues log rows in chunks with their time. merge() and addJson() rebuild batches from another
 * holder or from JSON and pass them to add(), so the same bounds hold whatever the source. What
 * the bounds leave out is added back to the owed counters. write() only reads the held state, so a
 * caller can repeat it.
 */
#include "shared/HeldQueryBatches.h"

#include <stdexcept>

#include "shared/QueryRows.h"

namespace ferrow::shared {

// Counts and names go to the hour of `now`, but categories go to the hour of the batch's own
// `categoriesAt`. An hour is made only when there is something to put in it, because hasRows()
// takes the presence of an hour as having rows.
bool HeldQueryBatches::add(QueryBatch batch, Date now) {
    const bool wasOver = overBound;
    owedRows += batch.rowsOwedDelta();
    owedNames += batch.namesOwedDelta();
    if (batch.total >= 1 || !batch.blockedDomains.empty() || !batch.blockedCounts.empty()) {
        Hour& hour = hourOf(now);
        if (batch.total >= 1) {
            hour.total += batch.total;
            hour.blocked += batch.blocked;
            hour.allowed += batch.allowed;
            hour.failed += batch.failed;
            queries += batch.total;
        }
        for (auto& [domain, blocked] : batch.blockedDomains) {
            auto found = hour.blockedDomains.find(domain);
            if (found != hour.blockedDomains.end()) {
                found->second.count += blocked.count;
                if (!blocked.categories.empty()) found->second.categories = std::move(blocked.categories);
            } else if (nameCount < maxBlockedNames) {
                // The bound is on map entries, not distinct names: a domain seen in two hours, or
                // in both maps of one hour, takes two places. Names already held keep counting
                // after the bound is reached.
                ++nameCount;
                hour.blockedDomains.emplace(domain, std::move(blocked));
            } else {
                overBound = true;
                owedNames += blocked.count;  // never written: still owed, said as such
            }
        }
        for (const auto& [domain, count] : batch.blockedCounts) {
            auto found = hour.blockedCounts.find(domain);
            if (found != hour.blockedCounts.end()) {
                found->second += count;
            } else if (nameCount < maxBlockedNames) {
                ++nameCount;
                hour.blockedCounts.emplace(domain, count);
            } else {
                overBound = true;
                owedNames += count;
            }
        }
    }
    if (!batch.categories.empty()) {
        Hour& hour = hourOf(batch.categoriesAt);
        for (const auto& [category, count] : batch.categories) hour.categories[category] += count;
    }
    if (!batch.entries.empty()) {
        // The size has to be read before the next line moves the rows away.
        entryCount += batch.entries.size();
        entries.emplace_back(now, std::move(batch.entries));
    }
    // The newest rows stay.
    while (entryCount > maxQueryLogRows) {
        overBound = true;
        auto& oldest = entries.front().second;
        // Oldest means first queued, whatever its time. With 65540 rows held and 3 in the front
        // chunk, the excess is 4: that chunk goes whole, then the next pass erases 1 row from the
        // start of the following chunk.
        const size_t excess = entryCount - maxQueryLogRows;
        // Owed again, until the line that says they were left out pays for them.
        if (oldest.size() <= excess) {
            entryCount -= oldest.size();
            rowsLeftOut += oldest.size();
            owedRows += static_cast<int64_t>(oldest.size());
            entries.pop_front();
        } else {
            oldest.erase(oldest.begin(), oldest.begin() + static_cast<std::ptrdiff_t>(excess));
            entryCount -= excess;
            rowsLeftOut += excess;
            owedRows += static_cast<int64_t>(excess);
        }
    }
    // False only for the call that first sets `overBound`; later calls return true even when they
    // leave more out, so a caller can report it once.
    return wasOver || !overBound;
}

void HeldQueryBatches::write(SqliteDatabase& db) const {
    for (const auto& item : hours) {
        const Hour& hour = item.second;
        if (hour.total >= 1) QueryRows::counts(db, hour.at, hour.total, hour.blocked, hour.allowed, hour.failed);
        QueryRows::blockedDomains(db, hour.at, hour.blockedDomains);
        QueryRows::blockedCounts(db, hour.at, {hour.blockedCounts.begin(), hour.blockedCounts.end()});
        QueryRows::categoryBlocks(db, hour.categories, hour.at);
    }
    for (const auto& [at, chunk] : entries) QueryRows::queryLog(db, at, chunk);
}

// The other's chunks join the back of the queue, so trimming takes rows already held here first.
// `queries` is not summed below because add() counts it again from each hour's total.
void HeldQueryBatches::merge(HeldQueryBatches other) {
    for (auto& [start, hour] : other.hours) {
        QueryBatch batch{hour.total,
                         hour.blocked,
                         hour.allowed,
                         hour.failed,
                         std::move(hour.blockedDomains),
                         {hour.blockedCounts.begin(), hour.blockedCounts.end()},
                         std::move(hour.categories),
                         hour.at,
                         {}};
        add(std::move(batch), hour.at);
    }
    for (auto& [at, chunk] : other.entries) {
        QueryBatch batch;
        batch.entries = std::move(chunk);
        add(std::move(batch), at);
    }
    overBound = overBound || other.overBound;
    rowsLeftOut += other.rowsLeftOut;
    owedRows += other.owedRows;
    owedNames += other.owedNames;
    inheritedRows += other.inheritedRows;
    inheritedNames += other.inheritedNames;
}

// Each hour and chunk is added as soon as it is parsed, so a throw further on leaves the earlier
// ones in place. Both std::runtime_error and the JSON library's own exceptions can come out;
// std::exception is their common base.
void HeldQueryBatches::addJson(const nlohmann::json& body) {
    auto count = [](const nlohmann::json& value) {
        const auto n = value.get<int64_t>();
        if (n < 0) throw std::runtime_error("a negative count");
        return n;
    };
    auto name = [](const nlohmann::json& value) {
        auto text = value.get<std::string>();
        if (text.empty()) throw std::runtime_error("an empty name");
        return text;
    };
    for (const auto& hour : body.at("hours")) {
        QueryBatch batch;
        const Date at = dateFromUnixSeconds(hour.at("at").get<int64_t>());
        batch.total = count(hour.at("total"));
        batch.blocked = count(hour.at("blocked"));
        batch.allowed = count(hour.at("allowed"));
        batch.failed = count(hour.at("failed"));
        for (const auto& row : hour.at("blockedDomains")) {
            batch.blockedDomains[name(row.at(0))] = {count(row.at(1)), row.at(2).get<std::vector<std::string>>()};
        }
        for (const auto& row : hour.at("blockedCounts"))
            batch.blockedCounts.emplace_back(name(row.at(0)), count(row.at(1)));
        for (const auto& [category, n] : hour.at("categories").items()) batch.categories[category] = count(n);
        batch.categoriesAt = at;
        add(std::move(batch), at);
    }
    for (const auto& chunk : body.at("entries")) {
        QueryBatch batch;
        for (const auto& row : chunk.at("rows")) {
            const auto status = queryStatusFromRawValue(row.at(1).get<int64_t>());
            if (!status) throw std::runtime_error("an unknown query status");
            std::optional<std::string> category;
            if (!row.at(2).is_null()) category = row.at(2).get<std::string>();
            batch.entries.push_back({name(row.at(0)), *status, std::move(category)});
        }
        add(std::move(batch), dateFromUnixSeconds(chunk.at("at").get<int64_t>()));
    }
}

}  // namespace ferrow::shared
