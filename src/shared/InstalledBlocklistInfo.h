#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "format/V4Manifest.h"

namespace ferrow::shared {

// Which blocklist is installed in the support folder, and since when, read
// from its description file and the blocklist file's size and date.
// Nothing fails: whatever cannot be read stays absent.
struct InstalledBlocklistInfo {
    using Date = std::chrono::system_clock::time_point;

    static constexpr const char* v4BlocklistFile = "blocklist-v4.bin";
    static constexpr const char* v4ManifestFile = "blocklist-v4-manifest.json";
    static constexpr const char* v3BlocklistFile = "blocklist.bin";
    static constexpr const char* v3MetadataFile = "blocklist-metadata.json";
    // The largest legacy description read (a larger one counts as damaged;
    // the manifest's is format::V4Manifest::maxFileBytes).
    static constexpr size_t v3MetadataMaxBytes = 64 * 1024;

    int64_t formatVersion = 0;
    std::optional<std::string> version;
    std::optional<std::string> buildId;
    std::optional<Date> published;
    std::optional<int64_t> domainCount;
    // Present together, exactly when the blocklist file exists.
    std::optional<int64_t> fileSize;
    std::optional<Date> fileDate;

    // Facts of the configured format (the caller passes the shared
    // configuration's blocklistFormatVersion), or of format 3 when the
    // configured format has no blocklist file.
    static InstalledBlocklistInfo current(int64_t configuredFormatVersion, const std::filesystem::path& supportDir);
    // Facts of one format's files in `directory`; other formats touch no file.
    static InstalledBlocklistInfo read(int64_t formatVersion, const std::filesystem::path& directory);
    // The V4 manifest at `path`, read no further than a manifest may be:
    // nothing when it is missing, unreadable, larger or does not decode
    // (`problem`, when given, then says why it did not decode).
    static std::optional<format::V4Manifest> readManifest(const std::filesystem::path& path,
                                                          std::string* problem = nullptr);

    // How a summary writes a byte count and a date: the caller's locale.
    struct SummaryFormat {
        std::function<std::string(int64_t bytes)> byteCount;
        std::function<std::string(Date date)> date;
    };
    // Fixed American English: "12.3 MB", "Mar 1, 2025 at 10:00 AM" (local time).
    static SummaryFormat englishFormat();

    // "V4 · 2025.03.01 · 12.3 MB · Mar 1, 2025 at 10:00 AM", or without a
    // blocklist file "Not downloaded yet" in the language of
    // shared::localized(); the size and date in `format`.
    std::string displaySummary(const SummaryFormat& format) const;
    std::string displaySummary() const { return displaySummary(englishFormat()); }

    bool operator==(const InstalledBlocklistInfo&) const = default;
};

}  // namespace ferrow::shared
