/*
 * Defines the process exit statuses and turns each into its name or its number.
 */
#pragma once

#include <cstdint>
#include <string_view>

namespace ferrow::updater {

// The updater's process exit codes.
enum class ExitCode : int32_t {
    // The numbers are what a calling process sees, so changing one changes the meaning of an exit
    // status.
    success = 0,
    fetchMetadataFailed = 1,
    downloadFailed = 2,
    decompressFailed = 3,
    checksumMismatch = 4,
    writeFailed = 5,
    invalidArguments = 6,
};

constexpr std::string_view caseName(ExitCode code) {
    switch (code) {
        case ExitCode::success: return "success";
        case ExitCode::fetchMetadataFailed: return "fetchMetadataFailed";
        case ExitCode::downloadFailed: return "downloadFailed";
        case ExitCode::decompressFailed: return "decompressFailed";
        case ExitCode::checksumMismatch: return "checksumMismatch";
        case ExitCode::writeFailed: return "writeFailed";
        case ExitCode::invalidArguments: return "invalidArguments";
    }
    // Reached only by a value cast from a number outside the list, such as 7. Having no default
    // lets compilers warn about a new code without a name.
    return "unknown";
}

constexpr int rawValue(ExitCode code) { return static_cast<int>(code); }

}  // namespace ferrow::updater
