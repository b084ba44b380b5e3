/*
 * Backs the About page: it builds links under one base address, reads the credits from a resource
 * on demand, and carries the uninstall from button to sheet to service. requestUninstall only
 * opens the sheet; performUninstall then hands the chosen retention to the service, whose callback
 * raises the alert on failure. The service's running state and the settings lock share one signal,
 * since both decide whether the button is enabled. Setters emit only on a change, so writing back
 * the current value notifies nobody.
 */
#include "app/core/settings/AboutModel.h"

#include <QFile>

#include "app/core/settings/AcknowledgementList.h"

#include "app/core/foundation/LocalizedFormat.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/lifecycle/UninstallService.h"

namespace ferrow::app {

// uninstall_ is initialised from the member inputs_, so inputs_ must stay declared before it; the
// parameter has been moved from by then.
AboutModel::AboutModel(Inputs inputs, QObject* parent)
    : QObject(parent), inputs_(std::move(inputs)), uninstall_(inputs_.uninstall) {
    if (uninstall_) {
        connect(uninstall_, &UninstallService::isUninstallingChanged, this, &AboutModel::uninstallStateChanged);
    }
}

QString AboutModel::versionLine() const {
    const QString key = QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "Version %@ (%@)"));
    const QString format = inputs_.localizer ? inputs_.localizer->localized(key) : key;
    return LocalizedFormat::format(format, {inputs_.version.appVersion(), inputs_.version.buildNumber()});
}

// The base path loses its trailing slashes because the paths passed in bring their own: "/app/"
// with "/terms" gives "/app/terms", and an empty base path with "/" gives "/".
QUrl AboutModel::resolved(const QString& path) const {
    QUrl url = inputs_.websiteBase;
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    url.setPath(base + path);
    return url;
}

void AboutModel::open(const QUrl& url) {
    if (inputs_.openUrl && url.isValid()) inputs_.openUrl(url);
}

void AboutModel::openWebsite() { open(websiteUrl()); }
void AboutModel::openTerms() { open(termsUrl()); }
void AboutModel::openPrivacy() { open(privacyUrl()); }

bool AboutModel::isUninstalling() const { return uninstall_ && uninstall_->isUninstalling(); }

void AboutModel::setSettingsLockClosed(bool closed) {
    if (lockClosed_ == closed) return;
    lockClosed_ = closed;
    emit uninstallStateChanged();
}

void AboutModel::setShowingAcknowledgements(bool value) {
    if (showingAcknowledgements_ == value) return;
    showingAcknowledgements_ = value;
    emit showingAcknowledgementsChanged();
}

void AboutModel::setShowingUninstallSheet(bool value) {
    if (showingUninstallSheet_ == value) return;
    showingUninstallSheet_ = value;
    emit showingUninstallSheetChanged();
}

// Takes only raw values that name a retention, so performUninstall can convert the stored number
// back.
void AboutModel::setSelectedRetention(int value) {
    if (!shared::uninstallRetentionFromRawValue(value) || selectedRetention_ == value) return;
    selectedRetention_ = value;
    emit selectedRetentionChanged();
}

void AboutModel::setShowingError(bool value) {
    if (showingError_ == value) return;
    showingError_ = value;
    emit showingErrorChanged();
}

void AboutModel::requestUninstall() {
    if (lockClosed_ || isUninstalling()) return;
    setShowingUninstallSheet(true);
}

void AboutModel::performUninstall() {
    const auto retention = shared::uninstallRetentionFromRawValue(selectedRetention_)
                               .value_or(shared::UninstallRetention::keepSettings);
    if (!uninstall_) return;
    // Should the service report back after this model is destroyed, the QPointer reads null and
    // the result is dropped.
    QPointer<AboutModel> self(this);
    uninstall_->uninstall(retention, [self](std::optional<QString> error) {
        if (!self || !error) return;
        self->errorMessage_ = self->inputs_.localizer ? self->inputs_.localizer->localized(*error) : *error;
        // errorMessage notifies through showingErrorChanged, and setShowingError(true) returns
        // early while the alert is up. A further failure then has to emit the signal directly, or
        // the alert would keep the previous text.
        if (self->showingError_) {
            emit self->showingErrorChanged();
        } else {
            self->setShowingError(true);
        }
    });
}

QVariantList AboutModel::acknowledgements() const {
    QFile file(inputs_.acknowledgementsPath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QString error;
    const std::optional<AcknowledgementList> list = AcknowledgementList::parse(file.readAll(), error);
    if (!list) return {};
    QVariantList entries;
    for (const AcknowledgementList::Entry& entry : list->entries) {
        entries.append(QVariantMap{
            {QStringLiteral("name"), entry.name},
            {QStringLiteral("license"), entry.license},
            {QStringLiteral("description"),
             inputs_.localizer ? inputs_.localizer->localized(entry.description) : entry.description},
            {QStringLiteral("address"), entry.address},
            {QStringLiteral("linkText"), AcknowledgementList::linkText(entry.address).value_or(QString())},
        });
    }
    return entries;
}

QString AboutModel::acknowledgementNotice() const {
    QFile file(inputs_.acknowledgementsPath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QString error;
    const std::optional<AcknowledgementList> list = AcknowledgementList::parse(file.readAll(), error);
    if (!list) return {};
    return inputs_.localizer ? inputs_.localizer->localized(list->notice) : list->notice;
}

// Applies the same test that decides whether an entry shows a link, so an address without link
// text opens nothing.
void AboutModel::openAddress(const QString& address) {
    if (AcknowledgementList::linkText(address)) open(QUrl(address));
}

// The settings lock and a running uninstall are left as they are: they mirror state outside the
// page.
void AboutModel::reset() {
    setShowingAcknowledgements(false);
    setShowingUninstallSheet(false);
    setSelectedRetention(1);
    setShowingError(false);
    errorMessage_.clear();
}

}  // namespace ferrow::app
