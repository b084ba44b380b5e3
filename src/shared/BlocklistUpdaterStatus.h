#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ferrow::shared {

// Progress and outcome of one updater run, kept in updater-status.json. The
// updater writes it; the daemon and the application read it.
struct BlocklistUpdaterStatus {
    using Date = std::chrono::sys_seconds;

    enum class Phase { idle, checking, downloading, installing, upToDate, complete, failed };
    enum class Trigger { launchd, daemon };
    enum class FailureKind { network, server, integrity, disk, other };

    static constexpr const char* fileName = "updater-status.json";
    // The largest file read; a larger one counts as undecodable.
    static constexpr size_t maxFileBytes = 64 * 1024;

    Phase phase = Phase::idle;
    int64_t formatVersion = 4;
    std::optional<Trigger> trigger;
    int64_t bytesReceived = 0;
    int64_t bytesExpected = 0;
    int64_t consecutiveFailures = 0;
    std::optional<Date> startedAt;
    Date updatedAt{};
    std::optional<FailureKind> failureKind;
    std::optional<std::string> failureMessage;

    static std::string_view rawValue(Phase phase);
    static std::string_view rawValue(Trigger trigger);
    static std::string_view rawValue(FailureKind kind);
    static std::optional<Phase> phaseFromRawValue(std::string_view text);
    static std::optional<Trigger> triggerFromRawValue(std::string_view text);
    static std::optional<FailureKind> failureKindFromRawValue(std::string_view text);

    // Stands in for a file that cannot be read: idle, format 4, updated `now`.
    static BlocklistUpdaterStatus fallback(Date now);

    // Every key optional (a missing updatedAt becomes `now`), unknown keys
    // ignored; a present value of the wrong type, an unknown raw value or a
    // date that is not ISO 8601 text with a zone throws DecodingError.
    static BlocklistUpdaterStatus decode(std::string_view bytes, Date now);
    // Pretty-printed, keys sorted, ISO 8601 dates; absent optionals left out.
    std::string encode() const;

    // The decoded file, or fallback(now) when it is missing, undecodable, no
    // regular file or over maxFileBytes (read no further).
    static BlocklistUpdaterStatus load(const std::filesystem::path& path, Date now);
    // Replaces the file through a unique temporary file in its directory,
    // named only once it is complete (fsync, mode 0644, rename, fsync of the
    // directory), so a killed writer leaves nothing behind; on a failure creates
    // the directory and tries once more. Returns whether the file was written.
    // The first write in a process removes <name>.tmp-XXXXXX files older than
    // a minute that a killed writer left.
    bool write(const std::filesystem::path& path) const;

    // checking, downloading or installing.
    bool isActive() const;

    // updatedAt takes no part.
    bool operator==(const BlocklistUpdaterStatus& other) const;
};

}  // namespace ferrow::shared
