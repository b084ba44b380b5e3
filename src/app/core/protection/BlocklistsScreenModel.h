#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <memory>
#include <set>
#include <string>

#include "app/core/protection/CategoryCatalog.h"
#include "platform/Logger.h"

namespace ferrow::shared {
class SharedConfig;
}

namespace ferrow::app {

class BlocklistManager;
class BlocklistUpdateService;
class BlocklistVersionModel;
class BlocklistsNavigation;
class CategoryApplyController;
class Localizer;
class NotificationManager;
class ParentalLockManager;
class Preferences;
class SystemNotifications;

// The blocklists screen's state: the enabled category keys (known and
// extra), the catalogue sections as the page draws them, and every edit.
// `appear()` loads from config.json and never sends; each edit afterwards
// (a switch, or one selector choice) is one change, sent through the apply
// controller, which keeps one send in flight and sends only the latest
// waiting set. A failed send reloads config.json and shows the reason;
// nothing is posted or notified then. The daemon's announcement of a
// category change (from any client) reloads config.json too, unless a
// change of this application is on its way. Main thread only.
class BlocklistsScreenModel : public QObject {
    Q_OBJECT
    // One map per catalogue section (see sectionMap()).
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY isLockedChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool showExceptionsNote READ showExceptionsNote WRITE setShowExceptionsNote NOTIFY showExceptionsNoteChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
public:
    struct Services {
        shared::SharedConfig& config;
        Preferences& preferences;
        CategoryApplyController& apply;
        BlocklistVersionModel& versionModel;
        BlocklistManager* blocklist = nullptr;
        ParentalLockManager* parentalLock = nullptr;
        NotificationManager* notifications = nullptr;
        BlocklistsNavigation* navigation = nullptr;
        BlocklistUpdateService* updates = nullptr;
        const Localizer* localizer = nullptr;
        SystemNotifications* systemNotifications = nullptr;
    };
    using KeySet = CategoryCatalog::KeySet;

    BlocklistsScreenModel(Services services, platform::Logger logger, QObject* parent = nullptr);
    ~BlocklistsScreenModel() override;

    // The screen appears: refresh the catalogue, load config.json (nothing is
    // sent), reload the switch, act on a pending focus request.
    Q_INVOKABLE void appear();
    // One category switch (rows and the social selector).
    Q_INVOKABLE void toggleCategory(const QString& key, bool on);
    // One choice of an exclusive selector ("protectionLevel",
    // "threatIntelligence", "gambling"); an empty key chooses none.
    Q_INVOKABLE void chooseExclusive(const QString& selector, const QString& key);

    const KeySet& enabledKeys() const { return enabledKeys_; }
    KeySet extraEnabledKeys() const;
    CategoryCatalog::ParentMap parentByChild() const;

    QVariantList sections() const;
    bool isLocked() const;
    bool isLoading() const { return loading_; }
    bool showExceptionsNote() const { return showExceptionsNote_; }
    void setShowExceptionsNote(bool value);
    const QString& errorText() const { return errorText_; }

signals:
    void sectionsChanged();
    void isLockedChanged();
    void isLoadingChanged();
    void showExceptionsNoteChanged();
    void errorTextChanged();
    // Bring the section with this title to the top.
    void focusRequested(const QString& sectionTitle);

private:
    void load();
    void edit(KeySet keys);
    void send();
    void checkFocus();
    void setErrorText(const QString& text);
    QString text(const char* source) const;
    QVariantMap sectionMap(size_t index) const;

    Services services_;
    platform::Logger logger_;
    KeySet enabledKeys_;
    bool loading_ = false;
    bool showExceptionsNote_ = false;
    QString errorText_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ferrow::app
