/*
 * Brings the installed blocklist and exception catalog in line with the distribution server, or
 * clears out old files. A run parses its arguments, takes the updater lock, removes leftovers,
 * refreshes the catalog and then follows the path for one artifact format. Both paths fetch a
 * description, compare its hash with the installed one unless forced, and pack their differences
 * into a job for the shared download loop; the description is written after the artifact, and then
 * listeners are notified. A catalog failure leaves the exit code alone, while a blocklist failure
 * sets it.
 */
#include "updater/TolvaneUpdater.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "format/V4Artifact.h"
#include "format/V4Manifest.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/ExceptionCatalog.h"
#include "shared/ExclusiveFileLock.h"
#include "shared/StaleTemporaries.h"
#include "shared/SharedConfig.h"
#include "updater/AnonymousFile.h"
#include "updater/BlocklistMetadata.h"
#include "updater/ByteCountFormatter.h"
#include "updater/FailureClassifier.h"
#include "updater/GzipInflater.h"
#include "updater/Sha256.h"
#include "updater/StagingFile.h"
#include "updater/UpdaterError.h"
#include "updater/VersionComparison.h"
#include "shared/WholeFile.h"

namespace ferrow::updater {

using Status = shared::BlocklistUpdaterStatus;
using Phase = Status::Phase;
using Kind = Status::FailureKind;
using Name = shared::DarwinNotificationCenter::Name;

namespace {

constexpr const char* v4ManifestPath = "/blocklists/v4/blocklist.json";
constexpr const char* v3MetadataPath = "/blocklists/blocklist.json";
constexpr const char* exceptionsPath = "/blocklists/filter/exceptions.json";

// Matches whole arguments at any position, so "--format=3" does not count as "--format".
bool hasArgument(const std::vector<std::string>& arguments, const std::string& name) {
    return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
}

// The element after the first occurrence of `name`: nothing when the option
// is absent, an empty optional inside when it is the last element.
std::optional<std::optional<std::string>> valueOf(const std::vector<std::string>& arguments, const std::string& name) {
    auto found = std::find(arguments.begin(), arguments.end(), name);
    if (found == arguments.end()) return std::nullopt;
    if (found + 1 == arguments.end()) return std::optional<std::string>();
    return std::optional<std::string>(*(found + 1));
}

// Hashes in blocks of 64 KiB, so a large artifact is not loaded whole. A file that cannot be
// opened or read gives nothing rather than a partial hash, and the update paths then go on to
// download.
std::optional<std::string> hashFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Sha256 hasher;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A signal that arrived before any byte was read is no failure; the same block is asked
        // for again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        hasher.update(buffer.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    return hasher.finishHex();
}

// Shortens a hash for log lines; a text of fewer than 16 characters comes back whole, as substr
// throws only for a start beyond the end.
std::string first16(const std::string& text) { return text.substr(0, 16); }

// The arguments --force and --verbose come out as ["--force", "--verbose"], and an empty list as
// [].
std::string quotedList(const std::vector<std::string>& arguments) {
    std::string text = "[";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) text += ", ";
        text += "\"" + arguments[i] + "\"";
    }
    return text + "]";
}

}  // namespace

// Holds the reason one download attempt failed: kind and message go to the status reporter, code
// becomes the exit code. Each attempt starts with a fresh one, so the final report describes the
// last attempt and not the first.
struct TolvaneUpdater::Failure {
    Kind kind = Kind::other;
    std::string message;
    ExitCode code = ExitCode::downloadFailed;
};

// What differs between the two artifact formats inside the download loop.
struct TolvaneUpdater::ArtifactJob {
    std::string url;
    std::optional<std::string> compressedSha256;  // checked before decompression when present
    // Printed beside the received size when the compressed hash differs; the hash alone decides.
    int64_t compressedSize = 0;
    // Limit in bytes handed to the inflater; output beyond it ends the run without another
    // attempt.
    int64_t decompressedCap = 0;
    // The download loop adds ".new" to this for the staging file and ".old" for the backup.
    std::string targetName;
    // Prints and logs a mismatch; returns the failure message, nothing when the output matches.
    std::function<std::optional<std::string>(int attempt, int64_t compressedLength, const GzipInflater::Result&)>
        verify;
    // Opens the decompressed file with the format's reader; throws on a damaged file.
    std::function<void(const std::filesystem::path&)> validate;
    // The log texts are printf-style formats, so their placeholders must match the calls in
    // downloadAndInstall. This one and decompressLog receive a long attempt number followed by the
    // error string.
    const char* downloadLog;
    const char* decompressLog;
    // Plain text put in front of the error on the console, whereas installLog is a format that
    // takes one string.
    const char* installLine;
    const char* installLog;
    // Receives one long, the number of attempts made.
    const char* exhaustedLog;
};

// client_ and installer_ read from environment_ because the parameter has already been moved from;
// environment_ must therefore stay declared before them in the class.
TolvaneUpdater::TolvaneUpdater(UpdaterEnvironment environment, std::ostream& out)
    : environment_(std::move(environment)),
      out_(out),
      console_(std::make_unique<Console>(out, false)),
      client_(environment_.download),
      installer_(environment_.rename) {
    // Callbacks left empty get working defaults, since calling an empty std::function throws. The
    // default version lookup reports nothing, which makes the V4 path skip its minimum version
    // check.
    if (!environment_.sleep) environment_.sleep = [](std::chrono::seconds d) { std::this_thread::sleep_for(d); };
    if (!environment_.installedAppVersion) environment_.installedAppVersion = [] { return std::nullopt; };
}

