/*
 * Activates and deactivates the two system extensions through the backend and keeps a status and a
 * listing reading for each. An activation goes from install through attempt to submit, whose
 * events end in finished or failed; these set the status before the completion lets attempt decide
 * on a retry. checkStatus works the other way, deriving the DNS proxy's status from a fresh
 * listing, its configuration and its process. The setters emit only on a change, and the
 * installing flags keep a second activation of the same extension out.
 */
#include "app/core/system/ExtensionManager.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <chrono>

#include "app/core/foundation/PreferenceKeys.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/system/DNSProxyManager.h"
#include "app/core/system/ExtensionListing.h"
#include "app/core/system/ProxyLiveness.h"

namespace ferrow::app {

namespace {

std::string text(const QString& value) { return value.toStdString(); }
// The returned pointer belongs to `storage`, so two values in one log call need two separate
// strings that outlive the call.
const char* orNone(const std::optional<QString>& value, std::string& storage) {
    storage = value ? value->toStdString() : std::string("none");
    return storage.c_str();
}

QString key(const char16_t* name) { return QString::fromUtf16(name); }

// The per-extension texts of the activation.
struct Texts {
    const char* alreadyRunning;
    const char* start;
    const char* success;
    const char* cancelled;
    const char* failedAttempt;
    const char* submitting;
    const char* submitted;
    const char* arrived;
};

const Texts& texts(bool dns) {
    // The tables are static, so the returned reference stays valid inside callbacks that run long
    // after the call.
    static const Texts dnsTexts = {"DNS proxy install already in progress, skipping",
                                   "Requesting extension installation: %s",
                                   "Extension installation succeeded on attempt %d",
                                   "Extension request canceled (user action?), not retrying",
                                   "Extension install attempt %d/%d failed: %s",
                                   "Submitting DNS proxy activation request to ferrow-helper...",
                                   "DNS proxy activation request submitted",
                                   "DNS proxy extension request continuation called with result"};
    static const Texts filterTexts = {"Content filter install already in progress, skipping",
                                      "Requesting content filter extension installation: %s",
                                      "Content filter extension installation succeeded on attempt %d",
                                      "Content filter request canceled, not retrying",
                                      "Content filter install attempt %d/%d failed: %s",
                                      "Submitting content filter activation request...",
                                      "Content filter activation request submitted",
                                      "Content filter extension request continuation called with result"};
    return dns ? dnsTexts : filterTexts;
}

}  // namespace

ExtensionManager::ExtensionManager(Options options, ExtensionBackend& backend, DNSProxyManager& dnsProxy,
                                   Preferences& preferences, Scheduler& scheduler, platform::Logger logger,
                                   QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      backend_(backend),
      dnsProxy_(dnsProxy),
      preferences_(preferences),
      scheduler_(scheduler),
      logger_(std::move(logger)) {
    // Without a liveness object nothing is connected, and isProxyRunning() then answers true
    // throughout.
    if (ProxyLiveness* liveness = options_.liveness) {
        connect(liveness, &ProxyLiveness::stateChanged, this, &ExtensionManager::proxyRunningChanged);
        // Installed or not is read again whenever the unit file changes,
        // whatever the application shows.
        connect(liveness, &ProxyLiveness::unitFileChanged, this, [this] {
            // An activation under way settles the status itself.
            if (dnsInstalling_) return;
            logger_.info("The DNS proxy's unit file changed: checking the extension's status");
            checkStatus([] {});
        });
    }
    // Fills the readings at startup but leaves the DNS proxy's status alone, which takes a
    // checkStatus(). The empty lambda is needed because done is called without a test, and an
    // empty std::function would throw.
    refreshActiveExtensions([] {});
}

bool ExtensionManager::isProxyRunning() const { return !options_.liveness || options_.liveness->isRunning(); }

// The status for an extension that is active with its configuration on. Starting is asked first,
// so it wins over whatever isProxyRunning() says. The last line can use the liveness without a
// null test, because isProxyRunning() is true when there is none.
ExtensionStatus ExtensionManager::enabledStatus() const {
    if (options_.liveness && options_.liveness->state() == ProxyLiveness::State::starting) {
        return ExtensionStatus::starting();
    }
    if (isProxyRunning()) return ExtensionStatus::Kind::running;
    return options_.liveness->state() == ProxyLiveness::State::notAnswering ? ExtensionStatus::notAnswering()
                                                                             : ExtensionStatus::notRunning();
}

void ExtensionManager::proxyRunningChanged() {
    // Only a status that says whether it runs follows the process, and only
    // while the proxy's configuration is on, as the status check decides:
    // with it off (a pause) the process may stop and start (an upgrade's
    // restart) without saying anything about protection.
    if (status_.followsProcess() && dnsProxy_.isEnabled()) {
        setStatus(enabledStatus());
        logger_.info("Extension status: %s (its process %s)", text(status_.logText()).c_str(),
                     isProxyRunning()                 ? "runs again"
                     : status_.isNotAnswering()       ? "does not answer"
                                                      : "has stopped");
    }
    // Emitted even when the status was left alone, since the running state is a property of its
    // own.
    emit isProxyRunningChanged();
}

// Compares whole path parts, not characters, so "/opt/app-old/bin" is not inside "/opt/app", while
// "/opt/app/bin" is. cleanPath first removes "." and "..", so "/opt/app/../x" counts as "/opt/x".
// The folder itself is not inside itself, relative paths are refused, and "/" as the folder
// contains nothing because it has no parts.
bool ExtensionManager::isInside(const QString& path, const QString& folder) {
    if (!path.startsWith(u'/') || !folder.startsWith(u'/')) return false;
    const QStringList pathParts = QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts);
    const QStringList folderParts = QDir::cleanPath(folder).split(u'/', Qt::SkipEmptyParts);
    if (folderParts.isEmpty() || pathParts.size() <= folderParts.size()) return false;
    for (qsizetype i = 0; i < folderParts.size(); ++i) {
        if (pathParts[i] != folderParts[i]) return false;
    }
    return true;
}

// The running program's path has its links resolved; the install folder
// may be named through one (a linked /usr/lib or build folder).
bool ExtensionManager::inInstallFolder() const {
    if (isInside(options_.applicationPath, options_.installDirectory)) return true;
    // canonicalFilePath() gives an empty string for a folder that does not exist, which then
    // counts as not installed there.
    const QString resolved = QFileInfo(options_.installDirectory).canonicalFilePath();
    return !resolved.isEmpty() && isInside(options_.applicationPath, resolved);
}

void ExtensionManager::setInstalling(bool dns, bool value) {
    bool& field = dns ? dnsInstalling_ : filterInstalling_;
    if (field == value) return;
    field = value;
    if (dns) {
        emit isDNSProxyInstallingChanged();
    } else {
        emit isContentFilterInstallingChanged();
    }
}

void ExtensionManager::setStatus(const ExtensionStatus& status) {
    if (status_ == status) return;
    status_ = status;
    emit statusChanged();
}

void ExtensionManager::setContentFilterStatus(const ExtensionStatus& status) {
    if (contentFilterStatus_ == status) return;
    contentFilterStatus_ = status;
    emit contentFilterStatusChanged();
}

// Both readings are stored before the signal, so a slot sees the new pair and never one new and
// one old value.
void ExtensionManager::setReadings(const Reading& dns, const Reading& filter) {
    if (dnsReading_ == dns && filterReading_ == filter) return;
    dnsReading_ = dns;
    filterReading_ = filter;
    emit readingChanged();
}

void ExtensionManager::markExtensionInstalled() {
    preferences_.setBool(key(PreferenceKeys::extensionInstalled), true);
    logger_.info("Extension marked as installed");
}

// Asks the backend for the listing and stores what it says about both extensions; done is called
// on each of the three ways out. It settles the content filter's status as well, which depends on
// the listing alone. The DNS proxy's status also needs the configuration and the process, so
// checkStatus() sets that one.
void ExtensionManager::refreshActiveExtensions(std::function<void()> done) {
    backend_.list([this, done = std::move(done)](std::optional<QByteArray> output) {
        if (!output) {
            logger_.error("Failed to get extension version: the extension listing could not be read");
            // No listing at all clears the flags along with the versions, unlike the output that
            // is not text below.
            setReadings({}, {});
            setContentFilterStatus(ExtensionStatus::Kind::unknown);
            return done();
        }
        auto asListing = [](const Reading& r) { return ExtensionListing::Reading{r.activatedAndEnabled, r.version, r.build}; };
        // The stored readings go in as `previous`, so an active extension whose line lacks a
        // version keeps the one known from the last refresh.
        auto dns = ExtensionListing::read(*output, QString::fromLatin1(dnsProxyBundleID), asListing(dnsReading_));
        auto filter = ExtensionListing::read(*output, QString::fromLatin1(contentFilterBundleID), asListing(filterReading_));
        if (!dns || !filter) {
            // Not text: the versions are unknown, the flags stay.
            setReadings({dnsReading_.activatedAndEnabled, {}, {}}, {filterReading_.activatedAndEnabled, {}, {}});
            return done();
        }
        std::string a, b;
        if (dns->activatedAndEnabled && dns->version && dns->build) {
            logger_.info("Active DNS proxy extension: %s build %s", orNone(dns->version, a), orNone(dns->build, b));
        }
        if (filter->activatedAndEnabled && filter->version && filter->build) {
            logger_.info("Active content filter extension: %s build %s", orNone(filter->version, a), orNone(filter->build, b));
        }
        if (!dns->activatedAndEnabled) logger_.info("No active DNS proxy extension found");
        if (!filter->activatedAndEnabled) logger_.info("No active content filter extension found");
        setReadings({dns->activatedAndEnabled, dns->version, dns->build},
                    {filter->activatedAndEnabled, filter->version, filter->build});
        setContentFilterStatus(filter->activatedAndEnabled ? ExtensionStatus::Kind::installed
                                                           : ExtensionStatus::Kind::notInstalled);
        done();
    });
}

void ExtensionManager::checkStatus(std::function<void()> done) {
    // The unit file as this check reads it: a change after it (a file put
    // back right after this check found it gone) runs another.
    std::optional<ProxyLiveness::Look> unitFile;
    // Must be read before the listing is requested. Read in the callback instead, it could include
    // a change that came after the listing, and that change would pass as already checked.
    if (options_.liveness) unitFile = options_.liveness->unitFileNow();
    refreshActiveExtensions([this, unitFile, done = std::move(done)]() mutable {
        // Handed over before any return below, so each outcome of the check counts the unit file
        // as looked at. A value here also implies that there is a liveness object.
        if (unitFile) options_.liveness->unitFileChecked(*unitFile);
        // This comes before the listing's answer: a program run from elsewhere reports not
        // installed even when the extension is active. The extensionInstalled preference is left
        // as it was.
        if (!inInstallFolder()) {
            logger_.error("App not in its install folder (%s): %s", text(options_.installDirectory).c_str(),
                          text(options_.applicationPath).c_str());
            setStatus(ExtensionStatus::Kind::notInstalled);
            return done();
        }
        if (dnsReading_.activatedAndEnabled) {
            dnsProxy_.loadConfiguration([this, done = std::move(done)] {
                // Refreshed after the configuration has loaded and before the branches below,
                // which choose the status from both.
                if (options_.liveness) options_.liveness->refresh();
                if (dnsProxy_.isEnabled() && !isProxyRunning()) {
                    setStatus(enabledStatus());
                    logger_.error("Extension status: %s (activated + proxy enabled, its process %s)",
                                  status_.isNotAnswering() ? "not answering" : "not running",
                                  status_.isNotAnswering() ? "does not answer" : "has stopped");
                } else if (dnsProxy_.isEnabled()) {
                    setStatus(enabledStatus());
                    logger_.info("Extension status: %s (activated + proxy enabled)", text(status_.logText()).c_str());
                } else {
                    setStatus(ExtensionStatus::Kind::installed);
                    logger_.info("Extension status: installed (activated but proxy not enabled)");
                }
                // A missing preference reads as false, and one already true is not written again,
                // so repeated checks neither store nor log it each time.
                if (!preferences_.boolValue(key(PreferenceKeys::extensionInstalled)).value_or(false)) markExtensionInstalled();
                done();
            });
            return;
        }
        // The preference follows the listing: without an active extension it is removed, so it
        // does not outlast an extension that was removed by other means.
        if (preferences_.boolValue(key(PreferenceKeys::extensionInstalled)).value_or(false)) {
            logger_.error("Clearing stale extensionInstalled flag - no active extension found");
            preferences_.remove(key(PreferenceKeys::extensionInstalled));
        }
        setStatus(ExtensionStatus::Kind::notInstalled);
        logger_.info("Extension status: not installed (no active extension in the listing)");
        done();
    });
}

void ExtensionManager::installExtension(CancellationToken token, ControlCompletion completion) {
    install(true, std::move(token), std::move(completion));
}

void ExtensionManager::installContentFilterExtension(CancellationToken token, ControlCompletion completion) {
    install(false, std::move(token), std::move(completion));
}

// Common path of both activations. Each extension has its own flag, so the DNS proxy and the
// content filter may be installed at the same time, while a second call for the same one fails at
// once with alreadyInstalling and leaves the first undisturbed.
void ExtensionManager::install(bool dns, CancellationToken token, ControlCompletion completion) {
    const Texts& t = texts(dns);
    if (dns ? dnsInstalling_ : filterInstalling_) {
        logger_.error("%s", t.alreadyRunning);
        return completion(ControlError::alreadyInstalling());
    }
    // Held until the whole activation, retries included, has ended.
    setInstalling(dns, true);
    logger_.info(t.start, dns ? dnsProxyBundleID : contentFilterBundleID);
    if (!inInstallFolder()) {
        logger_.error("App not in its install folder - cannot install extension");
        // The flag is already up here, so this early return has to lower it; otherwise each later
        // install would be refused as already running.
        setInstalling(dns, false);
        return completion(ControlError::notInInstallFolder(options_.installDirectory));
    }
    attempt(dns, 1, std::move(token), std::move(completion));
}

// Submits one activation and decides in its completion whether to stop, give up or try again. Each
// final branch lowers the installing flag before calling the completion, so the completion may
// start a new installation straight away. The token is looked at only in the wait between
// attempts; cancelling it does not withdraw a request already submitted.
void ExtensionManager::attempt(bool dns, int number, CancellationToken token, ControlCompletion completion) {
    const Texts& t = texts(dns);
    logger_.info("%s", t.submitting);
    submit(dns, true, [this, dns, number, token, completion = std::move(completion)](std::optional<ControlError> error) mutable {
        const Texts& t = texts(dns);
        logger_.info("%s", t.arrived);
        if (!error) {
            logger_.info(t.success, number);
            setInstalling(dns, false);
            return completion(std::nullopt);
        }
        // failed() puts the backend's code into the error, which is how a user's refusal is told
        // from other failures here. Asking again would only repeat a question already answered.
        if (error->kind() == ControlError::Kind::failed && error->code() == ExtensionBackend::cancelledCode) {
            logger_.error("%s", t.cancelled);
            setInstalling(dns, false);
            return completion(error);
        }
        logger_.error(t.failedAttempt, number, maxInstallRetries, text(error->description()).c_str());
        // The last attempt hands on its own error; errors of earlier attempts are only in the log.
        if (number >= maxInstallRetries) {
            setInstalling(dns, false);
            return completion(error);
        }
        // The wait in seconds equals the number of the failed attempt: 1 s after the first, 2 s
        // after the second. The installing flag stays up meanwhile.
        token.delay(scheduler_, std::chrono::seconds(number),
                    [this, dns, number, token, completion = std::move(completion)](bool cancelled) mutable {
                        if (cancelled) {
                            setInstalling(dns, false);
                            return completion(ControlError::cancelled());
                        }
                        attempt(dns, number + 1, std::move(token), std::move(completion));
                    });
    });
    // Logged before the result arrives, because the backend runs its callbacks only after the
    // submitting call has returned.
    logger_.info("%s", t.submitted);
}

// A single request without retries, folder check or installing flag; the first error goes straight
// to the completion.
void ExtensionManager::uninstallExtension(ControlCompletion completion) {
    logger_.info("Requesting extension deactivation: %s", dnsProxyBundleID);
    submit(true, false, std::move(completion));
}

void ExtensionManager::uninstallContentFilterExtension(ControlCompletion completion) {
    logger_.info("Requesting content filter extension deactivation: %s", contentFilterBundleID);
    submit(false, false, std::move(completion));
}

// Builds the events of one request and sends it. The lambdas carry the identifier, so the handlers
// can tell which status to change. They also hold a plain `this`, so the manager has to live until
// the request has ended.
void ExtensionManager::submit(bool dns, bool activation, ControlCompletion completion) {
    const QString identifier = QString::fromLatin1(dns ? dnsProxyBundleID : contentFilterBundleID);
    ExtensionBackend::Events events;
    events.needsApproval = [this, identifier] {
        logger_.info("Extension %s requires an administrator's approval", text(identifier).c_str());
        if (identifier == QLatin1String(dnsProxyBundleID)) {
            setStatus(ExtensionStatus::Kind::pendingApproval);
        } else {
            setContentFilterStatus(ExtensionStatus::Kind::pendingApproval);
        }
    };
    events.replacing = [this, identifier](const QString& oldVersion, const QString& newVersion) {
        if (oldVersion == newVersion) return;  // the same version is no replacement
        logger_.info("Replacing extension %s: %s -> %s", text(identifier).c_str(), text(oldVersion).c_str(),
                     text(newVersion).c_str());
        // The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside a version
        // text is not replaced in turn. Going from 1.0 to 1.1 stores "Replacing 1.0 -> 1.1".
        preferences_.setString(key(PreferenceKeys::lastExtensionReplacement),
                               QStringLiteral("Replacing %1 -> %2").arg(oldVersion, newVersion));
    };
    // The completion is copied into both finished and failed. It still runs once, since the
    // backend ends a request with exactly one of the two.
    events.finished = [this, identifier, activation, completion](int64_t result) {
        finished(identifier, activation, result, completion);
    };
    events.failed = [this, identifier, completion](int64_t code, const QString& description) {
        failed(identifier, code, description, completion);
    };
    if (activation) {
        backend_.submitActivation(identifier, std::move(events));
    } else {
        backend_.submitDeactivation(identifier, std::move(events));
    }
}

// Turns the platform's result into a status, then into the completion's error or none. The status
// and the preference are set first, so the completion finds them up to date. The stored readings
// are not touched and change only with the next refresh.
void ExtensionManager::finished(const QString& identifier, bool activation, int64_t result,
                                const ControlCompletion& completion) {
    // int64_t is not long long on every platform, so the cast is what makes the argument match
    // %lld.
    logger_.info("Extension request finished for %s with result: %lld", text(identifier).c_str(),
                 static_cast<long long>(result));
    const bool isDNS = identifier == QLatin1String(dnsProxyBundleID);
    const bool isFilter = identifier == QLatin1String(contentFilterBundleID);
    if (result == ExtensionBackend::completedResult || result == ExtensionBackend::willCompleteAfterRebootResult) {
        if (activation) {
            if (isDNS) {
                // Installed, not running: a finished request says nothing about the configuration
                // or the process, which checkStatus() looks at.
                setStatus(ExtensionStatus::Kind::installed);
                markExtensionInstalled();
            } else if (isFilter) {
                setContentFilterStatus(ExtensionStatus::Kind::installed);
            }
        } else if (isDNS) {
            setStatus(ExtensionStatus::Kind::notInstalled);
            preferences_.remove(key(PreferenceKeys::extensionInstalled));
        } else if (isFilter) {
            setContentFilterStatus(ExtensionStatus::Kind::notInstalled);
        }
        return completion(std::nullopt);
    }
    // A result other than 0 or 1, say 2, becomes an error. For an activation, attempt() then
    // counts it as a failed try and may submit again.
    const ControlError error = ControlError::unknownResult(result);
    if (isDNS) setStatus(ExtensionStatus::error(error.description()));
    if (isFilter) setContentFilterStatus(ExtensionStatus::error(error.description()));
    completion(error);
}

// Serves activations and deactivations alike. The preferences keep only the latest failure, since
// each one overwrites the text and code before it, and a failed try that is about to be repeated
// is recorded too.
void ExtensionManager::failed(const QString& identifier, int64_t code, const QString& description,
                              const ControlCompletion& completion) {
    logger_.error("Extension request failed for %s: %s", text(identifier).c_str(), text(description).c_str());
    logger_.error("Error code: %lld", static_cast<long long>(code));
    preferences_.setString(key(PreferenceKeys::lastExtensionError), description);
    preferences_.setInteger(key(PreferenceKeys::lastExtensionErrorCode), code);
    // The status shows this error during the wait before a retry, until a later event or check
    // replaces it.
    if (identifier == QLatin1String(dnsProxyBundleID)) setStatus(ExtensionStatus::error(description));
    if (identifier == QLatin1String(contentFilterBundleID)) setContentFilterStatus(ExtensionStatus::error(description));
    // The code must travel with the error, because attempt() compares it with cancelledCode.
    completion(ControlError::failed(description, code));
}

}  // namespace ferrow::app
