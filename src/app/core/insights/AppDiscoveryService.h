#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/DesktopEntryIndex.h"
#include "platform/Logger.h"

namespace ferrow::app {

// Names applications by their signing identifiers (the canonical path of the
// executable, or a pseudo-identifier of the statistics writers): display
// name and icon from the desktop entry whose Exec is that executable, the
// parent application of a helper (matched by path prefix at whole
// components, the longest prefix winning), and whether it is a system
// process. The cache starts with the statistics database's application
// rows (read on a worker thread together with the desktop entries) and is
// bounded; identifiers that got a fallback name are resolved again once the
// desktop entries have been read again. Main thread only.
class AppDiscoveryService : public QObject {
    Q_OBJECT
public:
    struct AppInfo {
        QString signingId;
        QString displayName;
        std::optional<QString> icon;    // the desktop entry's Icon (theme name or file)
        std::optional<QString> symbol;  // a symbol name for the pseudo-identifiers
        std::optional<QString> parentSigningId;
        bool isSystemProcess = false;

        bool operator==(const AppInfo&) const = default;
    };

    struct Options {
        std::filesystem::path supportDir;  // holds stats.db
        std::vector<std::filesystem::path> desktopDirectories = platform::DesktopEntryIndex::defaultDirectories();
        std::vector<std::filesystem::path> searchPath = platform::DesktopEntryIndex::defaultSearchPath();
        std::chrono::seconds refreshInterval = std::chrono::minutes(10);
        // Helper path (a file or a folder) -> the application it belongs to.
        std::vector<std::pair<QString, QString>> helperParents = defaultHelperParents();
        // Paths (files or folders) of operating-system processes.
        QStringList systemPrefixes = defaultSystemPrefixes();
        size_t cacheCapacity = 2048;
    };

    static std::vector<std::pair<QString, QString>> defaultHelperParents();
    static QStringList defaultSystemPrefixes();
    // `path` is `prefix` or lies below it, by whole components.
    static bool isUnder(const QString& path, const QString& prefix);

    AppDiscoveryService(Options options, platform::Logger logger, QObject* parent = nullptr);
    ~AppDiscoveryService() override;

    // The statistics rows and the desktop entries have been read.
    bool isLoaded() const { return index_ != nullptr; }
    size_t cacheSize() const { return cache_.size(); }

    // From the cache, else resolved and cached. A cached fallback name is
    // resolved again when the desktop entries have been read again.
    AppInfo appInfo(const QString& signingId);
    // A fresh resolution; the cache is not touched.
    AppInfo resolveAppInfo(const QString& signingId);
    // What an identifier is listed as: its application's (the parent's for a
    // helper) name and icon. Identifiers listed alike are one application
    // (copies of one program in several folders).
    QString listedAs(const QString& signingId);
    // The identifiers shown as one application: for "_system" every cached
    // system process; else the identifier, then in cache order the cached
    // helpers whose parent it is and the cached identifiers (no system
    // processes) listed as it is.
    QStringList relatedSigningIds(const QString& signingId) const;
    std::optional<QString> parentSigningId(const QString& signingId) const;
    bool isSystemProcess(const QString& signingId) const;

    // Reads the desktop entries again now.
    void reloadDesktopEntries();

signals:
    void loaded();
    void cacheChanged();

private:
    struct Cached {
        AppInfo info;
        bool fallback = false;
        uint64_t indexVersion = 0;
    };
    struct Shared;

    AppInfo resolve(const QString& signingId, bool& fallback);
    static QString listing(const AppInfo& info);
    // listedAs from the cache alone; empty when not cached.
    QString cachedListing(const QString& signingId) const;
    void store(const QString& signingId, Cached cached);
    uint64_t indexVersion() const;
    void adopt(std::unique_ptr<platform::DesktopEntryIndex> index,
               std::map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> rows);

    Options options_;
    platform::Logger logger_;
    std::unique_ptr<platform::DesktopEntryIndex> index_;
    uint64_t indexSwaps_ = 0;
    std::map<QString, Cached> cache_;
    std::deque<QString> order_;  // insertion order of the cache
    std::shared_ptr<Shared> shared_;
};

}  // namespace ferrow::app
