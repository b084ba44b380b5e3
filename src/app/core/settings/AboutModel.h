#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <functional>

#include "app/core/foundation/AppVersion.h"

namespace ferrow::app {

class Localizer;
class UninstallService;

// The About page: the version line, the links to the product's web site
// (home, "/terms", "/privacy" under one base address fixed by the build),
// opened through the URL opener, the acknowledgements sheet, and the
// uninstall button: disabled while an uninstall runs or while the settings
// lock is closed (then also dimmed to half opacity and inert), opening the
// uninstall sheet with the retention chosen last (keepSettings at first),
// whose confirmation runs the uninstall service and shows a failure in an
// alert. reset() is a freshly built page. Main thread.
class AboutModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    // "1.2 (45)", as the settings page's version lines show it.
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QUrl websiteUrl READ websiteUrl CONSTANT)
    Q_PROPERTY(QUrl termsUrl READ termsUrl CONSTANT)
    Q_PROPERTY(QUrl privacyUrl READ privacyUrl CONSTANT)
    Q_PROPERTY(bool isUninstalling READ isUninstalling NOTIFY uninstallStateChanged)
    Q_PROPERTY(bool uninstallEnabled READ uninstallEnabled NOTIFY uninstallStateChanged)
    Q_PROPERTY(double uninstallOpacity READ uninstallOpacity NOTIFY uninstallStateChanged)
    Q_PROPERTY(bool showingAcknowledgements READ showingAcknowledgements WRITE setShowingAcknowledgements NOTIFY
                   showingAcknowledgementsChanged)
    Q_PROPERTY(bool showingUninstallSheet READ showingUninstallSheet WRITE setShowingUninstallSheet NOTIFY
                   showingUninstallSheetChanged)
    Q_PROPERTY(int selectedRetention READ selectedRetention WRITE setSelectedRetention NOTIFY selectedRetentionChanged)
    Q_PROPERTY(bool showingError READ showingError WRITE setShowingError NOTIFY showingErrorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY showingErrorChanged)
    Q_PROPERTY(QVariantList acknowledgements READ acknowledgements CONSTANT)
    Q_PROPERTY(QString acknowledgementNotice READ acknowledgementNotice CONSTANT)
public:
    // The acknowledgements resource of the QML module.
    static constexpr const char* acknowledgementsResource = ":/qt/qml/Ferrow/acknowledgements.json";

    struct Inputs {
        UninstallService* uninstall = nullptr;
        const Localizer* localizer = nullptr;
        std::function<void(const QUrl&)> openUrl;
        QUrl websiteBase;
        AppVersion version = AppVersion::current();
        // Where the acknowledgements are read from.
        QString acknowledgementsPath = QString::fromLatin1(acknowledgementsResource);
    };

    explicit AboutModel(Inputs inputs, QObject* parent = nullptr);

    QString versionLine() const;
    QString versionText() const { return inputs_.version.appVersion() + QStringLiteral(" (") + inputs_.version.buildNumber() + QLatin1Char(')'); }
    QUrl websiteUrl() const { return resolved(QStringLiteral("/")); }
    QUrl termsUrl() const { return resolved(QStringLiteral("/terms")); }
    QUrl privacyUrl() const { return resolved(QStringLiteral("/privacy")); }

    bool isUninstalling() const;
    bool settingsLockClosed() const { return lockClosed_; }
    void setSettingsLockClosed(bool closed);
    bool uninstallEnabled() const { return !isUninstalling() && !lockClosed_; }
    double uninstallOpacity() const { return lockClosed_ ? 0.5 : 1.0; }

    bool showingAcknowledgements() const { return showingAcknowledgements_; }
    void setShowingAcknowledgements(bool value);
    bool showingUninstallSheet() const { return showingUninstallSheet_; }
    void setShowingUninstallSheet(bool value);
    int selectedRetention() const { return selectedRetention_; }
    void setSelectedRetention(int value);
    bool showingError() const { return showingError_; }
    void setShowingError(bool value);
    QString errorMessage() const { return errorMessage_; }
    // Each entry as {name, license, description (localized), address, linkText}
    // (linkText empty: no link); empty when the resource cannot be read.
    QVariantList acknowledgements() const;
    QString acknowledgementNotice() const;
    Q_INVOKABLE void openAddress(const QString& address);

    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE void openTerms();
    Q_INVOKABLE void openPrivacy();
    // The uninstall button; nothing while the settings lock is closed.
    Q_INVOKABLE void requestUninstall();
    // The sheet's confirmation.
    Q_INVOKABLE void performUninstall();
    // A freshly built page: sheets closed, no error, keepSettings.
    Q_INVOKABLE void reset();

signals:
    void uninstallStateChanged();
    void showingAcknowledgementsChanged();
    void showingUninstallSheetChanged();
    void selectedRetentionChanged();
    void showingErrorChanged();

private:
    QUrl resolved(const QString& path) const;
    void open(const QUrl& url);

    Inputs inputs_;
    QPointer<UninstallService> uninstall_;
    bool lockClosed_ = false;
    bool showingAcknowledgements_ = false;
    bool showingUninstallSheet_ = false;
    int selectedRetention_ = 1;
    bool showingError_ = false;
    QString errorMessage_;
};

}  // namespace ferrow::app
