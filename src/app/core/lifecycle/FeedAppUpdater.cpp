/*
 * Carries an update from the signed feed to a running installer as a chain of callbacks. A check
 * goes from check() through two get() downloads to feedArrived(), which keeps a newer item in
 * offered_ along with the feed bytes and signature. A later installUpdate() streams that item to
 * disk, then packageArrived() and handOff() take it on. busy_ admits one cycle at a time: check()
 * and installUpdate() set it and endCycle() clears it, so a path that ends without endCycle()
 * would block later checks and installs.
 */
#include "app/core/lifecycle/FeedAppUpdater.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSaveFile>
#include <QSocketNotifier>
#include <sys/syscall.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "app/core/foundation/Scheduler.h"
#include "app/core/lifecycle/FeedUpdateDelegate.h"
#include "shared/UpdateSignature.h"

namespace ferrow::app {

namespace {

// Must differ from UpdateError::noUpdateFound (1001), which didFinishCycle() treats as a normal
// end.
constexpr int abortedCode = 1;

// The host test rejects addresses such as "https:/feed", which have the right scheme but name no
// server.
bool isHttps(const QUrl& url) { return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty(); }

}  // namespace

QUrl FeedAppUpdater::configuredFeedUrl() { return QUrl(QStringLiteral(FERROW_UPDATE_FEED_URL)); }

FeedAppUpdater::FeedAppUpdater(Options options, FeedUpdateDelegate& delegate, Scheduler& scheduler,
                               platform::Logger logger, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      delegate_(delegate),
      scheduler_(scheduler),
      logger_(std::move(logger)),
      network_(std::make_unique<QNetworkAccessManager>()) {
    if (options_.signatureUrl.isEmpty() && options_.feedUrl.isValid()) {
        options_.signatureUrl = QUrl(options_.feedUrl.toString() + QStringLiteral(".sig"));
    }
}

FeedAppUpdater::~FeedAppUpdater() {
    // The notifier goes before the descriptor it watches is closed. Closing the descriptor ends
    // the watch, not the installer.
    installerWatch_.reset();
    if (installerFd_ >= 0) ::close(installerFd_);
    if (reply_) {
        // abort() emits finished at once, so without the disconnect the completion handler would
        // run on an object being destroyed.
        reply_->disconnect(this);
        reply_->abort();
        delete reply_;
    }
}

std::optional<QString> FeedAppUpdater::feedURL() const {
    if (options_.feedUrl.isEmpty()) return std::nullopt;
    return options_.feedUrl.toString();
}

void FeedAppUpdater::checkForUpdates() { check(true); }

void FeedAppUpdater::checkForUpdatesInBackground() {
    // Returns before busy_ is taken, so no cycle starts and the delegate hears nothing.
    if (!options_.automaticallyChecks) {
        logger_.info("Automatic update checks are off for this copy");
        return;
    }
    check(false);
}

// Starts one download and calls done once it finishes, with no error text on success. The caller
// gets the reply back so it can attach handlers of its own, as installUpdate() does to stream the
// package. reply_ holds a single transfer, which works because busy_ keeps cycles from
// overlapping.
QNetworkReply* FeedAppUpdater::get(const QUrl& url, qint64 limit, Clock::Duration timeout,
                                   std::function<void(QNetworkReply*, std::optional<QString>)> done) {
    QNetworkRequest request(url);
    request.setSslConfiguration(options_.ssl);
    // Redirects only to https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // This limits a stall with no data moving; the deadline below limits the whole transfer.
    request.setTransferTimeout(60000);
    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    // Shared by the handlers below, so that finished can tell our own aborts from a network error.
    auto tooLarge = std::make_shared<bool>(false);
    auto tooSlow = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, this, [reply, limit, tooLarge](qint64 received, qint64 total) {
        // A declared length over the limit stops the download early. An unknown total is -1 and
        // passes, and then the received count decides. Exactly the limit is allowed.
        if (received > limit || total > limit) {
            *tooLarge = true;
            reply->abort();
        }
    });
    // However it trickles, a download ends within its time.
    QPointer<QNetworkReply> guard(reply);
    auto deadline = std::make_shared<ScheduledTask>(scheduler_.schedule(timeout, [guard, tooSlow] {
        // The reply may already be gone when the deadline fires. The abort is queued so that it
        // runs from the reply's event loop, not inside the scheduler's callback.
        if (!guard) return;
        *tooSlow = true;
        QMetaObject::invokeMethod(guard.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    }));
    connect(reply, &QNetworkReply::finished, this, [this, reply, tooLarge, tooSlow, deadline, done = std::move(done)] {
        deadline->cancel();
        // Deferred, because this runs inside the reply's own signal and done still reads the body.
        reply->deleteLater();
        // Cleared before done runs, since done may call get() again and store the next reply here.
        if (reply_ == reply) reply_ = nullptr;
        // The two flags come before error(), because an abort also sets a network error and would
        // hide the real reason.
        if (*tooLarge) {
            done(reply, QStringLiteral("The download from %1 is larger than allowed").arg(reply->url().host()));
        } else if (*tooSlow) {
            done(reply, QStringLiteral("The download from %1 took too long").arg(reply->url().host()));
        } else if (reply->error() != QNetworkReply::NoError) {
            // Also covers a transfer that stalled.
            done(reply, reply->errorString());
        } else if (!isHttps(reply->url())) {
            // url() is the address after redirects, so this tests where the data really came from.
            done(reply, QStringLiteral("The update was not served over https"));
        } else {
            done(reply, std::nullopt);
        }
    });
    return reply;
}

void FeedAppUpdater::check(bool userInitiated) {
    // A request during a running check, download or install is dropped, not queued.
    if (busy_) return;
    busy_ = true;
    if (!isHttps(options_.feedUrl) || !isHttps(options_.signatureUrl)) {
        abort(QStringLiteral("The update feed is not an https address"));
        return;
    }
    // Runs when the feed download ends and then fetches the signature, so the two transfers follow
    // each other.
    auto feedArrivedOrFailed = [this, userInitiated](QNetworkReply* feedReply, std::optional<QString> error) {
        if (error) {
            abort(QStringLiteral("The update feed could not be loaded: %1").arg(*error));
            return;
        }
        const QByteArray feed = feedReply->readAll();
        // Progress counts can differ from the body size, for instance when the data is compressed
        // in transit, so the bytes actually read are measured again.
        if (feed.size() > static_cast<qsizetype>(shared::UpdateFeed::maxFeedSize)) {
            abort(QStringLiteral("The update feed could not be loaded: it is larger than 32 KiB"));
            return;
        }
        get(options_.signatureUrl, maxSignatureSize, feedTimeout,
            [this, userInitiated, feed](QNetworkReply* signatureReply, std::optional<QString> failure) {
                if (failure) {
                    abort(QStringLiteral("The update feed's signature could not be loaded: %1").arg(*failure));
                    return;
                }
                // The signature text may end in a newline, so it is trimmed. The feed is passed on
                // untouched because the signature covers its exact bytes.
                feedArrived(userInitiated, feed, signatureReply->readAll().trimmed());
            });
    };
    get(options_.feedUrl, shared::UpdateFeed::maxFeedSize, feedTimeout, std::move(feedArrivedOrFailed));
}

void FeedAppUpdater::feedArrived(bool userInitiated, const QByteArray& feedBytes, const QByteArray& signatureText) {
    // The signature over the exact bytes first; nothing in them is read before.
    const auto signature = shared::UpdateSignature::decodeBase64(signatureText.toStdString());
    // A view into feedBytes, not a copy; it is valid as long as that array is unchanged.
    const std::string_view message(feedBytes.constData(), static_cast<size_t>(feedBytes.size()));
    if (!signature || !shared::UpdateSignature::verify(options_.publicKeyHex.toStdString(), message, *signature)) {
        abort(QStringLiteral("The update feed's signature is not valid"));
        return;
    }
    shared::UpdateFeed feed;
    try {
        // parse() reports a malformed feed by throwing std::invalid_argument, which ends the cycle
        // like any other failure.
        feed = shared::UpdateFeed::parse(message);
    } catch (const std::invalid_argument& error) {
        abort(QStringLiteral("The update feed is not valid: %1").arg(QString::fromUtf8(error.what())));
        return;
    }
    delegate_.didFinishLoadingFeed(feed);
    const auto newer = feed.newerThan(options_.currentBuild);
    if (!newer) {
        // Drops an offer from an earlier check, so installUpdate() does nothing now. This end
        // skips abort(), because being up to date is not a failure.
        offered_.reset();
        const UpdateError none{UpdateError::noUpdateFound, QStringLiteral("You're up to date!"), userInitiated};
        delegate_.didNotFindUpdate(none);
        endCycle(none);
        return;
    }
    // These three belong together: handOff() later sends the feed and signature that vouch for
    // this very item.
    offered_ = newer;
    feedBytes_ = feedBytes;
    signature_ = QByteArray::fromStdString(*signature);
    delegate_.didFindValidUpdate(*newer);
    // A check the user started always shows the window. For a background check the delegate is
    // asked, and FeedUpdateDelegate answers false when immediate focus is false, so a reminder is
    // posted instead.
    const bool updaterShows = userInitiated || !delegate_.supportsGentleScheduledUpdateReminders() ||
                              delegate_.shouldUpdaterShowScheduledUpdate(*newer, false);
    delegate_.willShowUpdate(updaterShows, *newer, userInitiated);
    // busy_ is still set here, so a slot that calls installUpdate() directly would have no effect
    // until endCycle() has run.
    if (updaterShows) emit showUpdateWindow();
    endCycle(std::nullopt);
}

QString FeedAppUpdater::packagePath() const {
    // Build 42 gives ferrow_42.deb in the cache folder. The name follows offered_, which must
    // therefore stay the same from download to hand-off.
    return options_.cacheDirectory + QStringLiteral("/ferrow_%1.deb").arg(offered_ ? offered_->build : 0);
}

void FeedAppUpdater::installUpdate() {
    // A failed install keeps offered_, so the user can try again without a new check.
    if (busy_ || !offered_) return;
    busy_ = true;
    const auto item = *offered_;
    delegate_.didFocusOnUpdate(item);
    if (!QDir().mkpath(options_.cacheDirectory) ||
        !QFile::setPermissions(options_.cacheDirectory, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner)) {
        abort(QStringLiteral("The update cannot be saved in %1").arg(options_.cacheDirectory));
        return;
    }
    // The package gets its final name only after its checksum matches. Truncating discards what an
    // interrupted attempt left behind.
    download_ = std::make_unique<QFile>(packagePath() + QStringLiteral(".part"));
    if (!download_->open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !download_->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        abort(QStringLiteral("The update cannot be saved: %1").arg(download_->errorString()));
        download_.reset();
        return;
    }
    delegate_.willDownload(item);
    // Fed with the same chunks, in the same order, as the file, so the package need not be read
    // back to be checked.
    auto hash = std::make_shared<QCryptographicHash>(QCryptographicHash::Sha256);
    QNetworkReply* reply = get(QUrl(QString::fromStdString(item.url)), item.size, downloadTimeout,
                               [this, hash](QNetworkReply* finished, std::optional<QString> error) {
                                   if (!error && download_) {
                                       // Bytes that arrived after the last readyRead are still in
                                       // the reply and must reach both the hash and the file.
                                       const QByteArray rest = finished->readAll();
                                       hash->addData(rest);
                                       if (download_->write(rest) != rest.size()) error = download_->errorString();
                                   }
                                   packageArrived(error, QString::fromLatin1(hash->result().toHex()));
                               });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, hash] {
        if (!download_) return;
        const QByteArray chunk = reply->readAll();
        hash->addData(chunk);
        // A short write, such as on a full disk, stops the download; the abort then reaches
        // packageArrived() as a failure.
        if (download_->write(chunk) != chunk.size()) reply->abort();
    });
    // Progress is measured against the size in the feed, so it works even when the server states
    // no length.
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, size = item.size](qint64 received, qint64) { delegate_.downloadProgressed(received, size); });
}

