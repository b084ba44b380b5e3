#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "app/core/foundation/CancellationToken.h"
#include "app/core/foundation/Scheduler.h"
#include "app/core/system/ControlError.h"
#include "app/core/system/ExtensionBackend.h"
#include "app/core/system/ExtensionStatus.h"
#include "platform/Logger.h"

namespace ferrow::app {

class DNSProxyManager;
class Preferences;
class ProxyLiveness;

// The application's agent for its two system extensions (the DNS proxy and
// the content filter as systemd units, through ferrow-helper): activation
// with up to three attempts (1 s and 2 s apart, cancellable; a request the
// user cancelled is not retried), deactivation, and the reading of which
// extensions are active with which version. One activation per extension at
// a time: its installing flag is held from the start to the end of the whole
// operation, and a second activation meanwhile fails at once with
// alreadyInstalling. Every request has its own completion. The DNS proxy
// counts as running only while its process runs and answers (the liveness
// given): with its configuration on and its process stopped, its status is
// notRunning (notAnswering while the process is there but stuck), and while
// the configuration is on it follows the process every way without a check.
// A change of its unit file (removed, put back) runs a status check, so the
// installed state is followed as closely as the process. Main thread only.
class ExtensionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isExtensionActivatedAndEnabled READ isExtensionActivatedAndEnabled NOTIFY readingChanged)
    Q_PROPERTY(bool isContentFilterActivatedAndEnabled READ isContentFilterActivatedAndEnabled NOTIFY readingChanged)
    Q_PROPERTY(bool isDNSProxyInstalling READ isDNSProxyInstalling NOTIFY isDNSProxyInstallingChanged)
    Q_PROPERTY(bool isContentFilterInstalling READ isContentFilterInstalling NOTIFY isContentFilterInstallingChanged)
public:
    static constexpr const char* dnsProxyBundleID = "quenmark.Tolvane2.extension";
    static constexpr const char* contentFilterBundleID = "quenmark.Tolvane2.contentfilter";
    static constexpr int maxInstallRetries = 3;

    struct Options {
        // The running application's executable (canonical) and the folder it
        // must be installed in for the extensions to be activated.
        QString applicationPath;
        QString installDirectory = QStringLiteral("/usr/lib/ferrow");
        // Whether the DNS proxy's process runs; null: taken as running.
        ProxyLiveness* liveness = nullptr;
    };

    // Starts one refreshActiveExtensions() without waiting.
    ExtensionManager(Options options, ExtensionBackend& backend, DNSProxyManager& dnsProxy, Preferences& preferences,
                     Scheduler& scheduler, platform::Logger logger, QObject* parent = nullptr);

    const ExtensionStatus& status() const { return status_; }
    const ExtensionStatus& contentFilterStatus() const { return contentFilterStatus_; }
    const std::optional<QString>& installedExtensionVersion() const { return dnsReading_.version; }
    const std::optional<QString>& installedExtensionBuild() const { return dnsReading_.build; }
    const std::optional<QString>& installedContentFilterVersion() const { return filterReading_.version; }
    const std::optional<QString>& installedContentFilterBuild() const { return filterReading_.build; }
    bool isExtensionActivatedAndEnabled() const { return dnsReading_.activatedAndEnabled; }
    bool isContentFilterActivatedAndEnabled() const { return filterReading_.activatedAndEnabled; }
    bool isDNSProxyInstalling() const { return dnsInstalling_; }
    bool isContentFilterInstalling() const { return filterInstalling_; }
    bool isProxyRunning() const;
    // The status of the activated DNS proxy with its configuration on:
    // running (starting while it has started and not answered yet, within
    // its grace), notRunning while its process is known to have stopped, or
    // notAnswering while it is there but does not answer.
    ExtensionStatus enabledStatus() const;

    // `path` lies inside `folder`, compared by whole path components.
    static bool isInside(const QString& path, const QString& folder);

    // Reads the listing (on a worker, with a time limit) and sets the
    // versions, the activation flags and contentFilterStatus; never fails.
    void refreshActiveExtensions(std::function<void()> done);
    // Refreshes and sets `status`; never fails.
    void checkStatus(std::function<void()> done);
    void installExtension(CancellationToken token, ControlCompletion completion);
    void installContentFilterExtension(CancellationToken token, ControlCompletion completion);
    void uninstallExtension(ControlCompletion completion);
    void uninstallContentFilterExtension(ControlCompletion completion);

signals:
    void statusChanged();
    void contentFilterStatusChanged();
    void readingChanged();
    void isDNSProxyInstallingChanged();
    void isContentFilterInstallingChanged();
    // After `status` has followed the change.
    void isProxyRunningChanged();

private:
    struct Reading {
        bool activatedAndEnabled = false;
        std::optional<QString> version;
        std::optional<QString> build;
        bool operator==(const Reading&) const = default;
    };

    void install(bool dns, CancellationToken token, ControlCompletion completion);
    void attempt(bool dns, int number, CancellationToken token, ControlCompletion completion);
    void submit(bool dns, bool activation, ControlCompletion completion);
    void finished(const QString& identifier, bool activation, int64_t result, const ControlCompletion& completion);
    void failed(const QString& identifier, int64_t code, const QString& description, const ControlCompletion& completion);
    void setInstalling(bool dns, bool value);
    void setStatus(const ExtensionStatus& status);
    void setContentFilterStatus(const ExtensionStatus& status);
    void setReadings(const Reading& dns, const Reading& filter);
    void markExtensionInstalled();
    void proxyRunningChanged();
    bool inInstallFolder() const;

    Options options_;
    ExtensionBackend& backend_;
    DNSProxyManager& dnsProxy_;
    Preferences& preferences_;
    Scheduler& scheduler_;
    platform::Logger logger_;
    ExtensionStatus status_;
    ExtensionStatus contentFilterStatus_;
    Reading dnsReading_;
    Reading filterReading_;
    bool dnsInstalling_ = false;
    bool filterInstalling_ = false;
};

}  // namespace ferrow::app
