#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "updater/Console.h"

namespace ferrow::updater {

// HTTPS GET requests to the distribution server: small documents fetched
// whole up to a size limit, and the artifact streamed to a sink with progress
// and a size cap.
// Only https is spoken, redirects are followed to https only (at most 5),
// certificates are verified, no proxy is taken from the environment, and
// every URL gets the cache-busting query item "t".
class DownloadClient {
public:
    static constexpr int64_t sizeCap = 536870912;
    static constexpr long maxRedirects = 5;
    static constexpr const char* userAgent = "FerrowUpdater/1.0 (macOS)";

    using Progress = std::function<void(int64_t received, int64_t expected)>;
    // Receives the body in order; throwing ends the transfer with that error.
    using Sink = std::function<void(const char* data, size_t length)>;
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    struct Options {
        // Trust anchors in place of the system's; empty: the system's.
        std::optional<std::filesystem::path> caFile;
        Clock now = std::chrono::system_clock::now;
        // Idle time-outs: a transfer that moves no byte for this long fails.
        std::chrono::seconds documentTimeout{30};
        std::chrono::seconds artifactTimeout{300};
    };

    explicit DownloadClient(Options options);

    // The body of a small document of at most `sizeLimit` bytes. Throws
    // UpdaterError (code 1), HTTPStatusError, DownloadTooLargeError (naming
    // the document by `label`) or TransportError.
    std::string fetchData(const std::string& url, const std::string& label, int64_t sizeLimit, Console& console);

    // Streams the artifact into `sink`; returns the body length. Throws
    // UpdaterError (code 2), HTTPStatusError, DownloadTooLargeError,
    // TransportError or what the sink threw.
    int64_t downloadArtifact(const std::string& url, Console& console, const Progress& progress, const Sink& sink);

    // The URL with "t=<unix seconds>" appended to its query; nothing when the
    // text is not an absolute https URL.
    static std::optional<std::string> cacheBusted(const std::string& url,
                                                  std::chrono::system_clock::time_point now);

private:
    struct Transfer;
    void perform(Transfer& transfer, std::chrono::seconds timeout);

    Options options_;
};

}  // namespace ferrow::updater
