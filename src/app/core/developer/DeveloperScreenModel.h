#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/core/foundation/ScheduledTask.h"
#include "app/core/protection/BlocklistDownloadStatus.h"
#include "app/core/shell/MenuBarIconState.h"

namespace ferrow::shared {
class SharedConfig;
}

namespace ferrow::app {

class AppDelegate;
class BlocklistVersionModel;
class DaemonBlocklistUpdateService;
class DaemonClient;
class DeveloperModeManager;
class ParentalLockManager;
class Scheduler;

// The developer page's upper sections: the blocklist check interval, the
// logging level and the blocklist format (both written through the daemon),
// the tray icon override, the update status and the installed artifacts of
// both formats. Opening the page only reads: the appearance refresh sets the
// pickers without writing, and only the choose… calls (user input) write.
// A write in flight disables its picker and ends with the daemon's answer or
// the client's deadline. While the parental lock is engaged every writing
// control is disabled and refuses. Main thread.
class DeveloperScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool writesAllowed READ writesAllowed NOTIFY writesAllowedChanged)
    Q_PROPERTY(qint64 blocklistUpdateInterval READ blocklistUpdateInterval NOTIFY intervalChanged)
    Q_PROPERTY(int loggingLevel READ loggingLevel NOTIFY loggingChanged)
    Q_PROPERTY(bool isWritingLoggingLevel READ isWritingLoggingLevel NOTIFY loggingChanged)
    Q_PROPERTY(bool showingLoggingError READ showingLoggingError NOTIFY loggingChanged)
    Q_PROPERTY(QString loggingErrorMessage READ loggingErrorMessage NOTIFY loggingChanged)
    Q_PROPERTY(int formatVersion READ formatVersion NOTIFY formatChanged)
    Q_PROPERTY(bool isWritingFormatVersion READ isWritingFormatVersion NOTIFY formatChanged)
    Q_PROPERTY(QString formatErrorMessage READ formatErrorMessage NOTIFY formatChanged)
    Q_PROPERTY(bool isPolling READ isPolling NOTIFY formatChanged)
    Q_PROPERTY(QString configuredText READ configuredText NOTIFY statusChanged)
    Q_PROPERTY(QString loadedVersionText READ loadedVersionText NOTIFY statusChanged)
    Q_PROPERTY(bool versionsDiffer READ versionsDiffer NOTIFY statusChanged)
    Q_PROPERTY(bool hasManifest READ hasManifest NOTIFY statusChanged)
    Q_PROPERTY(QString manifestBuild READ manifestBuild NOTIFY statusChanged)
    Q_PROPERTY(QString manifestPublished READ manifestPublished NOTIFY statusChanged)
    Q_PROPERTY(QString v3StatusText READ v3StatusText NOTIFY statusChanged)
    Q_PROPERTY(QString v4StatusText READ v4StatusText NOTIFY statusChanged)
    Q_PROPERTY(QString activeStatusText READ activeStatusText NOTIFY statusChanged)
    Q_PROPERTY(bool updateBusy READ updateBusy NOTIFY statusChanged)
    Q_PROPERTY(QString updateStateText READ updateStateText NOTIFY statusChanged)
    Q_PROPERTY(QString updateStateTone READ updateStateTone NOTIFY statusChanged)
    Q_PROPERTY(QString currentVersionText READ currentVersionText NOTIFY statusChanged)
    Q_PROPERTY(QString lastCheckText READ lastCheckText NOTIFY statusChanged)
    Q_PROPERTY(QString lastUpdateText READ lastUpdateText NOTIFY statusChanged)
    Q_PROPERTY(QString lastErrorText READ lastErrorText NOTIFY statusChanged)
    Q_PROPERTY(QString iconOverride READ iconOverrideName NOTIFY iconChanged)
    Q_PROPERTY(QString autoResolvedLabel READ autoResolvedLabel NOTIFY iconChanged)