void FeedAppUpdater::packageArrived(const std::optional<QString>& failure, const QString& sha256) {
    // offered_ is still set, because check() and remindLater() both do nothing while busy_ is
    // true.
    const auto item = *offered_;
    const QString partPath = download_->fileName();
    const qint64 size = download_->size();
    // The result is kept because close() returns none, and a late write error would otherwise be
    // lost.
    const bool flushed = download_->flush();
    download_->close();
    download_.reset();
    // get() stops a download that is too large; one that is too short shows here, for example 4800
    // bytes where the feed says 5000.
    if (failure || !flushed || size != item.size) {
        const QString why = failure ? *failure
                            : !flushed ? QStringLiteral("the file could not be written")
                                       : QStringLiteral("it is not the signed size");
        QFile::remove(partPath);
        const UpdateError error{abortedCode, QStringLiteral("The update could not be downloaded: %1").arg(why)};
        delegate_.failedToDownload(item, error);
        abort(error.description);
        return;
    }
    delegate_.didDownload(item);
    delegate_.willVerify(item);
    // toHex() gives lower-case digits and the comparison is case-sensitive.
    if (sha256 != QString::fromStdString(item.sha256)) {
        QFile::remove(partPath);
        abort(QStringLiteral("The update does not match its signed checksum"));
        return;
    }
    // QFile::rename() does not overwrite, so a package left from an earlier attempt has to go
    // first.
    QFile::remove(packagePath());
    if (!QFile::rename(partPath, packagePath())) {
        QFile::remove(partPath);
        abort(QStringLiteral("The update cannot be saved in %1").arg(options_.cacheDirectory));
        return;
    }
    delegate_.didVerify(item);
    handOff();
}

