#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "format/V4Manifest.h"
#include "shared/BlocklistUpdaterStatus.h"
#include "shared/ExceptionCatalog.h"
#include "shared/InstalledBlocklistInfo.h"
#include "updater/Console.h"
#include "updater/DownloadClient.h"
#include "updater/ExitCode.h"
#include "updater/FileInstaller.h"
#include "updater/UpdaterEnvironment.h"
#include "updater/UpdaterStatusReporter.h"

namespace ferrow::updater {

// FerrowUpdater: one job per start. Either brings the exceptions catalogue
// and the installed blocklist up to date under updater.lock, or removes old
// backups and stale staging files.
class TolvaneUpdater {
public:
    static constexpr const char* lockFileName = "updater.lock";
    static constexpr int maxAttempts = 3;
    static constexpr int retryDelaySeconds[] = {5, 10, 20};
    static constexpr int64_t legacyDecompressedCap = DownloadClient::sizeCap;
    static constexpr std::chrono::seconds backupMaxAge{604800};
    // The documents fetched whole: the V4 manifest (its category registry,
    // blocks and statistics take a few KiB to some hundred), the legacy
    // metadata (eight fields) and the exceptions catalogue.
    static constexpr int64_t manifestSizeLimit = static_cast<int64_t>(format::V4Manifest::maxFileBytes);
    static constexpr int64_t metadataSizeLimit = static_cast<int64_t>(shared::InstalledBlocklistInfo::v3MetadataMaxBytes);
    static constexpr int64_t catalogSizeLimit = static_cast<int64_t>(shared::ExceptionCatalog::maxFileBytes);

    TolvaneUpdater(UpdaterEnvironment environment, std::ostream& out);
    ~TolvaneUpdater();

    // The whole run for an argument list (the program path included).
    ExitCode run(const std::vector<std::string>& arguments);

    static std::string usageText();

    // The steps of a run; `console` must be set up by run() or setVerbose().
    void setVerbose(bool verbose);
    ExitCode updateV4Blocklist(bool force, UpdaterStatusReporter& reporter);
    ExitCode updateV3Blocklist(bool force, UpdaterStatusReporter& reporter);
    void refreshExceptionCatalog();
    void cleanup();
    // Removes the <name>.tmp-XXXXXX files older than a minute that a killed
    // updater left beside the files it replaces; the caller holds updater.lock.
    void removeStaleTemporaries();

    // A decimal integer with an optional sign and nothing else.
    static std::optional<int64_t> parseInteger(const std::string& text);

private:
    struct ArtifactJob;
    struct Failure;
    // Download attempts, verification and installation; success or the exit code.
    ExitCode downloadAndInstall(const ArtifactJob& job, UpdaterStatusReporter& reporter);
    // The installed artifact's SHA-256: from its description (the V4
    // manifest or the legacy metadata), else measured. A description that is
    // there but cannot be used is logged once and `descriptionUnusable` set.
    std::optional<std::string> installedSha256(const std::filesystem::path& description,
                                               const std::filesystem::path& artifact, bool v4,
                                               bool& descriptionUnusable) const;
    void recordInstallation(int64_t domainCount);
    void post(const char* name);
    std::filesystem::path file(const std::string& name) const { return environment_.supportDir / name; }

    UpdaterEnvironment environment_;
    std::ostream& out_;
    std::unique_ptr<Console> console_;
    DownloadClient client_;
    FileInstaller installer_;
};

}  // namespace ferrow::updater
