#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shared/ExceptionBundle.h"
#include "shared/ExceptionCatalogError.h"

namespace ferrow::shared {

// The catalogue of exception bundles (exceptions.json): domains that the
// category match of the blocklist lets through while their bundle is in force.
struct ExceptionCatalog {
    static constexpr int64_t supportedVersion = 1;
    static constexpr size_t maxDomainsPerBundle = 64;
    static constexpr size_t maxTotalDomains = 512;
    static constexpr size_t maxBundleIdBytes = 64;

    int64_t version = supportedVersion;
    std::vector<ExceptionBundle> bundles;

    // The largest file read: a catalogue within the domain limits takes a
    // small part of it.
    static constexpr size_t maxFileBytes = 1024 * 1024;
    // The mode the updater gives the installed file.
    static constexpr mode_t fileMode = 0644;

    // The file at `path`: nothing when it is missing, unreadable or not a
    // regular file; throws DecodingError when it is larger than maxFileBytes
    // (refused unread) or does not decode, and ExceptionCatalogError when it
    // breaks a rule. A file group or others may write is read, its mode reset
    // to fileMode when it belongs to this process's user, and `modeWarning`
    // (when given) set to the line to log (WholeFile::writableByOthersText).
    static std::optional<ExceptionCatalog> load(const std::filesystem::path& path, std::string* modeWarning = nullptr);
    // Decodes without validating; throws DecodingError.
    static ExceptionCatalog decode(std::string_view text);
    static ExceptionCatalog fromJson(const nlohmann::json& json);
    nlohmann::ordered_json toJson() const;
    // Pretty-printed, keys in field order.
    std::string encode() const;

    // Throws the ExceptionCatalogError of the first rule broken.
    void validate() const;

    // The normal form of a domain, or nothing when it is no acceptable domain.
    static std::optional<std::string> normalizeDomain(std::string_view text);
    // 1 to 64 bytes, each a-z, 0-9 or "-".
    static bool isValidBundleID(std::string_view id);

    // The compiled-in catalogue, used when no valid file is installed.
    static const ExceptionCatalog& builtInSeed();
    // The category keys at which blocking breaks the covered services.
    static const std::set<std::string>& relevantCategoryKeys();

    int64_t totalDomainCount() const;

    bool operator==(const ExceptionCatalog&) const = default;
};

}  // namespace ferrow::shared
