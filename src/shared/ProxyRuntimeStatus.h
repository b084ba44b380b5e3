#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ferrow::shared {

// The DNS proxy's status record in proxy-status.json: above all which
// blocklist format the running proxy loaded.
struct ProxyRuntimeStatus {
    using Date = std::chrono::system_clock::time_point;

    static constexpr std::string_view fileName = "proxy-status.json";
    // A record is a few hundred bytes: a larger file is damaged and not read.
    static constexpr size_t maxFileBytes = 64 * 1024;
    static constexpr int64_t defaultFormatLoaded = 3;
    // The running proxy renews the file's modification time this often (the
    // record itself changes only with a load), so a file that has not changed
    // for `staleAfter` belongs to a proxy that does not run.
    static constexpr std::chrono::seconds renewInterval{2};
    static constexpr std::chrono::seconds staleAfter{6};

    bool isPaused = false;
    std::optional<std::string> pauseReason;
    Date timestamp;
    int64_t queryCount = 0;
    int64_t successCount = 0;
    int64_t failureCount = 0;
    int64_t blocklistFormatLoaded = defaultFormatLoaded;
    std::optional<std::string> blocklistBuildInfo;

    // The record with every default and `timestamp` = now.
    static ProxyRuntimeStatus defaults(Date now = std::chrono::system_clock::now());

    // Every key is optional (null counts as missing); a value of the wrong
    // type or a timestamp that is no ISO 8601 date-time throws DecodingError.
    static ProxyRuntimeStatus fromJson(const nlohmann::json& json, Date now = std::chrono::system_clock::now());
    static ProxyRuntimeStatus decode(std::string_view text, Date now = std::chrono::system_clock::now());
    // Optional keys only with a value; `timestamp` in UTC to the whole second.
    nlohmann::json toJson() const;
    // Pretty-printed with sorted keys.
    std::string encode() const;

    // The file in `supportDir`, or the defaults when it is missing, unreadable
    // or does not decode.
    static ProxyRuntimeStatus read(const std::filesystem::path& supportDir,
                                   Date now = std::chrono::system_clock::now());
    // Replaces the file atomically (mode 0644), creating the folder when
    // missing. Returns false when it could not be written. The first write in
    // a process removes proxy-status.json.tmp-XXXXXX files older than a minute
    // that a killed writer left.
    bool write(const std::filesystem::path& supportDir) const;

    // The proxy's publication after a blocklist load: read the file (or the
    // defaults), set the loaded format, the build information and `timestamp`,
    // keep the other fields, write it back. Write errors are not reported
    // beyond the result.
    static bool publish(const std::filesystem::path& supportDir, int64_t formatLoaded,
                        std::optional<std::string> buildInfo, Date now = std::chrono::system_clock::now());

    // Sets the file's modification time to now; false when it is missing or
    // cannot be changed.
    static bool renew(const std::filesystem::path& supportDir);

    bool operator==(const ProxyRuntimeStatus&) const = default;
};

}  // namespace ferrow::shared
