#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "app/core/foundation/ScheduledTask.h"

namespace ferrow::app {

class Scheduler;

// The one-line update status strip of both surfaces: blocklist and
// application checks and downloads, then for 3 s after activity that was
// seen running ends: "Up to date" when it ended without an error, else the
// error's text. Idle: the blocklist's last update or check time, relative
// to now, told to redraw when that text would read otherwise (each second
// under a minute, each minute under an hour, ...), only while the strip is
// on screen and idle; otherwise no timer runs for it. The hosts
// bind the inputs; changes before appear() are not watched. Texts are
// English keys translated in the "UpdateStatusBar" context. Main thread.
class UpdateStatusStrip : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool blocklistChecking READ blocklistChecking WRITE setBlocklistChecking NOTIFY inputsChanged)
    Q_PROPERTY(bool blocklistDownloading READ blocklistDownloading WRITE setBlocklistDownloading NOTIFY inputsChanged)
    Q_PROPERTY(double blocklistProgress READ blocklistProgress WRITE setBlocklistProgress NOTIFY inputsChanged)
    Q_PROPERTY(QString blocklistError READ blocklistError WRITE setBlocklistError NOTIFY inputsChanged)
    Q_PROPERTY(bool appChecking READ appChecking WRITE setAppChecking NOTIFY inputsChanged)
    Q_PROPERTY(bool appDownloading READ appDownloading WRITE setAppDownloading NOTIFY inputsChanged)
    Q_PROPERTY(QString appError READ appError WRITE setAppError NOTIFY inputsChanged)
    Q_PROPERTY(QDateTime lastUpdateTime READ lastUpdateTime WRITE setLastUpdateTime NOTIFY inputsChanged)
    Q_PROPERTY(QDateTime lastCheckTime READ lastCheckTime WRITE setLastCheckTime NOTIFY inputsChanged)
    Q_PROPERTY(QObject* blocklistService READ blocklistService WRITE setBlocklistService NOTIFY sourcesChanged)
    Q_PROPERTY(QObject* appUpdates READ appUpdates WRITE setAppUpdates NOTIFY sourcesChanged)
    Q_PROPERTY(QString mode READ mode NOTIFY displayChanged)
    Q_PROPERTY(QString text READ text NOTIFY displayChanged)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY displayChanged)
public:
    static constexpr std::chrono::milliseconds outcomeDuration{3000};
    // The longest wait for a redraw of the relative time (a wall clock set
    // anew is caught up with by then).
    static constexpr std::chrono::milliseconds longestRefresh{std::chrono::hours(24)};

    UpdateStatusStrip(Scheduler& scheduler, std::function<QDateTime()> now = {}, QObject* parent = nullptr);
    // On a scheduler of its own.
    UpdateStatusStrip(std::unique_ptr<Scheduler> scheduler, QObject* parent = nullptr);
    ~UpdateStatusStrip() override;

    // "3 min. ago" style: seconds, minutes, hours, days, weeks, months, years.
    static QString relative(const QDateTime& time, const QDateTime& now);
    // How long from `now` until relative(time, ...) reads otherwise.
    static std::chrono::milliseconds untilRelativeChanges(const QDateTime& time, const QDateTime& now);

    bool blocklistChecking() const { return blocklistChecking_; }
    bool blocklistDownloading() const { return blocklistDownloading_; }
    double blocklistProgress() const { return blocklistProgress_; }
    const QString& blocklistError() const { return blocklistError_; }
    bool appChecking() const { return appChecking_; }
    bool appDownloading() const { return appDownloading_; }
    const QString& appError() const { return appError_; }
    QDateTime lastUpdateTime() const { return lastUpdateTime_; }
    QDateTime lastCheckTime() const { return lastCheckTime_; }
    void setBlocklistChecking(bool value);
    void setBlocklistDownloading(bool value);
    void setBlocklistProgress(double value);
    void setBlocklistError(const QString& value);
    void setAppChecking(bool value);
    void setAppDownloading(bool value);
    void setAppError(const QString& value);
    void setLastUpdateTime(const QDateTime& value);
    void setLastCheckTime(const QDateTime& value);

    // Follows a BlocklistUpdateService: its download status and last update and check times.
    QObject* blocklistService() const { return blocklistService_; }
    void setBlocklistService(QObject* service);
    // Follows the app-update delegate's "isChecking", "isDownloading" and
    // "lastError" properties where it has them.
    QObject* appUpdates() const { return appUpdates_; }
    void setAppUpdates(QObject* delegate);

    bool isUpdating() const;
    // "success", "error", "busy" or "idle".
    QString mode() const;
    QString text() const;
    bool showsProgress() const;
    bool showsOutcome() const { return outcome_ != Outcome::none; }

    // The strip is on screen: from now on every end of activity shows its outcome.
    Q_INVOKABLE void appear();
    // The language changed: the texts are read again.
    Q_INVOKABLE void retranslate() { emit displayChanged(); }
    // Whether the strip can be seen now (its window shown); the relative
    // time is refreshed only then.
    Q_INVOKABLE void setOnScreen(bool onScreen);
    // A redraw of the relative time is scheduled.
    bool isRefreshing() const { return refresh_.isPending(); }

signals:
    void sourcesChanged();
    void inputsChanged();
    void displayChanged();

private:
    enum class Outcome { none, success, failure };

    template <typename T>
    void set(T& field, const T& value);
    void activityChanged(bool updating);
    void showOutcome(Outcome outcome, QString error);

    void readBlocklist();
    // Schedules the next redraw of the relative time, or none.
    void scheduleRefresh();
    // The idle text names a time relative to now.
    bool showsRelativeTime() const;
    Q_SLOT void readAppUpdates();

    QPointer<QObject> blocklistService_;
    QPointer<QObject> appUpdates_;
    QList<QMetaObject::Connection> blocklistConnections_;
    QList<QMetaObject::Connection> appConnections_;
    std::unique_ptr<Scheduler> ownedScheduler_;
    Scheduler& scheduler_;
    std::function<QDateTime()> now_;
    bool blocklistChecking_ = false;
    bool blocklistDownloading_ = false;
    double blocklistProgress_ = 0;
    QString blocklistError_;
    bool appChecking_ = false;
    bool appDownloading_ = false;
    QString appError_;
    QDateTime lastUpdateTime_;
    QDateTime lastCheckTime_;
    bool appeared_ = false;
    bool wasUpdating_ = false;
    Outcome outcome_ = Outcome::none;
    QString outcomeError_;
    ScheduledTask outcomeTimer_;
    bool onScreen_ = false;
    ScheduledTask refresh_;
};

}  // namespace ferrow::app
