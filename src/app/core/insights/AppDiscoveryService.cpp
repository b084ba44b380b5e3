/*
 * Turns signing ids into names, icons and parent applications and keeps the results in a bounded
 * cache. The constructor sends a pool worker to read the statistics rows and the desktop entries,
 * and adopt() takes them over on the service's own thread. Until then a path gets a name derived
 * from the id, marked as a fallback, which appInfo() resolves again once the index version has
 * moved. relatedSigningIds() reads only the cache, so its answer depends on what appInfo() or
 * adopt() has stored before.
 */
#include "app/core/insights/AppDiscoveryService.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QThreadPool>
#include <algorithm>
#include <mutex>

#include "shared/StatsDatabase.h"

namespace ferrow::app {

namespace {

const QString systemId = QStringLiteral("_system");
const QString unsignedId = QStringLiteral("_unsigned");
const QString unknownId = QStringLiteral("_unknown");

std::optional<QString> nonEmpty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return QString::fromStdString(text);
}

// The two prefixes are 10 and 5 characters long, so "_pid_412" becomes "Process 412". Other ids
// give their last part: "/usr/bin/curl" is split at slashes and gives "curl", "org.example.Mail"
// is split at dots and gives "Mail". An id made of separators alone has no parts and is returned
// whole.
QString fallbackName(const QString& signingId) {
    if (signingId.startsWith(QStringLiteral("_unsigned_"))) return signingId.mid(10);
    if (signingId.startsWith(QStringLiteral("_pid_")))
        return QCoreApplication::translate("Ferrow", "Process %1").arg(signingId.mid(5));
    const QChar separator = signingId.startsWith(u'/') ? u'/' : u'.';
    const QStringList parts = signingId.split(separator, Qt::SkipEmptyParts);
    return parts.isEmpty() ? signingId : parts.last();
}

}  // namespace

// Lets the loading worker reach the service while it lives.
struct AppDiscoveryService::Shared {
    // Guards owner. The worker holds it from the null test until its call is queued, so the
    // destructor cannot finish in between.
    std::mutex mutex;
    AppDiscoveryService* owner = nullptr;
};

std::vector<std::pair<QString, QString>> AppDiscoveryService::defaultHelperParents() {
    // Everything a browser or office suite runs from its own folder (crash
    // handlers, sandboxed helpers) counts as that application, named by the
    // executable its desktop entry starts.
    return {
        {"/usr/lib/firefox-esr", "/usr/lib/firefox-esr/firefox-esr"},
        {"/usr/lib/firefox", "/usr/lib/firefox/firefox"},
        {"/usr/lib/thunderbird", "/usr/lib/thunderbird/thunderbird"},
        {"/usr/lib/chromium", "/usr/bin/chromium"},
        {"/opt/google/chrome", "/opt/google/chrome/google-chrome"},
        {"/usr/lib/libreoffice/program", "/usr/lib/libreoffice/program/soffice"},
    };
}

QStringList AppDiscoveryService::defaultSystemPrefixes() {
    return {"/usr/sbin", "/sbin", "/usr/lib/systemd", "/lib/systemd", "/usr/libexec", "/usr/lib/apt",
            "/usr/lib/NetworkManager", "/usr/lib/snapd", "/usr/lib/packagekit", "/usr/bin/dbus-daemon",
            "/usr/bin/dbus-broker"};
}

// Compares whole path components: "/usr/lib/firefox" covers itself and
// "/usr/lib/firefox/crashreporter", but not "/usr/lib/firefox-esr/firefox-esr", because a slash is
// added before the comparison. Ids that are not absolute paths, such as "_system", never match.
bool AppDiscoveryService::isUnder(const QString& path, const QString& prefix) {
    QString folder = prefix;
    while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
    if (folder.isEmpty() || !path.startsWith(u'/')) return false;
    return path == folder || path.startsWith(folder + u'/');
}

