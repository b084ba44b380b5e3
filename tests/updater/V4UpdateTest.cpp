/*
 * Runs `--update-blocklist` from start to finish and checks what a run leaves behind: exit code,
 * installed files, status record, config facts, retry waits and number of downloads. A test
 * publishes a release, may preinstall an older one or script bad responses, then calls run and
 * reads the results back. Scripting a path again replaces its earlier response, so overrides come
 * after publish. Table tests build a new harness for each row, which keeps files, logs and request
 * counts from leaking between rows. Most failure tests also check that the older artifact is
 * untouched or that none appeared.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <sys/stat.h>

#include "format/V4Artifact.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/SharedConfig.h"
#include "UpdaterTestSupport.h"

using namespace ferrow::updater;
using namespace ferrow::updater::testing;
using Phase = ferrow::shared::BlocklistUpdaterStatus::Phase;
using Kind = ferrow::shared::BlocklistUpdaterStatus::FailureKind;

namespace {

// Installs `release` as the current artifact, as a previous run would have.
void preinstall(UpdaterHarness& h, const Release& release) {
    // Writes the two files directly, without config.json or an .old copy. A config.json found
    // after a failed run would therefore have come from that run.
    writeFile(h.file("blocklist-v4.bin"), release.bytes);
    writeFile(h.file("blocklist-v4-manifest.json"), release.manifestJson);
}

// Flips bits in one middle byte. XOR with a non-zero value always changes the byte and the length
// stays the same, so the transfer looks complete and only the content is wrong.
Response corrupted(const Release& release) {
    std::string body = release.compressed;
    body[body.size() / 2] ^= 0x5a;
    return Server::text(200, body);
}

// The full body is handed over but cut off after half of it, so the transfer itself breaks. The
// updater reports this as a network failure, unlike the complete but wrong body of corrupted().
Response truncated(const Release& release) {
    Response response = Server::text(200, release.compressed);
    response.truncateAfter = release.compressed.size() / 2;
    return response;
}

}  // namespace

TEST(V4UpdateTest, FreshInstallWritesArtifactManifestFactsAndAnnounces) {
    UpdaterHarness h;
    ferrow::platform::Logger quiet("test", "notify", {h.logs});
    ferrow::shared::DarwinNotificationCenter center(h.runDir(), quiet);
    std::mutex mutex;
    std::condition_variable seen;
    bool updated = false;
    // Registered before the run so that the announcement cannot come too early to be noticed. The
    // mutex guards the flag, which the wait at the end of the test reads.
    center.observe(ferrow::shared::DarwinNotificationCenter::Name::blocklistUpdated, [&] {
        std::lock_guard lock(mutex);
        updated = true;
        seen.notify_all();
    });
    // A plain pointer that the harness does not own; it is copied into the environment by the run
    // below.
    h.notifications = &center;
    Release release = makeRelease(h.distribution.baseUrl(), {"ads.example.com", "track.example.net"}, "2026.1");
    h.distribution.publish(release);

    EXPECT_EQ(h.run({"--update-blocklist", "--trigger", "daemon"}), ExitCode::success) << h.output();

    EXPECT_EQ(readFile(h.file("blocklist-v4.bin")), release.bytes);
    EXPECT_EQ(readFile(h.file("blocklist-v4-manifest.json")), release.manifestJson);
    EXPECT_FALSE(std::filesystem::exists(h.file("blocklist-v4.bin.new")));
    // Nothing was installed before, so there is no previous artifact to keep.
    EXPECT_FALSE(std::filesystem::exists(h.file("blocklist-v4.bin.old")));
    ferrow::format::V4Artifact installed(h.file("blocklist-v4.bin").string());
    EXPECT_TRUE(installed.match("ads.example.com").has_value());

    ferrow::shared::SharedConfig config(h.support(), quiet);
    auto facts = config.readConfig();
    EXPECT_EQ(facts.blocklistDomainCount, 2);
    EXPECT_TRUE(facts.lastBlocklistUpdate.has_value());
    // The first installation gives 1; a second one in the same support directory gives 2, as
    // SecondInstallationKeepsThePreviousArtifactAsOld checks.
    EXPECT_EQ(facts.sequenceNumber, 1);
    // Through the updater's own log.
    EXPECT_TRUE(h.logs->contains(ferrow::platform::LogLevel::notice, "updateBlocklistMetadata(domainCount: 2)"));
    EXPECT_TRUE(h.logs->contains(ferrow::platform::LogLevel::notice, "Blocklist metadata updated (seq=1)"));

    auto status = h.status();
    EXPECT_EQ(status.phase, Phase::complete);
    EXPECT_EQ(status.consecutiveFailures, 0);
    EXPECT_EQ(status.trigger, ferrow::shared::BlocklistUpdaterStatus::Trigger::daemon);
    // Counts the gzip body as transferred, not the inflated artifact.
    EXPECT_EQ(status.bytesReceived, static_cast<int64_t>(release.compressed.size()));
    EXPECT_NE(h.output().find("[FerrowUpdater] V4 update complete: 2 domains in "), std::string::npos);

    std::unique_lock lock(mutex);
    // The predicate is tested before waiting, so an announcement that arrived during the run is
    // not lost. Ten seconds is only the upper limit.
    EXPECT_TRUE(seen.wait_for(lock, std::chrono::seconds(10), [&] { return updated; }));
}

TEST(V4UpdateTest, RerunIsUpToDateWithoutDownloading) {
    UpdaterHarness h;
    Release release = makeRelease(h.distribution.baseUrl(), {"a.example"}, "1");
    h.distribution.publish(release);
    ASSERT_EQ(h.run({"--update-blocklist"}), ExitCode::success);
    ASSERT_EQ(h.distribution.count(artifactPath), 1u);

    EXPECT_EQ(h.run({"--update-blocklist"}), ExitCode::success);
    // The count covers the harness's whole life: still 1 means the second run fetched no artifact.
    EXPECT_EQ(h.distribution.count(artifactPath), 1u);
    EXPECT_EQ(h.status().phase, Phase::upToDate);
    EXPECT_NE(h.output().find("[FerrowUpdater] V4 blocklist is up-to-date (SHA256 matches)"), std::string::npos);

    // --force downloads and reinstalls the current artifact, keeping the previous one.
    EXPECT_EQ(h.run({"--update-blocklist", "--force"}), ExitCode::success);
    // One download from the first run, none from the second and one from the forced run.
    EXPECT_EQ(h.distribution.count(artifactPath), 2u);
    // The forced run replaced the artifact with an identical one, so the copy set aside has the
    // same bytes as the release.
    EXPECT_EQ(readFile(h.file("blocklist-v4.bin.old")), release.bytes);
}

// Shows that a manifest alone never counts as up to date. The artifact must be there with the size
// the manifest gives, and where no usable manifest is installed the artifact's own hash is
// compared instead.
TEST(V4UpdateTest, UpToDateNeedsTheArtifactWithTheManifestSize) {
    struct Case {
        const char* name;
        std::function<void(UpdaterHarness&, const Release&)> prepare;
        bool downloads;
        // What the log says of an installed manifest it set aside (none: nothing).
        const char* said = nullptr;
    };
    std::vector<Case> cases = {
        {"manifest and artifact", [](UpdaterHarness& h, const Release& r) { preinstall(h, r); }, false},
        {"artifact alone, same hash",
         [](UpdaterHarness& h, const Release& r) { writeFile(h.file("blocklist-v4.bin"), r.bytes); }, false},
        {"manifest alone",
         [](UpdaterHarness& h, const Release& r) { writeFile(h.file("blocklist-v4-manifest.json"), r.manifestJson); },
         true},
        {"manifest with a cut artifact",
         [](UpdaterHarness& h, const Release& r) {
             // The manifest still carries the published hash, so only the artifact's halved size
             // can reveal the damage.
             preinstall(h, r);
             writeFile(h.file("blocklist-v4.bin"), r.bytes.substr(0, r.bytes.size() / 2));
         },
         true},
        {"nothing", [](UpdaterHarness&, const Release&) {}, true},
        // A manifest past its limit is not read (nor trusted): the artifact's own hash decides.
        {"manifest over its limit, naming another hash",
         [](UpdaterHarness& h, const Release& r) {
             ferrow::format::V4Manifest stale = r.manifest;
             // If this manifest were believed, its hash would differ from the published one and
             // cause a download. The row expects none.
             stale.sha256 = std::string(64, '0');
             const std::string text = stale.encode();
             // Spaces pad the text to exactly one byte over the limit. Trailing spaces are valid
             // JSON, so the size is the only reason to refuse the file.
             writeFile(h.file("blocklist-v4-manifest.json"),
                       text + std::string(ferrow::format::V4Manifest::maxFileBytes + 1 - text.size(), ' '));
             writeFile(h.file("blocklist-v4.bin"), r.bytes);
         },
         false, "Installed blocklist-v4-manifest.json ignored (larger than 1 MiB"},
        {"damaged manifest",
         [](UpdaterHarness& h, const Release& r) {
             writeFile(h.file("blocklist-v4-manifest.json"), "{\"version\": ");
             writeFile(h.file("blocklist-v4.bin"), r.bytes);
         },
         false, "Installed blocklist-v4-manifest.json ignored (not a valid description: "},
        {"no regular file at the manifest's name",
         [](UpdaterHarness& h, const Release& r) {
             // Opening a FIFO for reading normally blocks until a writer appears, so the updater
             // has to look at the file type instead of simply reading. ASSERT_EQ works here
             // because the lambda returns void; a failure leaves the lambda only, not the test.
             ASSERT_EQ(::mkfifo(h.file("blocklist-v4-manifest.json").c_str(), 0644), 0);
             writeFile(h.file("blocklist-v4.bin"), r.bytes);
         },
         false, "Installed blocklist-v4-manifest.json ignored (not a regular file)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterHarness h;
        Release release = makeRelease(h.distribution.baseUrl(), {"a.example", "b.example"}, "1");
        h.distribution.publish(release);
        c.prepare(h, release);
        EXPECT_EQ(h.run({"--update-blocklist"}), ExitCode::success) << h.output();
        EXPECT_EQ(h.distribution.count(artifactPath), c.downloads ? 1u : 0u);
        EXPECT_EQ(readFile(h.file("blocklist-v4.bin")), release.bytes);
        // Counts the log lines about an ignored file; each comparison adds 0 or 1. The log is not
        // cleared between runs, so the count covers them all.
        const auto said = [&] {
            int lines = 0;
            for (const std::string& message : h.logs->messages()) lines += message.find(" ignored (") != std::string::npos;
            return lines;
        };
        // Rows without a text must have logged no such line and are finished here. The rest go on
        // to check that the manifest was repaired.
        if (!c.said) {
            EXPECT_EQ(said(), 0) << h.output();
            continue;
        }
        EXPECT_EQ(said(), 1) << h.output();
        EXPECT_TRUE(h.logs->contains(ferrow::platform::LogLevel::error, c.said)) << h.output();
        // Put right from the distribution server's copy: the next run has
        // nothing to say and reads it.
        EXPECT_EQ(readFile(h.file("blocklist-v4-manifest.json")), release.manifestJson);
        EXPECT_TRUE(h.logs->contains("Installed V4 manifest replaced with the distribution server's"));
        EXPECT_EQ(h.run({"--update-blocklist"}), ExitCode::success) << h.output();
        // Still 1 after two runs, so the second run found nothing to complain about.
        EXPECT_EQ(said(), 1) << h.output();
        // The manifest was put right without fetching the artifact in either run.
        EXPECT_EQ(h.distribution.count(artifactPath), 0u);
        EXPECT_EQ(h.status().phase, Phase::upToDate);
    }
}

// A previous status record that cannot be read (larger than its limit)
// counts no failures: the run says so once and writes a good record.
TEST(V4UpdateTest, AStatusRecordOverItsLimitIsSaidAndReplaced) {
    UpdaterHarness h;
    Release release = makeRelease(h.distribution.baseUrl(), {"a.example"}, "1");
    h.distribution.publish(release);
    // Too large by the length of the JSON text, yet valid JSON, so a run that did read it would
    // start from 4 failures.
    writeFile(h.file("updater-status.json"),
              "{\"consecutiveFailures\": 4}" +
                  std::string(ferrow::shared::BlocklistUpdaterStatus::maxFileBytes, ' '));
    EXPECT_EQ(h.run({"--update-blocklist"}), ExitCode::success) << h.output();
    EXPECT_TRUE(h.logs->contains(ferrow::platform::LogLevel::error,
                                 "Previous updater-status.json ignored (larger than 64 KiB"))
        << h.output();
    EXPECT_EQ(h.status().phase, Phase::complete);
    EXPECT_EQ(h.status().consecutiveFailures, 0);
    // Clears the first run's complaint, so that the check below sees only the second run, which
    // reads the record the first one wrote.
    h.logs->clear();
    EXPECT_EQ(h.run({"--update-blocklist"}), ExitCode::success) << h.output();
    EXPECT_FALSE(h.logs->contains("ignored")) << h.output();
}

TEST(V4UpdateTest, CorruptedBodyThreeTimesKeepsOldFilesAndWaitsFiveThenTen) {
    UpdaterHarness h;
    Release old = makeRelease(h.distribution.baseUrl(), {"old.example"}, "1");
    preinstall(h, old);
    Release release = makeRelease(h.distribution.baseUrl(), {"new.example"}, "2");
    h.distribution.publish(release);
    // Replaces the good download that publish scripted. Being the only response, it is repeated
    // for all three attempts.
    h.distribution.route(artifactPath, corrupted(release));

    EXPECT_EQ(h.run({"--update-blocklist"}), ExitCode::checksumMismatch);

    // Waits lie between attempts: 5 seconds after the first, 10 after the second and none after
    // the third.
    EXPECT_EQ(h.sleeps, (std::vector<int>{5, 10}));
    EXPECT_EQ(h.distribution.count(artifactPath), 3u);
    EXPECT_EQ(readFile(h.file("blocklist-v4.bin")), old.bytes);
    EXPECT_EQ(readFile(h.file("blocklist-v4-manifest.json")), old.manifestJson);
    EXPECT_FALSE(std::filesystem::exists(h.file("blocklist-v4.bin.new")));
    // Metadata is recorded only for an installed artifact, and preinstall writes no config.json.
    EXPECT_FALSE(std::filesystem::exists(h.file("config.json")));
    auto status = h.status();
    EXPECT_EQ(status.phase, Phase::failed);
    EXPECT_EQ(status.failureKind, Kind::integrity);
    EXPECT_EQ(status.failureMessage, "Compressed SHA-256 mismatch");
    // Failures are counted per run, so three failed attempts add one.
    EXPECT_EQ(status.consecutiveFailures, 1);
    EXPECT_NE(h.output().find("[FerrowUpdater] All 3 attempts failed with error: checksumMismatch"), std::string::npos);
    EXPECT_NE(h.output().find("[FerrowUpdater] Retry attempt 2/3 after 5s delay..."), std::string::npos);
}

TEST(V4UpdateTest, TheLastAttemptDecidesTheOutcome) {
    struct Case {
        const char* name;
        std::vector<int> script;  // 0 good, 1 truncated transfer, 2 corrupted body, 3 HTTP 500
        ExitCode code;
        std::vector<int> sleeps;
        // Not checked in the row that succeeds.
        Kind kind;
    };
    // Scripts mix failure types to show that earlier ones are forgotten. With {2, 2, 3} two
    // corrupted bodies cost waits of 5 and 10 seconds, then HTTP 500 ends the run as
    // downloadFailed with kind server. The script {1} has one entry, which the server repeats for
    // all three attempts.
    std::vector<Case> cases = {
        {"transport error, then success", {1, 0}, ExitCode::success, {5}, Kind::other},
        {"two download errors, then a mismatch", {1, 3, 2}, ExitCode::checksumMismatch, {5, 10}, Kind::integrity},
        {"two mismatches, then a download error", {2, 2, 3}, ExitCode::downloadFailed, {5, 10}, Kind::server},
        {"three truncated transfers", {1}, ExitCode::downloadFailed, {5, 10}, Kind::network},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterHarness h;
        Release release = makeRelease(h.distribution.baseUrl(), {"x.example"}, "1");
        h.distribution.publish(release);
        std::vector<Response> responses;
        for (int step : c.script) {
            if (step == 0) responses.push_back(Server::text(200, release.compressed));
            if (step == 1) responses.push_back(truncated(release));
            if (step == 2) responses.push_back(corrupted(release));
            if (step == 3) responses.push_back(Server::text(500, "busy"));
        }
        h.distribution.sequence(artifactPath, responses);
        EXPECT_EQ(h.run({"--update-blocklist"}), c.code) << h.output();
        EXPECT_EQ(h.sleeps, c.sleeps);
        auto status = h.status();
        if (c.code == ExitCode::success) {
            EXPECT_EQ(status.phase, Phase::complete);
            EXPECT_EQ(readFile(h.file("blocklist-v4.bin")), release.bytes);
        } else {
            EXPECT_EQ(status.phase, Phase::failed);
            EXPECT_EQ(status.failureKind, c.kind);
            // Nothing was preinstalled, so a file here could only come from a rejected download.
            EXPECT_FALSE(std::filesystem::exists(h.file("blocklist-v4.bin")));
        }
    }
}

TEST(V4UpdateTest, GzipBombStopsAtTheManifestSize) {
    UpdaterHarness h;
    Release old = makeRelease(h.distribution.baseUrl(), {"old.example"}, "1");
    preinstall(h, old);
    Release release = makeRelease(h.distribution.baseUrl(), {"new.example"}, "2");
    // 64 MiB of zeros, 67,108,864 bytes, which compress to a very small download.
    std::string bomb = gzipZeros(size_t{64} << 20);
    release.compressed = bomb;
    // Compressed hash and size are those of the bomb, so the download passes as genuine. The
    // manifest's uncompressed size is still that of the small artifact, and inflating beyond it is
    // what must fail.
    release.manifest.compressedSha256 = sha256(bomb);
    release.manifest.compressedSize = static_cast<int64_t>(bomb.size());
    release.manifestJson = release.manifest.encode();
    h.distribution.publish(release);

    EXPECT_EQ(h.run({"--update-blocklist"}), ExitCode::decompressFailed);

    // The body matched its checksum, so it is not fetched again: one request and no waits.
    EXPECT_EQ(h.distribution.count(artifactPath), 1u);
    EXPECT_TRUE(h.sleeps.empty());
    auto status = h.status();
    EXPECT_EQ(status.failureKind, Kind::integrity);
    ASSERT_TRUE(status.failureMessage);
    // rfind with position 0 tests for a prefix; the wording after it is left open.
    EXPECT_EQ(status.failureMessage->rfind("gunzip failed: ", 0), 0u) << *status.failureMessage;
    EXPECT_EQ(readFile(h.file("blocklist-v4.bin")), old.bytes);
    EXPECT_FALSE(std::filesystem::exists(h.file("blocklist-v4.bin.new")));
}

TEST(V4UpdateTest, DamagedDownloadsFailAsIntegrityWithoutInstalling) {
    struct Case {
        const char* name;
        std::function<void(Release&)> damage;
        ExitCode code;
        // 1 means the failure is final at once, 3 that it is retried until the attempts run out.
        size_t downloads;
    };
    // Cutting 12 bytes takes the 8-byte gzip trailer and the last 4 bytes of compressed data, so
    // the stream cannot end properly. Adding 10 to the announced size leaves a sound download that
    // inflates to 10 bytes fewer than promised; of these rows it is the only one that is retried.
    std::vector<Case> cases = {
        {"not gzip",
         [](Release& r) { r.compressed = "plain text, not compressed"; },
         ExitCode::decompressFailed, 1},
        {"gzip cut short",
         [](Release& r) { r.compressed = r.compressed.substr(0, r.compressed.size() - 12); },
         ExitCode::decompressFailed, 1},
        {"checksums of a damaged artifact",
         [](Release& r) {
             // The same length filled with 'x', with the manifest's hash made to fit. Size and
             // hash agree, so the refusal has to come from checking the artifact's own content.
             r.bytes = std::string(r.bytes.size(), 'x');
             r.compressed = gzip(r.bytes);
             r.manifest.sha256 = sha256(r.bytes);
         },
         ExitCode::checksumMismatch, 1},
        {"announced size larger than the artifact",
         [](Release& r) { r.manifest.size += 10; },
         ExitCode::checksumMismatch, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterHarness h;
        Release old = makeRelease(h.distribution.baseUrl(), {"old.example"}, "1");
        preinstall(h, old);
        Release release = makeRelease(h.distribution.baseUrl(), {"new.example"}, "2");
        c.damage(release);
        // Computed after the damage, so each row passes the check of the compressed hash and fails
        // at a later step. Encoding must follow, or the old hash would be served.
        release.manifest.compressedSha256 = sha256(release.compressed);
        release.manifestJson = release.manifest.encode();
        h.distribution.publish(release);
        EXPECT_EQ(h.run({"--update-blocklist"}), c.code) << h.output();
        EXPECT_EQ(h.distribution.count(artifactPath), c.downloads);
        EXPECT_EQ(h.status().failureKind, Kind::integrity);
        EXPECT_EQ(readFile(h.file("blocklist-v4.bin")), old.bytes);
        EXPECT_EQ(readFile(h.file("blocklist-v4-manifest.json")), old.manifestJson);
        EXPECT_FALSE(std::filesystem::exists(h.file("blocklist-v4.bin.new")));
    }
}

TEST(V4UpdateTest, FailedRenameLeavesTheOldArtifactReadable) {
    UpdaterHarness h;
    Release old = makeRelease(h.distribution.baseUrl(), {"old.example"}, "1");
    preinstall(h, old);
    Release release = makeRelease(h.distribution.baseUrl(), {"new.example"}, "2");
    h.distribution.publish(release);
    // Stands in for a failing disk: returns -1 with errno set, as rename(2) does. It must be set
    // before run, which copies it into the environment.
    h.rename = [](const char*, const char*) {
        errno = EIO;
        return -1;
    };

    EXPECT_EQ(h.run({"--update-blocklist"}), ExitCode::writeFailed);

    EXPECT_EQ(readFile(h.file("blocklist-v4.bin")), old.bytes);
    // Opening the file and matching a name shows that it still works as an artifact, beyond having
    // the same bytes.
    ferrow::format::V4Artifact installed(h.file("blocklist-v4.bin").string());
    EXPECT_TRUE(installed.match("old.example").has_value());
    EXPECT_EQ(readFile(h.file("blocklist-v4-manifest.json")), old.manifestJson);
    // The staged file is removed as well when the installation fails.
    EXPECT_FALSE(std::filesystem::exists(h.file("blocklist-v4.bin.new")));
    EXPECT_FALSE(std::filesystem::exists(h.file("config.json")));
    auto status = h.status();
    EXPECT_EQ(status.phase, Phase::failed);
    EXPECT_EQ(status.failureKind, Kind::disk);
    EXPECT_NE(h.output().find("[FerrowUpdater] Failed to install V4 blocklist: "), std::string::npos);
}

TEST(V4UpdateTest, SecondInstallationKeepsThePreviousArtifactAsOld) {
    UpdaterHarness h;
    Release first = makeRelease(h.distribution.baseUrl(), {"one.example"}, "1");
    h.distribution.publish(first);
    ASSERT_EQ(h.run({"--update-blocklist"}), ExitCode::success);
    Release second = makeRelease(h.distribution.baseUrl(), {"two.example", "three.example"}, "2");
    // Replaces both the manifest and the download of the first release, as they use the same
    // paths.
    h.distribution.publish(second);
    ASSERT_EQ(h.run({"--update-blocklist"}), ExitCode::success);

    EXPECT_EQ(readFile(h.file("blocklist-v4.bin")), second.bytes);
    EXPECT_EQ(readFile(h.file("blocklist-v4.bin.old")), first.bytes);
    EXPECT_EQ(readFile(h.file("blocklist-v4-manifest.json")), second.manifestJson);
    struct stat info {};
    ASSERT_EQ(::stat(h.file("blocklist-v4.bin").c_str(), &info), 0);
    // The mask drops the file type bits. 0644 lets other users read the artifact while only the
    // owner can write it.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    ferrow::platform::Logger quiet("test", "config", {h.logs});
    auto facts = ferrow::shared::SharedConfig(h.support(), quiet).readConfig();
    EXPECT_EQ(facts.blocklistDomainCount, 2);
    // Goes up by one for each installation.
    EXPECT_EQ(facts.sequenceNumber, 2);
}

// An unreadable config.json must not stop the update, but its content has to survive under another
// name.
TEST(V4UpdateTest, DamagedConfigIsNeverOverwrittenBlindly) {
    UpdaterHarness h;
    writeFile(h.file("config.json"), "{ not json");
    Release release = makeRelease(h.distribution.baseUrl(), {"a.example"}, "1");
    h.distribution.publish(release);
    EXPECT_EQ(h.run({"--update-blocklist", "--format", "4"}), ExitCode::success);
    bool keptAside = false;
    // The ending of the new name is not known here, so the directory is searched by prefix and the
    // content compared.
    for (const auto& entry : std::filesystem::directory_iterator(h.support())) {
        if (entry.path().filename().string().rfind("config.json.corrupt-", 0) == 0) {
            keptAside = readFile(entry.path()) == "{ not json";
        }
    }
    EXPECT_TRUE(keptAside);
}

TEST(V4UpdateTest, ManifestFailuresEndWithExitOne) {
    struct Case {
        const char* name;
        Response response;
        Kind kind;
        // An empty text means that the wording is not checked for that row.
        std::string message;
    };
    std::vector<Case> cases = {
        {"server error", Server::text(503, "down"), Kind::server, "HTTP 503 from "},
        {"not json", Server::text(200, "<html>"), Kind::other, ""},
        {"format 3 manifest", Server::text(200, R"({"formatVersion":3})"), Kind::other, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterHarness h;
        // Only the manifest path is scripted, as these runs must end before any artifact is
        // requested.
        h.distribution.route(manifestPath, c.response);
        EXPECT_EQ(h.run({"--update-blocklist"}), ExitCode::fetchMetadataFailed);
        auto status = h.status();
        EXPECT_EQ(status.phase, Phase::failed);
        EXPECT_EQ(status.failureKind, c.kind);
        if (!c.message.empty()) {
            ASSERT_TRUE(status.failureMessage);
            // The message names the requested URL with its query. The comparison stops after
            // "?t=", so the value that follows may vary.
            EXPECT_EQ(status.failureMessage->rfind(c.message + h.distribution.baseUrl() + manifestPath + "?t=", 0), 0u)
                << *status.failureMessage;
        }
    }
}

TEST(V4UpdateTest, MinimumAppVersionGate) {
    struct Case {
        std::string required;
        std::optional<std::string> installed;
        bool downloads;
    };
    // Versions are compared number by number, not as text: 1.10 is newer than 1.9, though it sorts
    // before it as a string. 1.2.0 counts as newer than 1.2, so an app at 1.2 is held back. An
    // empty requirement or an unreadable installed version lets the update through.
    std::vector<Case> cases = {
        {"1.10", "1.9", false}, {"1.2.0", "1.2", false}, {"", "0.1", true},
        {"1.9", "1.10", true},  {"2.0", std::nullopt, true}, {"1.2", "1.2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.required + " vs " + c.installed.value_or("(unreadable)"));
        UpdaterHarness h;
        h.appVersion = c.installed;
        Release release = makeRelease(h.distribution.baseUrl(), {"a.example"}, "1");
        release.manifest.minAppVersion = c.required;
        release.manifestJson = release.manifest.encode();
        h.distribution.publish(release);
        EXPECT_EQ(h.run({"--update-blocklist"}), ExitCode::success);
        EXPECT_EQ(h.distribution.count(artifactPath), c.downloads ? 1u : 0u);
        // A release held back by the gate is no failure: the run succeeds and reports upToDate.
        EXPECT_EQ(h.status().phase, c.downloads ? Phase::complete : Phase::upToDate);
        if (!c.installed) {
            EXPECT_NE(h.output().find("proceeding without minAppVersion gate (fail-open)"), std::string::npos);
        }
    }
}

TEST(V4UpdateTest, ArtifactUrlsMustStayOnHttps) {
    struct Case {
        const char* name;
        std::function<std::string(UpdaterHarness&)> artifactUrl;
        ExitCode code;
    };
    std::vector<Case> cases = {
        {"redirect to https",
         [](UpdaterHarness& h) {
             Response moved = Server::text(302, "");
             moved.headers = {{"Location", h.distribution.baseUrl() + "/files/real.bin.gz"}};
             h.distribution.route("/files/moved.bin.gz", moved);
             return h.distribution.baseUrl() + "/files/moved.bin.gz";
         },
         ExitCode::success},
        {"redirect to http",
         [](UpdaterHarness& h) {
             Response moved = Server::text(302, "");
             // Uses the HTTPS server's own port, so only the scheme of the target differs from an
             // allowed redirect.
             moved.headers = {{"Location", "http://127.0.0.1:" + std::to_string(h.distribution.server().port()) +
                                               "/files/real.bin.gz"}};
             h.distribution.route("/files/moved.bin.gz", moved);
             return h.distribution.baseUrl() + "/files/moved.bin.gz";
         },
         ExitCode::downloadFailed},
        {"six redirects",
         [](UpdaterHarness& h) {
             // hop0 leads to hop1 and so on up to hop5, which leads to the real file. The download
             // would need six redirects and must be given up before the last target is requested.
             for (int i = 0; i < 6; ++i) {
                 Response moved = Server::text(302, "");
                 std::string next = i == 5 ? "/files/real.bin.gz" : "/files/hop" + std::to_string(i + 1);
                 moved.headers = {{"Location", h.distribution.baseUrl() + next}};
                 h.distribution.route("/files/hop" + std::to_string(i), moved);
             }
             return h.distribution.baseUrl() + "/files/hop0";
         },
         ExitCode::downloadFailed},
        {"plain http in the manifest",
         [](UpdaterHarness& h) {
             return "http://127.0.0.1:" + std::to_string(h.distribution.server().port()) + "/files/real.bin.gz";
         },
         ExitCode::downloadFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdaterHarness h;
        // The real file is published first. The row then scripts its redirects and supplies the
        // URL for the manifest, which is encoded and routed again to replace the published one.
        Release release = makeRelease(h.distribution.baseUrl(), {"a.example"}, "1", "/files/real.bin.gz");
        h.distribution.publish(release, "/files/real.bin.gz");
        release.manifest.url = c.artifactUrl(h);
        release.manifestJson = release.manifest.encode();
        h.distribution.route(manifestPath, Server::text(200, release.manifestJson));
        EXPECT_EQ(h.run({"--update-blocklist"}), c.code) << h.output();
        if (c.code != ExitCode::success) {
            // Requests are logged by path before they are answered, so zero means that the refused
            // target was never asked for.
            EXPECT_EQ(h.distribution.count("/files/real.bin.gz"), 0u);
            EXPECT_FALSE(std::filesystem::exists(h.file("blocklist-v4.bin")));
        }
    }
}
