#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "app/core/daemon/DaemonResult.h"
#include "app/core/protection/ExceptionPreferences.h"
#include "shared/ExceptionCatalog.h"

namespace ferrow::app {

class DaemonClient;
class Localizer;
class ParentalLockManager;

// The exceptions page: the catalogue's bundles with their effective state.
// The catalogue (exceptions.json; the built-in seed when it is missing or
// invalid), the configured and the loaded blocklist format are read on a
// worker thread; the daemon's two lists come from the daemon. A switch
// applies at once and is sent without a PIN; a failure shows its text and
// reads the lists back, and when that read fails too the switch goes back.
// While parental control is locked nothing changes. Main thread only.
class ExceptionsModel : public QObject {
    Q_OBJECT
    // Entries {id, title, note, domains, enabled, expanded}, in catalogue order.
    Q_PROPERTY(QVariantList bundles READ bundleRows NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasLoadedPreferences READ hasLoadedPreferences NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool filtersWithV4 READ filtersWithV4 NOTIFY changed)
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY changed)
    Q_PROPERTY(bool showRetry READ showRetry NOTIFY changed)
public:
    struct Calls {
        std::function<void(std::function<void(DaemonResult<ExceptionPreferences>)>)> getExceptionPreferences;
        std::function<void(const QString& id, bool enabled, bool defaultEnabled, std::function<void(DaemonAck)>)>
            setExceptionBundle;

        static Calls over(DaemonClient& client);
    };
    // What the worker read.
    struct Files {
        shared::ExceptionCatalog catalog;
        bool filtersWithV4 = true;
    };

    // `localizer` looks the bundles' title keys up; null: the titles as written.
    ExceptionsModel(std::filesystem::path supportDir, Calls calls, ParentalLockManager& lock,
                    const Localizer* localizer = nullptr, QObject* parent = nullptr);

    // The catalogue and the format check for a support folder (blocking).
    static Files readFiles(const std::filesystem::path& supportDir);
    // Off when opted out (also when in both sets), on when opted in, else the default.
    static bool isEnabled(const shared::ExceptionBundle& bundle, const ExceptionPreferences& choices);
    // The choices after switching one bundle: at most one set holds it, and
    // only when its state differs from the default.
    static ExceptionPreferences applyLocalChange(ExceptionPreferences choices, const QString& id, bool enabled,
                                                 bool defaultEnabled);

    const shared::ExceptionCatalog& catalog() const { return catalog_; }
    const ExceptionPreferences& choices() const { return choices_; }
    QVariantList bundleRows() const;
    // The title under its key in the chosen language, else the title as written.
    QString displayTitle(const shared::ExceptionBundle& bundle) const;
    // The note in the chosen language where the catalogues have it (the
    // built-in bundles' notes), else as written.
    QString displayNote(const shared::ExceptionBundle& bundle) const;
    bool isLoading() const { return isLoading_; }
    bool hasLoadedPreferences() const { return hasLoadedPreferences_; }
    QString errorMessage() const { return errorMessage_; }
    bool filtersWithV4() const { return filtersWithV4_; }
    bool isLocked() const;
    bool showRetry() const { return !errorMessage_.isEmpty() && !hasLoadedPreferences_ && !isLoading_; }

    // The page came on screen: every value back to its first state, then
    // the load. The answers of an earlier load are dropped.
    Q_INVOKABLE void load();
    Q_INVOKABLE void retryLoad();
    Q_INVOKABLE void setBundle(const QString& id, bool enabled);
    Q_INVOKABLE void toggleExpanded(const QString& id);

signals:
    void changed();

private:
    void loadExceptions();
    // `load`: the load it belongs to (0: none, always applied).
    void loadPreferences(std::function<void(std::optional<DaemonClientError>)> done, uint64_t load = 0);

    std::filesystem::path supportDir_;
    Calls calls_;
    ParentalLockManager& lock_;
    const Localizer* localizer_;
    uint64_t load_ = 0;  // counts the loads
    shared::ExceptionCatalog catalog_;
    ExceptionPreferences choices_;
    QSet<QString> expanded_;
    bool isLoading_ = true;
    bool hasLoadedPreferences_ = false;
    QString errorMessage_;
    bool filtersWithV4_ = true;
};

}  // namespace ferrow::app