AppDiscoveryService::AppDiscoveryService(Options options, platform::Logger logger, QObject* parent)
    : QObject(parent), options_(std::move(options)), logger_(std::move(logger)), shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
    // The statistics rows and the desktop entries are read off the main
    // thread, on the global pool (the application waits for it before it ends).
    QThreadPool::globalInstance()->start([shared = shared_, options = options_, logger = logger_] {
        // The slow reading uses copies and locals, so it needs no lock and may outlast the
        // service.
        auto index = std::make_unique<platform::DesktopEntryIndex>(options.desktopDirectories, options.searchPath,
                                                                   options.refreshInterval);
        index->reload();
        std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> rows;
        // Without a database file rows stays empty, and the index alone is handed over.
        if (!options.supportDir.empty() && std::filesystem::exists(options.supportDir / shared::StatsDatabase::fileName)) {
            shared::StatsDatabase database(options.supportDir, logger, std::chrono::system_clock::now,
                                           shared::StatsDatabase::defaultQueryLogRowLimit,
                                           shared::StatsDatabase::Role::reader);
            for (const auto& [id, metadata] : database.getAppMetadata()) {
                rows[id] = {metadata.displayName, metadata.bundleIdentifier};
            }
        }
        std::lock_guard lock(shared->mutex);
        if (!shared->owner) return;
        // Queued, so adopt() runs in the owner's event loop and the mutex is held just long enough
        // to post. Qt discards a call still pending when the owner is destroyed.
        QMetaObject::invokeMethod(
            shared->owner,
            [owner = shared->owner, index = std::shared_ptr<platform::DesktopEntryIndex>(std::move(index)),
             rows = std::move(rows)]() mutable {
                owner->adopt(std::make_unique<platform::DesktopEntryIndex>(std::move(*index)), std::move(rows));
            },
            Qt::QueuedConnection);
    });
}

AppDiscoveryService::~AppDiscoveryService() {
    // Waits for a worker that is about to post; one that comes later finds owner null and returns.
    std::lock_guard lock(shared_->mutex);
    shared_->owner = nullptr;
}

// A new index may repeat a generation number of the old one, so the count of swaps sits above the
// low 32 bits. One swap and generation 3 give 4294967299. Zero stands for no index yet.
uint64_t AppDiscoveryService::indexVersion() const {
    return index_ ? (indexSwaps_ << 32) + index_->generation() : 0;
}

void AppDiscoveryService::adopt(std::unique_ptr<platform::DesktopEntryIndex> index,
                                std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> rows) {
    // The index goes in first: the icon lookup and the version stored with each entry below depend
    // on it.
    index_ = std::move(index);
    ++indexSwaps_;
    for (const auto& [id, row] : rows) {
        const auto& [displayName, bundleIdentifier] = row;
        if (!displayName) continue;
        const QString signingId = QString::fromStdString(id);
        // An id requested while the loading was under way keeps its entry. If that is a fallback,
        // its older version makes appInfo() resolve it again.
        if (cache_.count(signingId)) continue;
        AppInfo info;
        info.signingId = signingId;
        info.displayName = QString::fromStdString(*displayName);
        if (bundleIdentifier) {
            if (auto entry = index_->findByDesktopId(*bundleIdentifier)) info.icon = nonEmpty(entry->icon);
        }
        info.parentSigningId = parentSigningId(signingId);
        info.isSystemProcess = isSystemProcess(signingId);
        // Stored as not a fallback, so appInfo() returns the recorded name as long as the entry
        // stays cached.
        store(signingId, {info, false, indexVersion()});
    }
    logger_.info("Application names loaded: %zu from the statistics database", rows.size());
    emit loaded();
    emit cacheChanged();
}

void AppDiscoveryService::reloadDesktopEntries() {
    if (index_) index_->reload();
}

void AppDiscoveryService::store(const QString& signingId, Cached cached) {
    auto found = cache_.find(signingId);
    // Replacing an entry keeps its place in order_, so each id is listed there once and resolving
    // it again does not delay its eviction.
    if (found != cache_.end()) {
        found->second = std::move(cached);
        return;
    }
    cache_.emplace(signingId, std::move(cached));
    order_.push_back(signingId);
    // Bounded: the entry cached first makes room.
    while (cache_.size() > options_.cacheCapacity && !order_.empty()) {
        // The map entry goes before the pop, because front() is the key to erase. With a capacity
        // of 3 and A, B and C cached, storing D evicts A.
        cache_.erase(order_.front());
        order_.pop_front();
    }
}

AppDiscoveryService::AppInfo AppDiscoveryService::appInfo(const QString& signingId) {
    auto found = cache_.find(signingId);
    if (found != cache_.end()) {
        // Only fallbacks get another try, since a desktop entry for them may turn up later.
        if (!found->second.fallback) return found->second.info;
        // A refresh can change the index version, so it has to come before the comparison.
        if (index_) index_->refreshIfStale();
        if (found->second.indexVersion == indexVersion()) return found->second.info;
    }
    bool fallback = false;
    AppInfo info = resolve(signingId, fallback);
    // Compared before store() overwrites the old entry. resolve() leaves the cache alone, so the
    // iterator is still valid. A fallback that resolves to the same info gets the new version
    // without a cacheChanged().
    const bool changed = found == cache_.end() || !(found->second.info == info);
    store(signingId, {info, fallback, indexVersion()});
    if (changed) emit cacheChanged();
    return info;
}

