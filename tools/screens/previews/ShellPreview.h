#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "app/core/lifecycle/AppUpdateDelegate.h"
#include "app/core/shell/FerrowViewContext.h"

namespace ferrow::shared {
class SharedConfig;
}

namespace ferrow::app {

class CategoryApplyController;
class DaemonParentalLockManager;
class HomeTilesModel;
class InstalledBlocklistVersionModel;
class LanguageManager;
class Localizer;
class ManualClock;
class Preferences;
class ProtectionModels;
class ProtectionStatusBarModel;
class ProtectionSwitch;
class ShellModel;
class SurfaceModel;

// An application update as the update banner reads it: available or not,
// with its version.
class PreviewUpdateDelegate : public AppUpdateDelegate {
    Q_OBJECT
    Q_PROPERTY(QString availableVersion READ availableVersion CONSTANT)
public:
    using AppUpdateDelegate::AppUpdateDelegate;
    bool updateAvailable() const override { return available_; }
    bool isPerformingUpdate() const override { return false; }
    void setOnUpdateAvailabilityChanged(AvailabilityCallback) override {}
    void updateCheckStarted() override {}
    QString availableVersion() const { return QStringLiteral("2.2.0"); }
    void setAvailable(bool available) {
        if (available_ == available) return;
        available_ = available;
        emit updateAvailableChanged();
    }

private:
    bool available_ = false;
};

// Both surfaces' models over stand-in values and preferences in a
// temporary folder, for drawing the popover and the main window without
// the application (tools/screens, the screen tests): signed in, expert and
// developer mode on, a domain estimate set. Its protection models (home
// tiles over a config.json with some categories on, the status bar) are for
// the caller to share with ProtectionModels::setShared.
class ShellPreview {
public:
    // `localizer`: the language of the protection models' texts (none:
    // English); `languages`: the language choice the shell follows (none: fixed).
    explicit ShellPreview(const Localizer* localizer = nullptr, LanguageManager* languages = nullptr);
    ~ShellPreview();

    // {"shell", "surface"} for SurfaceView.qml in that context.
    QVariantMap properties(FerrowViewContext::Value context) const;
    void select(const QString& page);
    // The DNS proxy extension as every protection surface sees it: "running"
    // (the default), "checking" (its first check still runs), "notInstalled"
    // (checked, not ready), "notRunning", "notAnswering", or "setupPending"
    // (not installed before the set-up has completed).
    void setExtension(const QString& state);
    // A notice while protection works: "update" (an application update),
    // "unverified" (the account's e-mail address), or "" for none.
    void setNotice(const QString& notice);
    // Signed in (the default, verified) or signed out.
    void setSignedIn(bool signedIn);
    // Switches protection on (`on`) or off and holds the change under way
    // until endSwitch().
    void startSwitch(bool on);
    void endSwitch();
    // Why the last switch was refused (an English text of the catalogs), or "".
    void setRefusal(const QString& reason);
    // Parental control as the daemon reports it (off at first): the shell,
    // the header's badge and its Lock button follow it as in the application.
    void setLockState(bool enabled, bool locked);

    ShellModel& shell() const { return *shell_; }
    SurfaceModel& surface(FerrowViewContext::Value context) const;
    Preferences& preferences() const { return *preferences_; }
    ProtectionModels& protectionModels() const { return *protection_; }

private:
    class FilteringOn;

    QTemporaryDir dir_;
    std::unique_ptr<ManualClock> clock_;
    std::unique_ptr<Preferences> preferences_;
    bool lockEnabled_ = false;
    bool locked_ = false;
    std::unique_ptr<DaemonParentalLockManager> lock_;
    PreviewUpdateDelegate update_;
    std::unique_ptr<ShellModel> shell_;
    std::unique_ptr<SurfaceModel> window_;
    std::unique_ptr<SurfaceModel> popover_;
    std::unique_ptr<shared::SharedConfig> config_;
    std::unique_ptr<InstalledBlocklistVersionModel> version_;
    std::unique_ptr<FilteringOn> blocklist_;
    std::unique_ptr<CategoryApplyController> apply_;
    std::unique_ptr<ProtectionSwitch> switch_;
    std::function<void()> enableDone_;
    std::unique_ptr<HomeTilesModel> homeTiles_;
    std::unique_ptr<ProtectionStatusBarModel> statusBar_;
    std::unique_ptr<ProtectionModels> protection_;
};

}  // namespace ferrow::app
