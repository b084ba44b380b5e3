/*
 * Supplies the rows of exception bundles and carries the user's switches to the daemon. A load
 * reads the catalogue and format state on a pool thread, returns to the application's thread to
 * store them, and then asks the daemon for the choices. Each load takes a number from `load_`, by
 * which answers to an earlier one are recognised and dropped. A switch is shown at once and
 * corrected if the daemon refuses it. The view is told of all this through the single signal
 * `changed`.
 */
#include "app/core/protection/ExceptionsModel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QVariantMap>

#include "app/core/daemon/DaemonClient.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/parental/ParentalLockManager.h"
#include "shared/ProxyRuntimeStatus.h"
#include "shared/SharedConfig.h"

namespace ferrow::app {

// The calls keep a bare pointer to the client, which must therefore outlive them.
ExceptionsModel::Calls ExceptionsModel::Calls::over(DaemonClient& client) {
    DaemonClient* c = &client;
    Calls calls;
    calls.getExceptionPreferences = [c](auto done) { c->getExceptionPreferences(std::move(done)); };
    calls.setExceptionBundle = [c](const QString& id, bool enabled, bool defaultEnabled, auto done) {
        c->setExceptionBundle(id, enabled, defaultEnabled, std::nullopt, std::move(done));
    };
    return calls;
}

ExceptionsModel::ExceptionsModel(std::filesystem::path supportDir, Calls calls, ParentalLockManager& lock,
                                 const Localizer* localizer, QObject* parent)
    : QObject(parent),
      supportDir_(std::move(supportDir)),
      calls_(std::move(calls)),
      lock_(lock),
      localizer_(localizer),
      catalog_(shared::ExceptionCatalog::builtInSeed()) {
    // The lock state and the translated texts are computed when asked for, not stored, so a change
    // in either needs no more than the signal.
    connect(&lock_, &ParentalLockManager::isEnabledChanged, this, &ExceptionsModel::changed);
    connect(&lock_, &ParentalLockManager::isLockedChanged, this, &ExceptionsModel::changed);
    if (localizer_) connect(localizer_, &Localizer::languageChanged, this, &ExceptionsModel::changed);
}

// The built-in catalogue's title keys and notes, for the translation catalogues.
[[maybe_unused]] static const char* const builtInTitleKeys[] = {
    QT_TRANSLATE_NOOP("Ferrow", "exception.metaGraph.title"),
    QT_TRANSLATE_NOOP("Ferrow", "exception.metaLogin.title"),
    QT_TRANSLATE_NOOP("Ferrow", "exception.whatsapp.title"),
    QT_TRANSLATE_NOOP("Ferrow", "exception.linkedinEmbeds.title"),
};
// displayNote uses the note itself as the lookup key, so an entry here serves a bundle only if the
// wording is identical.
[[maybe_unused]] static const char* const builtInNotes[] = {
    QT_TRANSLATE_NOOP("Ferrow", "Meta's Graph API serves comments and feeds, and also carries engagement tracking."),
    QT_TRANSLATE_NOOP("Ferrow", "Used by other sites to sign you in, and by Meta to track you across them."),
    QT_TRANSLATE_NOOP("Ferrow", "WhatsApp's API endpoint, which also reports usage to Meta."),
    QT_TRANSLATE_NOOP("Ferrow", "Powers embedded LinkedIn content and Sign in with LinkedIn, and tracks it."),
};

// Runs on a pool thread, so it is given the directory and returns its findings without touching
// the model.
ExceptionsModel::Files ExceptionsModel::readFiles(const std::filesystem::path& supportDir) {
    Files files{shared::ExceptionCatalog::builtInSeed(), true};
    try {
        // When load returns nothing, the seed set above stays in place.
        if (auto installed = shared::ExceptionCatalog::load(supportDir / "exceptions.json")) files.catalog = *installed;
    } catch (const std::exception&) {
        // An invalid catalogue counts as none: the seed stands.
    }
    shared::SharedConfig config(supportDir, platform::Logger("quenmark.tolvanemac", "ExceptionsScreen", {}));
    // Both the configuration and the running proxy must report format 4. If the configuration says
    // 4 but the proxy has loaded 3, the result is false.
    if (config.readConfig().blocklistFormatVersion != 4) {
        files.filtersWithV4 = false;
    } else {
        files.filtersWithV4 = shared::ProxyRuntimeStatus::read(supportDir).blocklistFormatLoaded == 4;
    }
    return files;
}

// An opt-out is tested first and wins should an id be in both sets; the bundle's default decides
// when it is in neither.
bool ExceptionsModel::isEnabled(const shared::ExceptionBundle& bundle, const ExceptionPreferences& choices) {
    const QString id = QString::fromStdString(bundle.id);
    if (choices.optedOut.contains(id)) return false;
    if (choices.optedIn.contains(id)) return true;
    return bundle.defaultEnabled;
}

// Clearing both sets first leaves the id in one of them at most, and only a departure from the
// default is recorded. With a default of on, switching off puts the id in optedOut; switching on
// again leaves it in neither.
ExceptionPreferences ExceptionsModel::applyLocalChange(ExceptionPreferences choices, const QString& id, bool enabled,
                                                       bool defaultEnabled) {
    choices.optedOut.remove(id);
    choices.optedIn.remove(id);
    if (enabled != defaultEnabled) (enabled ? choices.optedIn : choices.optedOut).insert(id);
    return choices;
}

QString ExceptionsModel::displayTitle(const shared::ExceptionBundle& bundle) const {
    if (bundle.titleKey && localizer_) {
        const QString key = QString::fromStdString(*bundle.titleKey);
        const QString text = localizer_->localized(key);
        // Getting the key back means there is no translation, so the bundle's own title is used.
        if (text != key) return text;
    }
    return QString::fromStdString(bundle.title);
}

QString ExceptionsModel::displayNote(const shared::ExceptionBundle& bundle) const {
    if (!bundle.note) return {};
    const QString note = QString::fromStdString(*bundle.note);
    return localizer_ ? localizer_->localized(note) : note;
}

// Built afresh on each call from the catalogue, the choices and the expanded ids, so it reflects
// their values at that moment.
QVariantList ExceptionsModel::bundleRows() const {
    QVariantList rows;
    for (const auto& bundle : catalog_.bundles) {
        QVariantMap row;
        const QString id = QString::fromStdString(bundle.id);
        row[QStringLiteral("id")] = id;
        row[QStringLiteral("title")] = displayTitle(bundle);
        row[QStringLiteral("note")] = displayNote(bundle);
        QStringList domains;
        for (const auto& domain : bundle.domains) domains.append(QString::fromStdString(domain));
        row[QStringLiteral("domains")] = domains;
        row[QStringLiteral("enabled")] = isEnabled(bundle, choices_);
        row[QStringLiteral("expanded")] = expanded_.contains(id);
        rows.append(row);
    }
    return rows;
}

bool ExceptionsModel::isLocked() const { return lock_.isLockActive(); }

// The cleared state is signalled before the background read begins, so the view does not show the
// last visit's choices meanwhile.
void ExceptionsModel::load() {
    // Each visit starts from the built-in catalogue and nothing read yet.
    catalog_ = shared::ExceptionCatalog::builtInSeed();
    choices_ = {};
    expanded_.clear();
    isLoading_ = true;
    hasLoadedPreferences_ = false;
    errorMessage_.clear();
    filtersWithV4_ = true;
    emit changed();
    loadExceptions();
}

// Raising `load_` makes earlier loads obsolete: if load 1 finishes while `load_` is 2, its files
// and its preferences are both ignored.
void ExceptionsModel::loadExceptions() {
    const uint64_t load = ++load_;
    QPointer<ExceptionsModel> self(this);
    const std::filesystem::path supportDir = supportDir_;
    QThreadPool::globalInstance()->start([self, supportDir, load] {
        Files files = readFiles(supportDir);
        // Queued to the application object, so the model is tested and changed on that object's
        // thread, not on the pool's.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, load, files = std::move(files)] {
                if (!self || load != self->load_) return;
                self->catalog_ = files.catalog;
                self->filtersWithV4_ = files.filtersWithV4;
                emit self->changed();
                // Asked once the catalogue is in place. The callback clears `isLoading_` on
                // success and failure alike, and needs no test of `self` because loadPreferences
                // makes one before calling it.
                self->loadPreferences(
                    [self](std::optional<DaemonClientError> error) {
                        if (error) self->errorMessage_ = error->errorDescription();
                        self->isLoading_ = false;
                        emit self->changed();
                    },
                    load);
            },
            Qt::QueuedConnection);
    });
}