// Neither reads nor fills the cache, and so emits nothing.
AppDiscoveryService::AppInfo AppDiscoveryService::resolveAppInfo(const QString& signingId) {
    bool fallback = false;
    return resolve(signingId, fallback);
}

AppDiscoveryService::AppInfo AppDiscoveryService::resolve(const QString& signingId, bool& fallback) {
    AppInfo info;
    info.signingId = signingId;
    fallback = false;
    // Both ids get the same name and symbol, so once cached they share a listing and
    // relatedSigningIds() counts them together.
    if (signingId == unsignedId || signingId == unknownId) {
        info.displayName = QCoreApplication::translate("Ferrow", "Other Apps");
        info.symbol = QStringLiteral("questionmark.app");
        return info;
    }
    if (signingId == systemId) {
        info.displayName = QCoreApplication::translate("Ferrow", "System Services");
        info.symbol = QStringLiteral("gearshape.2.fill");
        info.isSystemProcess = true;
        return info;
    }
    info.isSystemProcess = isSystemProcess(signingId);
    info.parentSigningId = parentSigningId(signingId);
    // A helper is looked up under its parent's path and takes the parent's name and icon. Without
    // an entry the name comes from the helper's own id, not from the parent's.
    const QString application = info.parentSigningId.value_or(signingId);
    std::optional<platform::DesktopEntryIndex::Entry> entry;
    if (index_ && application.startsWith(u'/')) entry = index_->find(application.toStdString());
    if (entry) {
        info.displayName = QString::fromStdString(entry->name);
        info.icon = nonEmpty(entry->icon);
    } else {
        info.displayName = fallbackName(signingId);
        fallback = true;
    }
    return info;
}

std::optional<QString> AppDiscoveryService::parentSigningId(const QString& signingId) const {
    std::optional<std::pair<QString, QString>> best;
    for (const auto& [helper, parent] : options_.helperParents) {
        // The application's main executable often lies in its own helper folder, and the second
        // test keeps it from becoming its own parent.
        if (!isUnder(signingId, helper) || parent == signingId) continue;
        // The longest matching folder wins: for "/a/b/tool", a helper folder "/a/b" beats "/a",
        // whatever their order in the options.
        if (!best || helper.size() > best->first.size()) best = std::make_pair(helper, parent);
    }
    if (!best) return std::nullopt;
    return best->second;
}

bool AppDiscoveryService::isSystemProcess(const QString& signingId) const {
    return std::any_of(options_.systemPrefixes.begin(), options_.systemPrefixes.end(),
                       [&](const QString& prefix) { return isUnder(signingId, prefix); });
}

// The result serves as a comparison key: two infos with equal name, icon and symbol give the same
// text. A missing icon or symbol counts as empty.
QString AppDiscoveryService::listing(const AppInfo& info) {
    return info.displayName + u'\n' + info.icon.value_or(QString()) + u'\n' + info.symbol.value_or(QString());
}

QString AppDiscoveryService::listedAs(const QString& signingId) {
    // A copy, so it stays usable if looking up the parent evicts this entry.
    const AppInfo info = appInfo(signingId);
    return listing(info.parentSigningId ? appInfo(*info.parentSigningId) : info);
}

// Empty when the id, or the parent it is listed under, is not cached.
QString AppDiscoveryService::cachedListing(const QString& signingId) const {
    auto found = cache_.find(signingId);
    if (found == cache_.end()) return QString();
    const AppInfo& info = found->second.info;
    if (!info.parentSigningId) return listing(info);
    auto parent = cache_.find(*info.parentSigningId);
    return parent == cache_.end() ? QString() : listing(parent->second.info);
}

QStringList AppDiscoveryService::relatedSigningIds(const QString& signingId) const {
    QStringList related;
    // This id stands for the cached system processes. With none cached the list is empty, and
    // AppDetailModel then shows no figures.
    if (signingId == systemId) {
        for (const auto& id : order_) {
            if (cache_.at(id).info.isSystemProcess) related.push_back(id);
        }
        return related;
    }
    // The id itself comes first even when it is not cached, so its own traffic is counted.
    related.push_back(signingId);
    const QString listed = cachedListing(signingId);
    for (const auto& id : order_) {
        if (id == signingId) continue;
        const AppInfo& info = cache_.at(id).info;
        // Helpers match through their parent, other ids by an equal listing, such as two paths
        // with one name and icon. System processes are kept out of the second match, and the empty
        // test stops uncached listings from matching each other.
        if (info.parentSigningId == signingId ||
            (!info.isSystemProcess && !listed.isEmpty() && cachedListing(id) == listed)) {
            related.push_back(id);
        }
    }
    return related;
}

}  // namespace ferrow::app