TolvaneUpdater::~TolvaneUpdater() = default;

// Replaces the console object, so references taken from console_ earlier dangle after this call.
// For that reason run calls it before binding its own reference.
void TolvaneUpdater::setVerbose(bool verbose) { console_ = std::make_unique<Console>(out_, verbose); }

// The base URL macro has to expand to a string literal, because it is joined to its neighbours at
// compile time.
std::string TolvaneUpdater::usageText() {
    return "FerrowUpdater - Blocklist update tool for Ferrow\n"
           "\n"
           "Usage:\n"
           "  FerrowUpdater --update-blocklist [--force] [--verbose] [--format 3|4] [--trigger launchd|daemon]\n"
           "  FerrowUpdater --cleanup [--verbose]\n"
           "\n"
           "Options:\n"
           "  --update-blocklist  Download and install latest pre-compiled blocklist from CDN\n"
           "  --force             Force download even if already up-to-date\n"
           "  --format 3|4        Override the blocklist artifact format to fetch\n"
           "                       (default: SharedConfig.blocklistFormatVersion)\n"
           "  --trigger launchd|daemon  Record which scheduler started this run in updater-status.json\n"
           "  --cleanup           Clean up old cache files (removes .old files > 7 days)\n"
           "  --verbose           Enable verbose logging\n"
           "  --support-dir DIR   Support directory (default: /var/lib/ferrow)\n"
           "  --run-dir DIR       Runtime directory for notifications (default: /run/ferrow)\n"
           "  --base-url URL      Blocklist distribution server (default: " FERROW_UPDATER_BASE_URL ")\n"
           "\n"
           "This tool downloads the pre-compiled blocklist from the CDN.\n"
           "No local compilation is performed (that's done server-side).";
}