// Writes the request file, then starts the installer with that file as its input. The original
// feed bytes and signature go along, so the receiver can check them itself.
void FeedAppUpdater::handOff() {
    const auto item = *offered_;
    const std::string request =
        nlohmann::json{{"feed", feedBytes_.toStdString()},
                       {"signature", signature_.toBase64().toStdString()},
                       {"build", item.build},
                       {"package", packagePath().toStdString()}}
            .dump();
    const QString requestPath = options_.cacheDirectory + QStringLiteral("/install-request.json");
    // QSaveFile puts the file in place at commit(), so a half-written request never appears under
    // the final name.
    QSaveFile file(requestPath);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(request.data(), static_cast<qint64>(request.size())) != static_cast<qint64>(request.size()) ||
        !file.commit()) {
        abort(QStringLiteral("The update cannot be handed to the installer: %1").arg(file.errorString()));
        return;
    }
    // From here the delegate reports an update in progress; the aborts below take that back
    // through didAbort().
    delegate_.willInstall(item);
    if (options_.installCommand.isEmpty()) {
        abort(QStringLiteral("No installer is configured"));
        return;
    }
    // Detached: the installer quits this application and must outlive it.
    QProcess installer;
    // The first entry is the program and the rest are its arguments.
    installer.setProgram(options_.installCommand.first());
    installer.setArguments(options_.installCommand.mid(1));
    installer.setStandardInputFile(requestPath);
    installer.setStandardOutputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!installer.startDetached(&pid)) {
        abort(QStringLiteral("The installer could not be started: %1").arg(installer.errorString()));
        return;
    }
    logger_.info("Installer started (pid %lld)", static_cast<long long>(pid));
    delegate_.willRelaunch();
    // The cycle stays open while the installer runs.
    installerFd_ = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    // Without a descriptor the end of the installer cannot be seen, so the cycle is closed now
    // instead of leaving busy_ set.
    if (installerFd_ < 0) {
        installerEnded();
        return;
    }
    // A detached process sends no finished signal through QProcess, so its descriptor is watched
    // instead.
    installerWatch_ = std::make_unique<QSocketNotifier>(installerFd_, QSocketNotifier::Read);
    connect(installerWatch_.get(), &QSocketNotifier::activated, this, &FeedAppUpdater::installerEnded);
}

void FeedAppUpdater::installerEnded() {
    installerWatch_.reset();
    if (installerFd_ >= 0) ::close(installerFd_);
    // Keeps the destructor from closing the same descriptor number again.
    installerFd_ = -1;
    // Still running: the package was not replaced (a real install quits us first).
    abort(QStringLiteral("The update was not installed"));
}

void FeedAppUpdater::remindLater() {
    if (busy_ || !offered_) return;
    // Without an offer installUpdate() does nothing until a new check finds the update again.
    offered_.reset();
    delegate_.willFinishUpdateSession();
}

void FeedAppUpdater::endCycle(const std::optional<UpdateError>& error) {
    // Cleared before the delegate is told, so a callback may start the next cycle.
    busy_ = false;
    delegate_.didFinishCycle(error);
}

// Reports the failure and ends the cycle, in that order. Callers return right after it, since
// busy_ is then free.
void FeedAppUpdater::abort(const QString& description) {
    const UpdateError error{abortedCode, description};
    delegate_.didAbort(error);
    endCycle(error);
}

}  // namespace ferrow::app