public:
    static constexpr std::chrono::milliseconds pollInterval{2000};

    struct Services {
        DaemonClient& daemon;
        shared::SharedConfig& config;
        Scheduler& scheduler;
        // The folder of the installed blocklists (the daemon's support directory).
        std::filesystem::path supportDir;
        DeveloperModeManager* developerMode = nullptr;
        BlocklistVersionModel* versions = nullptr;
        DaemonBlocklistUpdateService* updates = nullptr;
        ParentalLockManager* lock = nullptr;
        // The running application's delegate (none before launch, and in tests).
        std::function<AppDelegate*()> delegate;
    };

    explicit DeveloperScreenModel(Services services, QObject* parent = nullptr);
    ~DeveloperScreenModel() override;

    // The text of one icon state ("Normal", "Paused", ...).
    static QString iconStateLabel(MenuBarIconState state);
    // "V3 (fallback)", "V4" or "V3"; an unknown loaded format counts as 3.
    static QString loadedVersionText(int64_t configured, std::optional<int64_t> loaded);

    bool writesAllowed() const;
    qint64 blocklistUpdateInterval() const;
    int loggingLevel() const { return loggingLevel_; }
    bool isWritingLoggingLevel() const { return writingLogging_; }
    bool showingLoggingError() const { return showingLoggingError_; }
    QString loggingErrorMessage() const { return loggingErrorMessage_; }
    int formatVersion() const { return formatVersion_; }
    bool isWritingFormatVersion() const { return writingFormat_; }
    QString formatErrorMessage() const { return formatErrorMessage_; }
    bool isPolling() const { return pollTask_.isPending(); }
    QString configuredText() const;
    QString loadedVersionText() const;
    bool versionsDiffer() const;
    bool hasManifest() const;
    QString manifestBuild() const;
    QString manifestPublished() const;
    QString v3StatusText() const { return v3Status_; }
    QString v4StatusText() const { return v4Status_; }
    QString activeStatusText() const;
    bool updateBusy() const;
    QString updateStateText() const;
    // "good", "attention" or "error".
    QString updateStateTone() const;
    QString currentVersionText() const;
    QString lastCheckText() const;
    QString lastUpdateText() const;
    QString lastErrorText() const;
    std::optional<MenuBarIconState> iconOverride() const { return iconOverride_; }
    // "auto" or the state's raw value.
    QString iconOverrideName() const;
    QString autoResolvedLabel() const { return autoResolvedLabel_; }

    // The page came into view: rereads the two configured values (shown, not
    // written), the version model and the artifact status.
    Q_INVOKABLE void appear();
    // The format section came into / left the view.
    Q_INVOKABLE void formatSectionShown();
    Q_INVOKABLE void formatSectionHidden();
    // The icon section came into view.
    Q_INVOKABLE void iconSectionShown();

    // User input. Each answers whether it was taken.
    Q_INVOKABLE bool chooseInterval(qint64 seconds);
    Q_INVOKABLE bool chooseLoggingLevel(int level);
    Q_INVOKABLE bool chooseFormatVersion(int version);
    Q_INVOKABLE bool chooseIconOverride(const QString& name);
    Q_INVOKABLE bool checkNow();
    Q_INVOKABLE bool forceUpdate();
    Q_INVOKABLE bool refreshBlocklistNow();
    Q_INVOKABLE void dismissLoggingError();
    Q_INVOKABLE void leaveDeveloperMode();

    void refreshBlocklistFileStatus();

signals:
    void writesAllowedChanged();
    void intervalChanged();
    void loggingChanged();
    void formatChanged();
    void statusChanged();
    void iconChanged();

private:
    void startLoadedVersionPoll();
    void stopLoadedVersionPoll();
    void pollTick();
    void lockChanged();
    // Reads the delegate's automatic icon state; true when the text changed.
    bool refreshAutoLabel();
    // Follows the delegate's automatic icon state from now on (once one exists).
    void followDelegate();

    Services services_;
    int loggingLevel_ = 0;
    bool writingLogging_ = false;
    bool showingLoggingError_ = false;
    QString loggingErrorMessage_;
    int formatVersion_ = 4;
    bool writingFormat_ = false;
    QString formatErrorMessage_;
    bool formatShown_ = false;
    ScheduledTask pollTask_;
    QString v3Status_ = QStringLiteral("not downloaded");
    QString v4Status_ = QStringLiteral("not downloaded");
    std::optional<MenuBarIconState> iconOverride_;
    QString autoResolvedLabel_ = QStringLiteral("Unknown");
    bool lockActive_ = false;
    QPointer<AppDelegate> followed_;
    QMetaObject::Connection followConnection_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ferrow::app
