#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

#include "app/core/foundation/Clock.h"
#include "app/core/lifecycle/AppUpdater.h"
#include "platform/Logger.h"
#include "shared/UpdateFeed.h"

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QSocketNotifier;

namespace ferrow::app {

class FeedUpdateDelegate;
class Scheduler;
struct UpdateError;

// The application's updater. A check fetches the feed and its signature over
// HTTPS (the feed at most 32 KiB, each within a minute on the scheduler),
// checks the Ed25519 signature over the
// exact bytes with the build's key before reading anything in them, and
// offers the newest build above this one. Installing downloads the package
// into the user's cache (no more than the signed size, with progress,
// within half an hour),
// checks its SHA-256, and hands it to `ferrow-helper install-update`,
// started detached so the application's own quit does not stop it. A
// successful install quits this application before the installer ends; an
// installer that ends first (refused, cancelled, failed) aborts the cycle.
// Every step reports to the delegate. Main thread only.
class FeedAppUpdater : public QObject, public AppUpdater {
    Q_OBJECT
public:
    static constexpr qint64 maxSignatureSize = 1024;
    static constexpr Clock::Duration feedTimeout{60000};
    static constexpr Clock::Duration downloadTimeout{30 * 60 * 1000};

    struct Options {
        QUrl feedUrl;
        // Where the base64 signature of the feed is; the feed's address + ".sig" when empty.
        QUrl signatureUrl;
        qint64 currentBuild = 0;
        QString publicKeyHex;
        // The user's cache folder for downloads (made 0700).
        QString cacheDirectory;
        // The detached command that installs; the request goes to its standard input.
        QStringList installCommand;
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Background checks run; off for a copy that the package did not install.
        bool automaticallyChecks = true;
    };

    // The feed address this build was configured with.
    static QUrl configuredFeedUrl();

    FeedAppUpdater(Options options, FeedUpdateDelegate& delegate, Scheduler& scheduler, platform::Logger logger,
                   QObject* parent = nullptr);
    ~FeedAppUpdater() override;

    bool canCheckForUpdates() const override { return !busy_; }
    void checkForUpdates() override;
    void checkForUpdatesInBackground() override;
    std::optional<QString> feedURL() const override;
    bool automaticallyChecksForUpdates() const override { return options_.automaticallyChecks; }

    // The update window's buttons.
    Q_INVOKABLE void installUpdate();
    Q_INVOKABLE void remindLater();

signals:
    // The update window should show the update found.
    void showUpdateWindow();

private:
    void check(bool userInitiated);
    QNetworkReply* get(const QUrl& url, qint64 limit, Clock::Duration timeout,
                       std::function<void(QNetworkReply*, std::optional<QString>)> done);
    void feedArrived(bool userInitiated, const QByteArray& feed, const QByteArray& signatureText);
    void packageArrived(const std::optional<QString>& failure, const QString& sha256);
    void handOff();
    void installerEnded();
    void endCycle(const std::optional<UpdateError>& error);
    void abort(const QString& description);
    QString packagePath() const;

    Options options_;
    FeedUpdateDelegate& delegate_;
    Scheduler& scheduler_;
    platform::Logger logger_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QPointer<QNetworkReply> reply_;
    std::unique_ptr<QFile> download_;
    // Readable once the detached installer has ended.
    std::unique_ptr<QSocketNotifier> installerWatch_;
    int installerFd_ = -1;
    bool busy_ = false;
    QByteArray feedBytes_;
    QByteArray signature_;
    std::optional<shared::UpdateFeed::Item> offered_;
};

}  // namespace ferrow::app