// Unlike `load`, this keeps the present catalogue, choices and expanded rows while reading again.
void ExceptionsModel::retryLoad() {
    errorMessage_.clear();
    isLoading_ = true;
    emit changed();
    loadExceptions();
}

// Passes `done` the error, or nothing on success; a failure leaves the current choices untouched.
// A `load` of 0 skips the comparison with `load_`, for requests that belong to no load. When the
// model is gone or the answer is outdated, `done` is not called.
void ExceptionsModel::loadPreferences(std::function<void(std::optional<DaemonClientError>)> done, uint64_t load) {
    QPointer<ExceptionsModel> self(this);
    calls_.getExceptionPreferences([self, done, load](DaemonResult<ExceptionPreferences> result) {
        // The answer to an earlier load is dropped.
        if (!self || (load != 0 && load != self->load_)) return;
        if (!result.ok()) {
            done(result.error());
            return;
        }
        self->choices_ = result.value();
        self->hasLoadedPreferences_ = true;
        emit self->changed();
        done(std::nullopt);
    });
}

// Does nothing while locked or for an id the catalogue lacks. Otherwise the choice is applied
// locally first and then sent; success needs no further step.
void ExceptionsModel::setBundle(const QString& id, bool enabled) {
    if (isLocked()) return;
    const auto found = std::find_if(catalog_.bundles.begin(), catalog_.bundles.end(),
                                    [&](const auto& bundle) { return QString::fromStdString(bundle.id) == id; });
    if (found == catalog_.bundles.end()) return;
    const bool defaultEnabled = found->defaultEnabled;
    errorMessage_.clear();
    choices_ = applyLocalChange(choices_, id, enabled, defaultEnabled);
    emit changed();
    QPointer<ExceptionsModel> self(this);
    calls_.setExceptionBundle(id, enabled, defaultEnabled, [self, id, enabled, defaultEnabled](DaemonAck result) {
        if (!self || result.ok()) return;
        self->errorMessage_ = result.error().errorDescription();
        emit self->changed();
        // After a refusal the daemon's own record replaces the local guess. Only if that cannot be
        // read either is the switch reversed by hand: a bundle on by default and just switched off
        // leaves optedOut again. The first error's text stays on display.
        self->loadPreferences([self, id, enabled, defaultEnabled](std::optional<DaemonClientError> error) {
            if (!self || !error) return;
            self->choices_ = applyLocalChange(self->choices_, id, !enabled, defaultEnabled);
            emit self->changed();
        });
    });
}

void ExceptionsModel::toggleExpanded(const QString& id) {
    // A successful removal means the row was open and is now closed; otherwise it is opened.
    if (!expanded_.remove(id)) expanded_.insert(id);
    emit changed();
}

}  // namespace ferrow::app
