/*
 * Ties the parts to one connection and one serial queue: the file is opened on that queue, and the
 * checks and statements here run there through sync, so a caller blocks until its local result is
 * filled. Shutdown drains the queue before the last writes.
 */
#include "shared/StatsDatabase.h"

namespace ferrow::shared {

StatsDatabase::StatsDatabase(std::filesystem::path supportDir, platform::Logger logger, Clock clock,
                             int64_t queryLogRowLimit, Role role)
    : connection_(std::move(supportDir), std::move(logger), std::move(clock), role, queue_),
      retention_(connection_, queryLogRowLimit),
      reader_(connection_),
      queries_(connection_, retention_),
      apps_(connection_),
      queue_(queueLabel) {
    // queue_ is declared last and so constructed last; connection_ was handed it before it
    // existed, so opening has to wait for this body.
    queue_.sync([this] { connection_.open(); });
}

StatsDatabase::~StatsDatabase() {
    try {
        // beginStop comes before the drain, finish after it.
        queries_.beginStop();
        drain();
        queue_.sync([this] {
            queries_.finish();
            apps_.finish();
        });
    } catch (const std::exception&) {
        // The queue is already stopping; nothing more can run.
    }
}

bool StatsDatabase::isOpen() {
    bool open = false;
    queue_.sync([&] { open = connection_.isOpen(); });
    return open;
}

bool StatsDatabase::isReadOnly() {
    bool readOnly = false;
    queue_.sync([&] { readOnly = connection_.isReadOnly(); });
    return readOnly;
}

void StatsDatabase::runAtBackgroundPriority() { queue_.runInBackground(); }

bool StatsDatabase::keepUp(std::chrono::steady_clock::duration maxLag) { return queue_.keepUp(maxLag); }

void StatsDatabase::drain() {
    queue_.sync([] {});
}

bool StatsDatabase::execute(const std::string& sql, const std::vector<SQLiteBinding>& bindings) {
    bool result = false;
    queue_.sync([&] { result = connection_.execute(sql, bindings); });
    return result;
}

}  // namespace ferrow::shared
