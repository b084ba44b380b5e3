#include "app/core/protection/UpdateStatusStrip.h"

#include <QCoreApplication>
#include <QMetaProperty>
#include <algorithm>
#include <cmath>

#include "app/core/foundation/LocalizedFormat.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/protection/BlocklistUpdateService.h"

namespace ferrow::app {

namespace {

QString localized(const char* key) { return QCoreApplication::translate("UpdateStatusBar", key); }

}  // namespace

UpdateStatusStrip::UpdateStatusStrip(Scheduler& scheduler, std::function<QDateTime()> now, QObject* parent)
    : QObject(parent), scheduler_(scheduler), now_(std::move(now)) {
    if (!now_) now_ = [] { return QDateTime::currentDateTime(); };
    // Whatever changed what is shown also moves the next redraw.
    connect(this, &UpdateStatusStrip::displayChanged, this, &UpdateStatusStrip::scheduleRefresh);
}

UpdateStatusStrip::UpdateStatusStrip(std::unique_ptr<Scheduler> scheduler, QObject* parent)
    : QObject(parent), ownedScheduler_(std::move(scheduler)), scheduler_(*ownedScheduler_),
      now_([] { return QDateTime::currentDateTime(); }) {
    connect(this, &UpdateStatusStrip::displayChanged, this, &UpdateStatusStrip::scheduleRefresh);
}

UpdateStatusStrip::~UpdateStatusStrip() {
    outcomeTimer_.cancel();
    refresh_.cancel();
}

QString UpdateStatusStrip::relative(const QDateTime& time, const QDateTime& now) {
    // Whole seconds elapsed (truncated towards zero), as untilRelativeChanges() counts them.
    const qint64 seconds = time.msecsTo(now) / 1000;
    const bool future = seconds < 0;
    const qint64 span = std::llabs(seconds);
    struct Unit {
        qint64 seconds;
        const char* pastFormat;
        const char* futureFormat;
    };
    static const Unit units[] = {
        {365 * 86400, QT_TRANSLATE_NOOP("Ferrow", "%lld yr. ago"), QT_TRANSLATE_NOOP("Ferrow", "in %lld yr.")},
        {30 * 86400, QT_TRANSLATE_NOOP("Ferrow", "%lld mo. ago"), QT_TRANSLATE_NOOP("Ferrow", "in %lld mo.")},
        {7 * 86400, QT_TRANSLATE_NOOP("Ferrow", "%lld wk. ago"), QT_TRANSLATE_NOOP("Ferrow", "in %lld wk.")},
        {86400, QT_TRANSLATE_NOOP("Ferrow", "%lld days ago"), QT_TRANSLATE_NOOP("Ferrow", "in %lld days")},
        {3600, QT_TRANSLATE_NOOP("Ferrow", "%lld hr. ago"), QT_TRANSLATE_NOOP("Ferrow", "in %lld hr.")},
        {60, QT_TRANSLATE_NOOP("Ferrow", "%lld min. ago"), QT_TRANSLATE_NOOP("Ferrow", "in %lld min.")},
    };
    for (const Unit& unit : units) {
        if (span >= unit.seconds) {
            const qint64 count = span / unit.seconds;
            if (unit.seconds == 86400 && count == 1) return future ? localized("tomorrow") : localized("yesterday");
            return LocalizedFormat::format(localized(future ? unit.futureFormat : unit.pastFormat), {count});
        }
    }
    return LocalizedFormat::format(localized(future ? QT_TRANSLATE_NOOP("Ferrow", "in %lld sec.") : QT_TRANSLATE_NOOP("Ferrow", "%lld sec. ago")), {span});
}

std::chrono::milliseconds UpdateStatusStrip::untilRelativeChanges(const QDateTime& time, const QDateTime& now) {
    // relative() counts whole seconds (truncated towards zero) in the
    // largest unit that fits; these are where its unit changes.
    static constexpr qint64 thresholds[] = {60, 3600, 86400, 7 * 86400, 30 * 86400, 365 * 86400};
    const auto unitOf = [](qint64 span) {
        qint64 unit = 1;
        for (qint64 threshold : thresholds) {
            if (span >= threshold) unit = threshold;
        }
        return unit;
    };
    const qint64 ms = time.msecsTo(now);
    if (ms > -1000) {
        // Past (or less than a second ahead, which reads "0 sec. ago"): the
        // count goes up at the next whole unit, or the unit grows first.
        const qint64 span = std::max<qint64>(0, ms / 1000);
        const qint64 unit = unitOf(span);
        qint64 next = (span / unit + 1) * unit;
        for (qint64 threshold : thresholds) {
            if (threshold > span) {
                next = std::min(next, threshold);
                break;
            }
        }
        return std::chrono::milliseconds(next * 1000 - ms);
    }
    // Ahead ("in 3 min."): the count goes down once less than it is left.
    const qint64 ahead = -ms;
    const qint64 span = ahead / 1000;
    const qint64 unit = unitOf(span);
    return std::chrono::milliseconds(ahead - (span / unit) * unit * 1000 + 1);
}

template <typename T>
void UpdateStatusStrip::set(T& field, const T& value) {
    if (field == value) return;
    const bool was = isUpdating();
    field = value;
    emit inputsChanged();
    const bool updating = isUpdating();
    if (appeared_ && updating != was) activityChanged(updating);
    emit displayChanged();
}

void UpdateStatusStrip::setBlocklistChecking(bool value) { set(blocklistChecking_, value); }
void UpdateStatusStrip::setBlocklistDownloading(bool value) { set(blocklistDownloading_, value); }
void UpdateStatusStrip::setBlocklistProgress(double value) { set(blocklistProgress_, value); }
void UpdateStatusStrip::setBlocklistError(const QString& value) { set(blocklistError_, value); }
void UpdateStatusStrip::setAppChecking(bool value) { set(appChecking_, value); }
void UpdateStatusStrip::setAppDownloading(bool value) { set(appDownloading_, value); }
void UpdateStatusStrip::setAppError(const QString& value) { set(appError_, value); }
void UpdateStatusStrip::setLastUpdateTime(const QDateTime& value) { set(lastUpdateTime_, value); }
void UpdateStatusStrip::setLastCheckTime(const QDateTime& value) { set(lastCheckTime_, value); }

void UpdateStatusStrip::setBlocklistService(QObject* service) {
    if (service == blocklistService_) return;
    for (const auto& connection : blocklistConnections_) disconnect(connection);
    blocklistConnections_.clear();
    blocklistService_ = service;
    if (auto* blocklist = qobject_cast<BlocklistUpdateService*>(service)) {
        blocklistConnections_ << connect(blocklist, &BlocklistUpdateService::downloadStatusChanged, this,
                                         &UpdateStatusStrip::readBlocklist)
                              << connect(blocklist, &BlocklistUpdateService::lastUpdateTimeChanged, this,
                                         &UpdateStatusStrip::readBlocklist)
                              << connect(blocklist, &BlocklistUpdateService::lastCheckTimeChanged, this,
                                         &UpdateStatusStrip::readBlocklist)
                              << connect(blocklist, &BlocklistUpdateService::activityChanged, this,
                                         &UpdateStatusStrip::readBlocklist);
    }
    emit sourcesChanged();
    readBlocklist();
}

void UpdateStatusStrip::readBlocklist() {
    auto* blocklist = qobject_cast<BlocklistUpdateService*>(blocklistService_.data());
    if (!blocklist) return;
    const BlocklistDownloadStatus status = blocklist->downloadStatus();
    // The error first, so that the end of the download already sees it.
    setBlocklistError(status.kind() == BlocklistDownloadStatus::Kind::failed ? status.message() : QString());
    // The updater's own activity: a list not installed yet is not a download.
    setBlocklistProgress(blocklist->downloadProgress());
    setBlocklistChecking(blocklist->isChecking());
    setBlocklistDownloading(blocklist->isDownloading());
    setLastUpdateTime(blocklist->lastUpdateTime().value_or(QDateTime()));
    setLastCheckTime(blocklist->lastCheckTime().value_or(QDateTime()));
}

void UpdateStatusStrip::setAppUpdates(QObject* delegate) {
    if (delegate == appUpdates_) return;
    for (const auto& connection : appConnections_) disconnect(connection);
    appConnections_.clear();
    appUpdates_ = delegate;
    if (delegate) {
        const QMetaObject* meta = delegate->metaObject();
        const int slot = metaObject()->indexOfSlot("readAppUpdates()");
        for (const char* name : {"lastError", "isChecking", "isDownloading"}) {
            const int index = meta->indexOfProperty(name);
            if (index < 0 || !meta->property(index).hasNotifySignal()) continue;
            appConnections_ << connect(delegate, meta->property(index).notifySignal(), this, metaObject()->method(slot));
        }
    }
    emit sourcesChanged();
    readAppUpdates();
}

void UpdateStatusStrip::readAppUpdates() {
    if (!appUpdates_) return;
    setAppError(appUpdates_->property("lastError").toString());
    setAppChecking(appUpdates_->property("isChecking").toBool());
    setAppDownloading(appUpdates_->property("isDownloading").toBool());
}

bool UpdateStatusStrip::isUpdating() const {
    return blocklistChecking_ || appChecking_ || blocklistDownloading_ || appDownloading_;
}

void UpdateStatusStrip::appear() { appeared_ = true; }

void UpdateStatusStrip::setOnScreen(bool onScreen) {
    if (onScreen_ == onScreen) return;
    onScreen_ = onScreen;
    if (!onScreen) {
        refresh_.cancel();
        return;
    }
    // What was shown while hidden may be stale (this also schedules the next redraw).
    emit displayChanged();
}

void UpdateStatusStrip::scheduleRefresh() {
    refresh_.cancel();
    if (!onScreen_ || !showsRelativeTime()) return;
    const QDateTime& time = lastUpdateTime_.isValid() ? lastUpdateTime_ : lastCheckTime_;
    const auto delay = std::clamp(untilRelativeChanges(time, now_()), std::chrono::milliseconds(1), longestRefresh);
    // The redraw schedules the next one; a wait cut short by the longest
    // refresh only looks again.
    refresh_ = scheduler_.schedule(delay, [this, shown = text()] {
        if (text() == shown) {
            scheduleRefresh();
        } else {
            emit displayChanged();
        }
    });
}

bool UpdateStatusStrip::showsRelativeTime() const {
    return mode() == QLatin1String("idle") && (lastUpdateTime_.isValid() || lastCheckTime_.isValid());
}

void UpdateStatusStrip::activityChanged(bool updating) {
    if (wasUpdating_ && !updating) {
        // An end is a success only without an error from either source.
        const QString error = !appError_.isEmpty() ? appError_ : blocklistError_;
        showOutcome(error.isEmpty() ? Outcome::success : Outcome::failure, error);
    }
    wasUpdating_ = updating;
}

void UpdateStatusStrip::showOutcome(Outcome outcome, QString error) {
    outcome_ = outcome;
    outcomeError_ = std::move(error);
    outcomeTimer_.cancel();
    outcomeTimer_ = scheduler_.schedule(outcomeDuration, [this] {
        outcome_ = Outcome::none;
        outcomeError_.clear();
        emit displayChanged();
    });
    emit displayChanged();
}

QString UpdateStatusStrip::mode() const {
    if (outcome_ == Outcome::success) return QStringLiteral("success");
    if (outcome_ == Outcome::failure) return QStringLiteral("error");
    if (isUpdating()) return QStringLiteral("busy");
    return QStringLiteral("idle");
}

QString UpdateStatusStrip::text() const {
    if (outcome_ == Outcome::success) return localized("Up to date");
    if (outcome_ == Outcome::failure) return outcomeError_;
    if (blocklistDownloading_) {
        const qint64 percent = static_cast<qint64>(std::trunc(std::clamp(blocklistProgress_, 0.0, 1.0) * 100));
        return LocalizedFormat::format(localized("Updating blocklist… %d%%"), {percent});
    }
    if (appDownloading_) return localized("Downloading app update...");
    if (blocklistChecking_ || appChecking_) return localized("Checking for updates...");
    const QDateTime now = now_();
    if (lastUpdateTime_.isValid())
        return LocalizedFormat::format(localized("Updated %@"), {relative(lastUpdateTime_, now)});
    if (lastCheckTime_.isValid())
        return LocalizedFormat::format(localized("Checked %@"), {relative(lastCheckTime_, now)});
    return localized("Ready");
}

bool UpdateStatusStrip::showsProgress() const { return blocklistDownloading_; }

}  // namespace ferrow::app
