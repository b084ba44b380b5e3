#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "format/CategoryRegistry.h"
#include "format/V4Manifest.h"
#include "format/V4Writer.h"

namespace ferrow::tools {

// Puts together the manifest that describes a freshly built artifact: its
// build, its bytes and download, its counts and its categories.
class ManifestBuilder {
public:
    struct Options {
        std::string version;  // empty: a UTC stamp of the build time
        std::string buildId;  // empty: a random hex id
        std::string url;      // empty: the downloaded file's name
        std::string minAppVersion = "1.0";
    };

    ManifestBuilder(Options options, std::chrono::system_clock::time_point now);

    // Counts, category keys in slot order and per-category rule counts of
    // the rules as listed in the input.
    void describeContent(const format::V4Writer::Input& input, const format::V4Header& header);
    // Blocks and the parent links among the artifact's categories.
    void describeRegistry(const format::CategoryRegistry& registry);
    // The artifact file; also the download until describeDownload is called.
    void describeArtifact(const std::string& filename, std::span<const uint8_t> bytes);
    void describeDownload(const std::string& filename, std::span<const uint8_t> compressed);

    // Fills in the defaults still missing and returns the manifest.
    format::V4Manifest manifest() const;

    // Lower-case hex SHA-256.
    static std::string sha256Hex(std::span<const uint8_t> bytes);
    // A gzip member holding the bytes.
    static std::vector<uint8_t> gzip(std::span<const uint8_t> bytes);
    // 2026.12.13.0728 (UTC).
    static std::string versionStamp(std::chrono::system_clock::time_point when);
    // 2026-12-13T07:28:05Z
    static std::string isoTimestamp(std::chrono::system_clock::time_point when);
    // 32 hex digits from the OpenSSL random generator.
    static std::string randomBuildId();

private:
    Options options_;
    std::chrono::system_clock::time_point now_;
    std::string downloadName_;
    format::V4Manifest manifest_;
};

}  // namespace ferrow::tools