// Reads a decimal number with an optional sign and accepts nothing else: no spaces, no trailing
// characters, no value out of range. "+4" gives 4 and "-12" gives -12, while "4x" gives nothing.
std::optional<int64_t> TolvaneUpdater::parseInteger(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Both an empty text and a lone sign end here, since no digit is left to read.
    if (i == text.size()) return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        int digit = text[i] - '0';
        // Tests before multiplying, because signed overflow is undefined. With value
        // 922337203685477580, a next digit of 7 passes and gives INT64_MAX, while 8 lowers the
        // quotient to 922337203685477579 and is refused. The magnitude is built as a positive
        // number, so INT64_MIN is refused as well.
        if (value > (INT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Carries out one invocation and returns its exit code. Argument errors are reported before the
// lock is touched; from the lock onwards the steps depend on their order, since clearing leftovers
// and writing the status file assume that no other updater is active.
ExitCode TolvaneUpdater::run(const std::vector<std::string>& arguments) {
    bool verbose = hasArgument(arguments, "--verbose");
    bool force = hasArgument(arguments, "--force");
    bool cleanupRun = hasArgument(arguments, "--cleanup");
    setVerbose(verbose);
    Console& console = *console_;
    console.verbose("Starting with arguments: " + quotedList(arguments));

    // Cleanup wins when both modes are given, and it counts as a success even if another updater
    // holds the lock.
    if (cleanupRun) {
        cleanup();
        return ExitCode::success;
    }
    if (!hasArgument(arguments, "--update-blocklist")) {
        console.raw(usageText());
        return ExitCode::invalidArguments;
    }

    int64_t format = 4;
    // The outer optional tells whether the option was given, the inner one whether a value follows
    // it. A trailing "--format" therefore fails below instead of falling back to the
    // configuration, and so does "--format --force", where "--force" is taken as the value and is
    // no number.
    if (auto option = valueOf(arguments, "--format")) {
        std::optional<int64_t> value = *option ? parseInteger(**option) : std::nullopt;
        if (!value || (*value != 3 && *value != 4)) {
            console.print("--format requires a value of 3 or 4");
            console.raw(usageText());
            return ExitCode::invalidArguments;
        }
        format = *value;
    } else {
        // The configuration is consulted only when the command line did not choose a format.
        shared::SharedConfig config(environment_.supportDir, environment_.logger, environment_.notifications);
        format = config.readConfig().blocklistFormatVersion;
    }
    console.verbose("Target blocklist format: " + std::to_string(format));

    std::optional<Status::Trigger> trigger;
    // A missing or unknown value is ignored rather than refused: it merely labels the status
    // record and should not stop an update.
    if (auto option = valueOf(arguments, "--trigger"); option && *option) {
        if (**option == "launchd" || **option == "daemon") trigger = Status::triggerFromRawValue(**option);
    }

    std::filesystem::path lockPath = file(lockFileName);
    // Declared at function level so that the lock object lives until the chosen update has
    // returned; a narrower scope would destroy it while files are still being replaced.
    std::unique_ptr<shared::ExclusiveFileLock> lock;
    try {
        lock = std::make_unique<shared::ExclusiveFileLock>(lockPath);
    } catch (const std::exception& error) {
        console.print("Cannot open lock file " + lockPath.string() + ": " + error.what());
        return ExitCode::writeFailed;
    }
    bool locked = false;
    try {
        // An error on this first try counts as busy. The polling loop tries again, and an error
        // there ends the run.
        locked = lock->tryLockExclusive();
    } catch (const std::exception&) {
        locked = false;
    }
    if (!locked) {
        console.print("Another updater is running; waiting for it to finish...");
        environment_.logger.notice("Waiting for the updater lock");
        // Measured on the steady clock, so a change of the wall clock neither shortens nor
        // prolongs the wait.
        auto deadline = environment_.steadyNow() + environment_.lockWaitLimit;
        while (!locked) {
            // Checked before each sleep, so a limit of zero gives up without polling. The total
            // wait can exceed the limit by up to about one poll interval.
            if (environment_.steadyNow() >= deadline) {
                // The cast drops fractions, so a limit of 1500 ms is reported as 1s.
                auto waited = std::chrono::duration_cast<std::chrono::seconds>(environment_.lockWaitLimit).count();
                console.print("Gave up waiting for the updater lock after " + std::to_string(waited) + "s");
                environment_.logger.error("Gave up waiting for the updater lock after %llds",
                                          static_cast<long long>(waited));
                return ExitCode::writeFailed;
            }
            std::this_thread::sleep_for(environment_.lockPollInterval);
            try {
                locked = lock->tryLockExclusive();
            } catch (const std::exception& error) {
                console.print(std::string("Cannot lock ") + lockPath.string() + ": " + error.what());
                return ExitCode::writeFailed;
            }
        }
        console.print("Lock acquired; re-checking whether an update is still needed");
    }

    // Has to come after the lock is taken, because it deletes staging files that another run could
    // still be writing.
    removeStaleTemporaries();

    // The previous run's record gives the failure count; one that cannot be
    // read counts none (and is replaced below): said once, here.
    shared::WholeFile::SettingsOptions statusOptions;
    statusOptions.limit = Status::maxFileBytes;
    if (const shared::WholeFile previous = shared::WholeFile::readSettings(file(Status::fileName), statusOptions);
        previous.state == shared::WholeFile::State::refused || previous.state == shared::WholeFile::State::failed) {
        environment_.logger.error("Previous %s ignored (%s): its failure count starts again", Status::fileName,
                                  previous.error.c_str());
    }
    // Created once the lock is held, so a run that is waiting or has given up does not disturb the
    // status of the one in progress.
    UpdaterStatusReporter reporter(file(Status::fileName), format, trigger, environment_.notifications,
                                   environment_.now, environment_.steadyNow);
    reporter.setPhase(Phase::checking);
    // Comes before the blocklist so that the catalog is refreshed even when the blocklist turns
    // out to be current or fails to download.
    refreshExceptionCatalog();
    // Any configured format other than 4 takes the V3 path.
    return format == 4 ? updateV4Blocklist(force, reporter) : updateV3Blocklist(force, reporter);
}

// Does nothing when the environment has no notification center, so callers need no check of their
// own.
void TolvaneUpdater::post(const char* name) {
    if (environment_.notifications) environment_.notifications->post(name);
}

// Finds the hash of what is installed, preferring the one recorded in the description because that
// avoids reading the whole artifact. The result can thus be a claim and not a measurement, so
// callers also check that the artifact is present. The flag tells a description that exists but
// cannot be used from one that is simply missing.
std::optional<std::string> TolvaneUpdater::installedSha256(const std::filesystem::path& description,
                                                           const std::filesystem::path& artifact, bool v4,
                                                           bool& descriptionUnusable) const {
    descriptionUnusable = false;
    shared::WholeFile::SettingsOptions options;
    options.limit = v4 ? format::V4Manifest::maxFileBytes : shared::InstalledBlocklistInfo::v3MetadataMaxBytes;
    const shared::WholeFile read = shared::WholeFile::readSettings(description, options);
    std::string problem;
    if (read.state == shared::WholeFile::State::ok) {
        try {
            // Returns the recorded hash without opening the artifact; a decoding error falls
            // through to measuring it.
            return v4 ? format::V4Manifest::decode(read.contents).sha256 : BlocklistMetadata::decode(read.contents).sha256;
        } catch (const std::exception& error) {
            problem = std::string("not a valid description: ") + error.what();
        }
    } else if (read.state != shared::WholeFile::State::missing) {
        problem = read.error;
    }
    // Unusable (over its limit, no regular file, unreadable, damaged): the
    // artifact itself is measured, and the caller replaces the description.
    if (!problem.empty()) {
        descriptionUnusable = true;
        console_->print("Installed " + description.filename().string() + " ignored (" + problem + ")");
        environment_.logger.error("Installed %s ignored (%s): comparing the installed artifact itself",
                                  description.filename().c_str(), problem.c_str());
    }
    // A missing description gets here without a message and with the flag still false. If the
    // artifact is missing too, the result is empty and the caller downloads.
    return hashFile(artifact);
}

// Stores the domain count in the shared configuration. Errors are swallowed because the new
// artifact is already in place, and failing here would report a finished installation as failed.
void TolvaneUpdater::recordInstallation(int64_t domainCount) {
    try {
        shared::SharedConfig config(environment_.supportDir, environment_.logger, environment_.notifications);
        config.updateBlocklistMetadata(domainCount);
    } catch (const std::exception& error) {
        // Already logged by the configuration; the artifact is installed either way.
        environment_.logger.error("Failed to record blocklist metadata: %s", error.what());
    }
}

// Runs the download, check, inflate, verify and install steps for either format. A failed transfer
// or a hash mismatch leads to another attempt, as new bytes may be right; damaged gzip data, a
// failed validation and disk errors end the run at once. Failures are reported to the reporter
// here, whereas success leaves the closing phase to the caller, who still has the description to
// write.
ExitCode TolvaneUpdater::downloadAndInstall(const ArtifactJob& job, UpdaterStatusReporter& reporter) {
    Console& console = *console_;
    const platform::Logger& log = environment_.logger;
    std::filesystem::path target = file(job.targetName);
    std::filesystem::path staging = file(job.targetName + ".new");
    std::filesystem::path backup = file(job.targetName + ".old");

    // Shared ending for errors while staging or installing; callers drop the staging file first,
    // so it is gone before the failure is reported.
    auto installFailed = [&](const std::exception& error) {
        console.print(std::string(job.installLine) + error.what());
        log.error(job.installLog, error.what());
        reporter.fail(Kind::disk, error.what());
        return ExitCode::writeFailed;
    };

    // Has no end condition of its own: the body returns on success, on a final error or after the
    // last attempt.
    for (int attempt = 1;; ++attempt) {
        Failure failure;
        reporter.setPhase(Phase::downloading);
        bool downloaded = false;
        // The temporary file and the hasher are made anew for each attempt, so bytes of a broken
        // transfer cannot mix with those of the next.
        std::optional<AnonymousFile> compressed;
        Sha256 compressedHash;
        int64_t length = 0;
        try {
            // Created inside the try, so failing to make the temporary file uses up an attempt
            // just like a failed transfer.
            compressed.emplace(environment_.supportDir);
            length = client_.downloadArtifact(
                job.url, console, [&](int64_t received, int64_t expected) { reporter.reportProgress(received, expected); },
                [&](const char* data, size_t size) {
                    // Hashing the bytes as they arrive saves a second read of the file before the
                    // compressed hash is compared.
                    compressedHash.update(data, size);
                    compressed->write(std::string_view(data, size));
                });
            downloaded = true;
        } catch (const std::exception& error) {
            console.print(std::string("Download failed: ") + error.what());
            log.error(job.downloadLog, static_cast<long>(attempt), error.what());
            failure = {FailureClassifier::classify(error), error.what(), ExitCode::downloadFailed};
        }

        if (downloaded) {
            console.verbose("Downloaded " + ByteCountFormatter::file(length) + " compressed");
            std::string gotCompressed = compressedHash.finishHex();
            // Checked before inflating, so data with the wrong hash does not reach the
            // decompressor. V3 jobs set no compressed hash and rely on the check of the output.
            if (job.compressedSha256 && gotCompressed != *job.compressedSha256) {
                console.print("Compressed SHA256 mismatch!");
                console.print("  Expected: " + *job.compressedSha256);
                console.print("  Got:      " + gotCompressed);
                console.print("  Download URL: " + job.url);
                console.print("  Compressed size: " + std::to_string(length) + " bytes (expected " +
                              std::to_string(job.compressedSize) + ")");
                log.error("V4 compressed SHA256 mismatch (attempt %ld): expected %s, got %s", static_cast<long>(attempt),
                          job.compressedSha256->c_str(), gotCompressed.c_str());
                failure = {Kind::integrity, "Compressed SHA-256 mismatch", ExitCode::checksumMismatch};
            } else {
                if (job.compressedSha256) console.verbose("Compressed SHA256 verified ✓");
                console.print("Decompressing...");
                std::optional<StagingFile> stagingFile;
                GzipInflater::Result inflated;
                try {
                    stagingFile.emplace(staging);
                    // No rewind is needed after the download, since the inflater reads its input
                    // from the start. It writes straight to the staging descriptor and returns the
                    // length and hash that verify compares.
                    inflated = GzipInflater::inflate(compressed->fd(), stagingFile->fd(), job.decompressedCap);
                    // Syncs and closes before any check or rename, so write errors that surface
                    // late are caught while the installed file is still untouched.
                    stagingFile->finish();
                } catch (const UpdaterError& error) {
                    // The inflater throws this type for bad or oversized data, which is an
                    // integrity failure; errors on the descriptors arrive in the next handler and
                    // count as disk failures.
                    console.print(std::string("Decompression failed: ") + error.what());
                    log.error(job.decompressLog, static_cast<long>(attempt), error.what());
                    stagingFile.reset();
                    reporter.fail(Kind::integrity, std::string("gunzip failed: ") + error.what());
                    return ExitCode::decompressFailed;
                } catch (const std::exception& error) {
                    stagingFile.reset();
                    return installFailed(error);
                }
                // Lets go of the compressed copy early, since the remaining steps work on the
                // staging file alone.
                compressed.reset();
                console.verbose("Decompressed to " + ByteCountFormatter::file(inflated.length));
                // On a mismatch stagingFile goes out of scope at the end of this branch and
                // deletes its file before the next attempt.
                if (auto mismatch = job.verify(attempt, length, inflated)) {
                    failure = {Kind::integrity, *mismatch, ExitCode::checksumMismatch};
                } else {
                    console.verbose("SHA256 verified ✓");
                    if (job.validate) {
                        try {
                            // Runs after the hash check, so a failure here means that the
                            // published file itself is unreadable in this format. Another download
                            // of the same content would not help, hence no retry.
                            job.validate(staging);
                        } catch (const std::exception& error) {
                            console.print(std::string("Downloaded blocklist is damaged: ") + error.what());
                            log.error("Downloaded blocklist failed validation: %s", error.what());
                            stagingFile.reset();
                            reporter.fail(Kind::integrity, std::string("Blocklist validation failed: ") + error.what());
                            return ExitCode::checksumMismatch;
                        }
                    }
                    reporter.setPhase(Phase::installing);
                    // A damaged installed list must not replace the good
                    // previous copy the filter falls back on.
                    std::filesystem::path keptBackup = backup;
                    struct stat installed {};
                    // Skipped for jobs without a validator and on a first installation, where stat
                    // finds no target.
                    if (job.validate && ::stat(target.c_str(), &installed) == 0) {
                        try {
                            job.validate(target);
                        } catch (const std::exception& error) {
                            console.print(std::string("Installed blocklist is damaged, keeping the previous copy: ") +
                                          error.what());
                            log.error("Installed blocklist is damaged (%s); keeping %s", error.what(),
                                      backup.filename().c_str());
                            // With the path cleared, the installer is not told about the ".old"
                            // file and so has no name under which to save the damaged list over
                            // it.
                            keptBackup.clear();
                        }
                    }
                    try {
                        installer_.install(staging, target, keptBackup, console);
                        // Must follow a successful install: by then the staging name has been
                        // given up, and without the release the destructor would still try to
                        // unlink it.
                        stagingFile->release();
                    } catch (const std::exception& error) {
                        stagingFile.reset();
                        return installFailed(error);
                    }
                    return ExitCode::success;
                }
            }
        }

        // Tested before the delay, so the last failure is reported at once.
        if (attempt == maxAttempts) {
            console.print("All " + std::to_string(maxAttempts) +
                          " attempts failed with error: " + std::string(caseName(failure.code)));
            log.error(job.exhaustedLog, static_cast<long>(maxAttempts));
            reporter.fail(failure.kind, failure.message);
            return failure.code;
        }
        // The table is indexed from zero and needs an entry for each attempt but the last: after
        // attempt 1 fails, entry 0 gives the pause and the message announces attempt 2.
        int delay = retryDelaySeconds[attempt - 1];
        console.print("Retry attempt " + std::to_string(attempt + 1) + "/" + std::to_string(maxAttempts) + " after " +
                      std::to_string(delay) + "s delay...");
        environment_.sleep(std::chrono::seconds(delay));
    }
}

// Updates the V4 artifact from its manifest. Errors in fetching or decoding the manifest end the
// run without retries here; a manifest meant for a newer app, or one that matches the installed
// artifact, ends it successfully without a download.
ExitCode TolvaneUpdater::updateV4Blocklist(bool force, UpdaterStatusReporter& reporter) {
    Console& console = *console_;
    const platform::Logger& log = environment_.logger;
    auto start = environment_.steadyNow();
    console.verbose("Fetching V4 blocklist manifest from CDN...");
    // The raw bytes are kept besides the decoded manifest, because they are what gets stored next
    // to the artifact later, unchanged by any re-encoding.
    std::string manifestBytes;
    try {
        manifestBytes =
            client_.fetchData(environment_.baseUrl + v4ManifestPath, "V4 manifest", manifestSizeLimit, console);
    } catch (const std::exception& error) {
        console.print(std::string("Failed to fetch V4 manifest: ") + error.what());
        log.error("Failed to fetch V4 manifest: %s", error.what());
        reporter.fail(FailureClassifier::classify(error), error.what());
        return ExitCode::fetchMetadataFailed;
    }
    format::V4Manifest manifest;
    try {
        manifest = format::V4Manifest::decode(manifestBytes);
    } catch (const std::exception& error) {
        console.print(std::string("Failed to decode V4 manifest: ") + error.what());
        log.error("Failed to decode V4 manifest: %s", error.what());
        reporter.fail(FailureClassifier::classify(error), error.what());
        return ExitCode::fetchMetadataFailed;
    }
    console.verbose("CDN V4 blocklist: v" + manifest.version + ", " + std::to_string(manifest.domainCount) +
                    " domains, SHA256: " + first16(manifest.sha256) + "...");

    if (auto installed = environment_.installedAppVersion()) {
        // Applies with --force as well, since forcing skips only the comparison with the installed
        // copy. The run counts as up to date because there is nothing this app version should
        // install.
        if (VersionComparison::compare(manifest.minAppVersion, *installed) > 0) {
            console.print("V4 manifest requires app version " + manifest.minAppVersion + "; installed app is " +
                          *installed + " — keeping current V4 artifact");
            log.notice("V4 update skipped: manifest requires %s, installed %s", manifest.minAppVersion.c_str(),
                       installed->c_str());
            reporter.setPhase(Phase::upToDate);
            return ExitCode::success;
        }
        console.verbose("minAppVersion gate passed: installed " + *installed + " >= required " +
                        manifest.minAppVersion);
    } else {
        console.print("Could not read installed app version at " + environment_.installedAppPath +
                      " — proceeding without minAppVersion gate (fail-open)");
        log.notice("V4 minAppVersion gate skipped: unable to read app version at %s",
                   environment_.installedAppPath.c_str());
    }

    std::filesystem::path target = file("blocklist-v4.bin");
    if (!force) {
        bool manifestUnusable = false;
        // An empty result means that neither the manifest nor the artifact gave a hash, and the
        // download starts without further comparison.
        if (auto current = installedSha256(file(format::V4Manifest::fileName), target, true, manifestUnusable)) {
            struct stat info {};
            // Needed because the hash may come from the stored manifest, which says nothing about
            // the artifact beside it. A deleted or truncated file has the matching hash on record
            // but fails this test and is downloaded again.
            bool artifactPresent = ::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                                   static_cast<int64_t>(info.st_size) == manifest.size;
            if (*current == manifest.sha256 && artifactPresent) {
                console.print("V4 blocklist is up-to-date (SHA256 matches)");
                // The installed artifact is this manifest's: its description
                // is put right, so the next run (and every reader) has it again.
                if (manifestUnusable &&
                    installer_.persist(manifestBytes, file(format::V4Manifest::fileName), "V4 manifest", console, log)) {
                    log.notice("Installed V4 manifest replaced with the distribution server's");
                }
                reporter.setPhase(Phase::upToDate);
                return ExitCode::success;
            }
            // The hashes agree here but the presence test failed, so the message names the file
            // and not the hash.
            if (*current == manifest.sha256) {
                console.verbose("Installed V4 blocklist is missing or has the wrong size, updating...");
            } else {
                console.verbose("Current V4 SHA256: " + first16(*current) + "... differs, updating...");
            }
        }
    }

    console.print("Downloading V4 blocklist (" + ByteCountFormatter::file(manifest.compressedSize) + ")...");
    console.verbose("URL: " + manifest.url);

    ArtifactJob job;
    job.url = manifest.url;
    job.compressedSha256 = manifest.compressedSha256;
    job.compressedSize = manifest.compressedSize;
    // The inflater may produce exactly the announced size and no more. A negative size becomes a
    // cap of zero.
    job.decompressedCap = std::max<int64_t>(manifest.size, 0);
    job.targetName = "blocklist-v4.bin";
    // Captures manifest, console and log by reference, so the job must not outlive this function.
    job.verify = [&](int attempt, int64_t, const GzipInflater::Result& result) -> std::optional<std::string> {
        if (result.sha256 == manifest.sha256 && result.length == manifest.size) return std::nullopt;
        console.print("SHA256/size mismatch!");
        console.print("  Expected SHA256: " + manifest.sha256);
        console.print("  Got SHA256:      " + result.sha256);
        console.print("  Expected size:   " + std::to_string(manifest.size) + " bytes");
        console.print("  Got size:        " + std::to_string(result.length) + " bytes");
        log.error("V4 SHA256/size mismatch (attempt %ld): expected %s, got %s", static_cast<long>(attempt),
                  manifest.sha256.c_str(), result.sha256.c_str());
        return "SHA-256 or size mismatch";
    };
    // Constructing the reader is the whole check: it throws on a damaged file, and the object is
    // dropped at once.
    job.validate = [](const std::filesystem::path& path) { format::V4Artifact artifact(path.string()); };
    job.downloadLog = "V4 download failed (attempt %ld): %s";
    job.decompressLog = "V4 decompression failed (attempt %ld): %s";
    job.installLine = "Failed to install V4 blocklist: ";
    job.installLog = "Failed to install V4 blocklist: %s";
    job.exhaustedLog = "V4 blocklist update failed after %ld retries";
    // From here on the new artifact is in place or the function returns with the old description
    // untouched.
    ExitCode outcome = downloadAndInstall(job, reporter);
    if (outcome != ExitCode::success) return outcome;

    // Written after the artifact: the other way round, an interruption between the two would leave
    // a new manifest describing an old file. If this write fails, the run still succeeds, and a
    // later run sees the old hash and downloads again.
    installer_.persist(manifestBytes, file(format::V4Manifest::fileName), "V4 manifest", console, log);
    recordInstallation(manifest.domainCount);
    // Posted after the files and the configuration have been dealt with, so a listener that
    // reloads at once finds the new list.
    post(Name::blocklistUpdated);
    reporter.setPhase(Phase::complete);
    double elapsed = std::chrono::duration<double>(environment_.steadyNow() - start).count();
    char seconds[32];
    // One decimal place: 12.34 seconds print as 12.3. The time includes the manifest fetch and any
    // retry delays.
    std::snprintf(seconds, sizeof seconds, "%.1f", elapsed);
    console.print("V4 update complete: " + std::to_string(manifest.domainCount) + " domains in " + seconds + "s");
    log.info("V4 blocklist update complete: %ld domains from CDN", static_cast<long>(manifest.domainCount));
    return ExitCode::success;
}

// Updates the V3 artifact from its metadata, along the same lines as V4 but with fewer checks: no
// app version gate, no compressed hash and no format validator, so the hash of the inflated output
// carries the decision.
ExitCode TolvaneUpdater::updateV3Blocklist(bool force, UpdaterStatusReporter& reporter) {
    Console& console = *console_;
    const platform::Logger& log = environment_.logger;
    auto start = environment_.steadyNow();
    console.verbose("Fetching blocklist metadata from CDN...");
    std::string metadataUrl = environment_.baseUrl + v3MetadataPath;
    BlocklistMetadata metadata;
    try {
        // Fetching and decoding share one handler, so damaged metadata is reported as a failed
        // fetch and gives the same exit code.
        metadata = BlocklistMetadata::decode(client_.fetchData(metadataUrl, "metadata", metadataSizeLimit, console));
    } catch (const std::exception& error) {
        console.print(std::string("Failed to fetch metadata: ") + error.what());
        log.error("Failed to fetch metadata: %s", error.what());
        reporter.fail(FailureClassifier::classify(error), error.what());
        return ExitCode::fetchMetadataFailed;
    }
    console.verbose("CDN blocklist: v" + metadata.version + ", " + std::to_string(metadata.domainCount) +
                    " domains, SHA256: " + first16(metadata.sha256) + "...");

    std::filesystem::path target = file("blocklist.bin");
    if (!force) {
        bool metadataUnusable = false;
        if (auto current = installedSha256(file(BlocklistMetadata::fileName), target, false, metadataUnusable)) {
            // Guards against metadata that outlived its artifact; unlike the V4 path, it looks at
            // presence and not at size.
            bool artifactPresent = std::filesystem::is_regular_file(target);
            if (*current == metadata.sha256 && artifactPresent) {
                console.print("Blocklist is up-to-date (SHA256 matches)");
                if (metadataUnusable) {
                    try {
                        // Reached when the artifact itself was measured and matches, so the
                        // unusable description can be replaced without a download. A failure is
                        // logged and the run still counts as up to date.
                        FileInstaller::writeAtomically(metadata.encode(), file(BlocklistMetadata::fileName));
                        log.notice("Installed blocklist metadata replaced with the distribution server's");
                    } catch (const std::exception& error) {
                        log.error("Failed to replace the installed blocklist metadata: %s", error.what());
                    }
                }
                reporter.setPhase(Phase::upToDate);
                return ExitCode::success;
            }
            if (*current == metadata.sha256) {
                console.verbose("Installed blocklist is missing, updating...");
            } else {
                console.verbose("Current SHA256: " + first16(*current) + "... differs, updating...");
            }
        }
    }

    console.print("Downloading blocklist (" + ByteCountFormatter::file(metadata.size) + ")...");
    console.verbose("URL: " + metadata.url);

    ArtifactJob job;
    job.url = metadata.url;
    // A fixed limit, where V4 uses the exact size from its manifest.
    job.decompressedCap = legacyDecompressedCap;
    job.targetName = "blocklist.bin";
    // Keeps references to metadata and metadataUrl, which therefore have to live as long as the
    // job.
    job.verify = [&](int attempt, int64_t compressedLength,
                     const GzipInflater::Result& result) -> std::optional<std::string> {
        // The hash alone settles the match; the sizes below are printed to help find the cause.
        if (result.sha256 == metadata.sha256) return std::nullopt;
        console.print("SHA256 mismatch!");
        console.print("  Expected:     " + metadata.sha256);
        console.print("  Got:          " + result.sha256);
        console.print("  Metadata URL: " + metadataUrl);
        console.print("  Download URL: " + metadata.url);
        console.print("  Compressed size:   " + std::to_string(compressedLength) + " bytes");
        console.print("  Decompressed size: " + std::to_string(result.length) + " bytes");
        console.print("  Expected size:     " + std::to_string(metadata.size) + " bytes");
        log.error("SHA256 mismatch (attempt %ld): expected %s, got %s", static_cast<long>(attempt),
                  metadata.sha256.c_str(), result.sha256.c_str());
        return "SHA-256 mismatch";
    };
    job.downloadLog = "Download failed (attempt %ld): %s";
    job.decompressLog = "Decompression failed (attempt %ld): %s";
    job.installLine = "Failed to install blocklist: ";
    job.installLog = "Failed to install blocklist: %s";
    job.exhaustedLog = "Blocklist update failed after %ld retries";
    ExitCode outcome = downloadAndInstall(job, reporter);
    if (outcome != ExitCode::success) return outcome;

    try {
        // The metadata is encoded again from its decoded form, and written after the artifact so
        // that it does not describe a list that failed to install.
        FileInstaller::writeAtomically(metadata.encode(), file(BlocklistMetadata::fileName));
    } catch (const std::exception&) {
        // The next run compares against the previous file and downloads again.
    }
    recordInstallation(metadata.domainCount);
    post(Name::blocklistUpdated);
    reporter.setPhase(Phase::complete);
    // Counts from before the metadata fetch, so waiting between attempts is part of the reported
    // time.
    double elapsed = std::chrono::duration<double>(environment_.steadyNow() - start).count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", elapsed);
    console.print("Update complete: " + std::to_string(metadata.domainCount) + " domains in " + seconds + "s");
    log.info("Blocklist update complete: %ld domains from CDN", static_cast<long>(metadata.domainCount));
    return ExitCode::success;
}

// Fetches the exception catalog and installs it if it is new and valid. Each failure is logged and
// ends just this step, leaving the installed catalog in use and the blocklist update free to go
// on.
void TolvaneUpdater::refreshExceptionCatalog() {
    Console& console = *console_;
    const platform::Logger& log = environment_.logger;
    std::string bytes;
    try {
        bytes = client_.fetchData(environment_.baseUrl + exceptionsPath, "exception catalog", catalogSizeLimit,
                                  console);
    } catch (const std::exception& error) {
        console.print(std::string("Exception catalog fetch failed, keeping the installed one: ") + error.what());
        log.error("Exception catalog fetch failed: %s", error.what());
        return;
    }
    std::filesystem::path installed = file("exceptions.json");
    // Identical bytes end the step here, which spares a write and a notification that would make
    // listeners reload for nothing. An installed file that yields no contents counts as different.
    if (auto current = shared::WholeFile::contentsOf(installed, shared::ExceptionCatalog::maxFileBytes);
        current && *current == bytes) {
        console.verbose("Exception catalog is up-to-date");
        return;
    }
    try {
        // Both decoding and validation must pass before anything is written, so a bad catalog
        // cannot displace a working one.
        shared::ExceptionCatalog::decode(bytes).validate();
    } catch (const std::exception& error) {
        console.print(std::string("Exception catalog rejected, keeping the installed one: ") + error.what());
        log.error("Exception catalog rejected: %s", error.what());
        return;
    }
    // Without a successful write there is nothing new to read, so no notification is sent.
    if (!installer_.persist(bytes, installed, "exception catalog", console, log)) return;
    post(Name::exceptionsChanged);
    console.print("Exception catalog installed (" + std::to_string(bytes.size()) + " bytes)");
    log.info("Exception catalog installed (%ld bytes)", static_cast<long>(bytes.size()));
}

// Deletes what interrupted runs left behind. Both callers, run and cleanup, hold the updater lock
// when they call it, and a new caller must do the same.
void TolvaneUpdater::removeStaleTemporaries() {
    // The files written through FileInstaller::writeAtomically and the
    // backup copies; updater-status.json cleans up after itself.
    static constexpr const char* replaced[] = {format::V4Manifest::fileName, BlocklistMetadata::fileName,
                                               "exceptions.json", "blocklist-v4.bin.old", "blocklist.bin.old"};
    for (const char* name : replaced) {
        // Matches by prefix, for instance "exceptions.json.tmp-" followed by any ending, and
        // passes the current time along for judging age.
        for (const auto& removed : shared::StaleTemporaries::remove(environment_.supportDir, std::string(name) + ".tmp-",
                                                                    environment_.now())) {
            console_->verbose("Removed stale " + removed);
            environment_.logger.notice("Removed stale temporary file %s", removed.c_str());
        }
    }
    // Staging files of a killed run; the caller holds the updater lock, so
    // no run is writing them.
    for (const char* name : {"blocklist.bin.new", "blocklist-v4.bin.new"}) {
        std::filesystem::path path = file(name);
        struct stat info {};
        // lstat looks at the name itself, so even a dangling symlink is found and unlinked,
        // without touching what it points to. An absent file is the usual case and is passed over
        // quietly.
        if (::lstat(path.c_str(), &info) != 0) continue;
        // A failed removal is not reported here; StagingFile tries the same unlink when it next
        // needs the name and throws if that fails too.
        if (::unlink(path.c_str()) == 0) {
            console_->verbose(std::string("Removed stale ") + name);
            environment_.logger.notice("Removed stale staging file %s", name);
        }
    }
}

// Removes backups past their age limit, then stale temporaries if the lock is free. It tries the
// lock once and does not wait, since leftovers can be dealt with by a later run.
void TolvaneUpdater::cleanup() {
    Console& console = *console_;
    console.verbose("Running cleanup...");
    auto now = environment_.now();
    for (const char* name : {"blocklist.bin.old", "blocklist-v4.bin.old"}) {
        std::filesystem::path path = file(name);
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) continue;
        // The sum is in nanoseconds, and a system clock with coarser ticks does not accept that
        // without an explicit cast.
        auto modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        // The age counts from the last modification and must exceed the limit. A timestamp in the
        // future gives a negative age, so that backup stays.
        if (now - modified > backupMaxAge) {
            ::unlink(path.c_str());
            console.verbose(std::string("Removed old ") + name);
        }
    }

    // Staging files belong to a run in progress while someone holds the lock.
    std::unique_ptr<shared::ExclusiveFileLock> lock;
    bool locked = false;
    try {
        lock = std::make_unique<shared::ExclusiveFileLock>(file(lockFileName));
        // A lock file that cannot be opened or locked is treated like a busy one: the staging
        // files stay, and cleanup still ends normally.
        locked = lock->tryLockExclusive();
    } catch (const std::exception&) {
        locked = false;
    }
    if (locked) {
        removeStaleTemporaries();
    } else {
        console.verbose("Another updater is running; leaving staging files alone");
    }
    console.verbose("Cleanup complete");
}

}  // namespace ferrow::updater
