/*
 * Builds small blocklist releases, serves them from a scripted loopback HTTPS server and runs the
 * updater in-process against them. makeRelease turns domain names into an artifact, its gzip
 * download and a matching manifest; TestDistribution::publish scripts those by path;
 * UpdaterHarness::run points a new updater at that server and at a temporary support directory.
 * The server's handler and the test share the routes and the request log under one mutex. A test
 * sets the harness's rename and notifications before run, because they are copied into the
 * environment at that moment. Results are then read from the support directory, the log sink, the
 * output and the recorded sleeps.
 */
#pragma once

#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ManifestBuilder.h"
#include "ScriptedHttpServer.h"
#include "TestCertificateAuthority.h"
#include "format/CategorySet.h"
#include "format/V4Manifest.h"
#include "format/V4Writer.h"
#include "platform/CaptureLogSink.h"
#include "support/FileContents.h"
#include "support/TempDir.h"
#include "updater/TolvaneUpdater.h"

namespace ferrow::updater::testing {

using Server = tools::ScriptedHttpServer;
using Response = Server::Response;

// Where the distribution server publishes the v4 blocklist.
inline constexpr const char* manifestPath = "/blocklists/v4/blocklist.json";
inline constexpr const char* artifactPath = "/files/blocklist-v4.bin.gz";

inline std::string readFile(const std::filesystem::path& path) { return ferrow::test::readText(path); }
inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    ferrow::test::writeText(path, std::string(bytes));
}

inline std::string toString(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
// The result borrows the string's storage, so a temporary argument is good only until the end of
// the calling expression.
inline std::span<const uint8_t> span(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string gzip(const std::string& bytes) { return toString(tools::ManifestBuilder::gzip(span(bytes))); }
inline std::string sha256(const std::string& bytes) { return tools::ManifestBuilder::sha256Hex(span(bytes)); }

// A gzip member that inflates to `size` zero bytes.
inline std::string gzipZeros(size_t size) {
    z_stream zs{};
    // 15 selects zlib's largest window, and adding 16 asks for a gzip header and trailer in place
    // of the zlib ones.
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::vector<unsigned char> chunk(1 << 16);
    std::string out;
    size_t left = size;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // Input is refilled only once deflate has used up the last slice. A size of 64 MiB is thus
        // fed as 64 slices of the same 1 MiB buffer and is never held in memory whole.
        if (zs.avail_in == 0 && left > 0) {
            size_t take = std::min(left, zeros.size());
            zs.next_in = zeros.data();
            zs.avail_in = static_cast<uInt>(take);
            left -= take;
        }
        zs.next_out = chunk.data();
        zs.avail_out = static_cast<uInt>(chunk.size());
        // Z_FINISH starts with the call that gets the last slice and is repeated until
        // Z_STREAM_END, since one output chunk may not hold all that is pending. A size of 0
        // finishes from the first call.
        status = deflate(&zs, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        out.append(reinterpret_cast<char*>(chunk.data()), chunk.size() - zs.avail_out);
    }
    deflateEnd(&zs);
    return out;
}

// A valid artifact blocking the given names in one category.
inline std::string artifactBytes(const std::vector<std::string>& domains) {
    format::V4Writer::Input input;
    input.categories = {{10, "ads"}, {20, "trackers"}};
    format::CategorySet ads;
    ads.insert(0);
    // Entries are keyed by name, so a repeated name makes one entry, while makeRelease counts the
    // length of the list. Pass distinct names to keep the manifest's count true.
    for (const auto& domain : domains) input.exactDomains[domain] = ads;
    return toString(format::V4Writer::write(input).bytes);
}

// An artifact with its download and manifest, served from /files/<name>.
struct Release {
    std::string bytes;
    std::string compressed;
    format::V4Manifest manifest;
    // Encoded from manifest once, in makeRelease. A test that changes manifest afterwards must
    // encode it again, because publish serves this text.
    std::string manifestJson;
};

// Hashes and sizes are taken both before and after compression, so the manifest describes the
// inflated artifact and the download separately.
inline Release makeRelease(const std::string& baseUrl, const std::vector<std::string>& domains,
                           const std::string& version, const std::string& path = artifactPath) {
    Release release;
    release.bytes = artifactBytes(domains);
    release.compressed = gzip(release.bytes);
    auto& m = release.manifest;
    m.version = version;
    m.buildId = "build-" + version;
    m.filename = "blocklist-v4.bin";
    // Must name the path later given to publish, or the updater will ask for a path that has no
    // response and get a 404.
    m.url = baseUrl + path;
    m.size = static_cast<int64_t>(release.bytes.size());
    m.sha256 = sha256(release.bytes);
    m.compressedSize = static_cast<int64_t>(release.compressed.size());
    m.compressedSha256 = sha256(release.compressed);
    m.domainCount = static_cast<int64_t>(domains.size());
    m.exactCount = m.domainCount;
    m.categoryCount = 2;
    m.categories = {"ads", "trackers"};
    m.published = "2026-12-13T07:00:00Z";
    // Equal to the harness's default appVersion, so the version gate lets a release through unless
    // a test changes one of the two.
    m.minAppVersion = "1.0";
    release.manifestJson = m.encode();
    return release;
}

// A loopback HTTPS distribution server with a throw-away CA; responses are
// scripted per path (query ignored), the last one of a sequence repeating.
class TestDistribution {
public:
    // The server is created last because its handler uses the mutex, routes and log through this.
    // The CA certificate is on disk before anyone can learn the server's address from baseUrl().
    explicit TestDistribution(const std::filesystem::path& caFile) : caFile_(caFile) {
        auto issued = authority_.issueServerCertificate({"localhost"}, {"127.0.0.1"});
        writeFile(caFile_, authority_.certificatePem());
        server_ = std::make_unique<Server>([this](const Server::Request& r) { return answer(r); },
                                           Server::Tls{issued.certificatePem, issued.privateKeyPem});
    }
    // The handler works on this object's members, so the server is stopped before they are
    // destroyed.
    ~TestDistribution() { server_->stop(); }

    std::string baseUrl() const { return server_->baseUrl(); }
    const std::filesystem::path& caFile() const { return caFile_; }
    const tools::TestCertificateAuthority& authority() const { return authority_; }

    void route(const std::string& path, Response response) { sequence(path, {std::move(response)}); }
    // Replaces whatever was scripted for the path, including what is left of an earlier sequence.
    // An empty list makes the path answer 404.
    void sequence(const std::string& path, std::vector<Response> responses) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::deque<Response>(responses.begin(), responses.end());
    }
    void publish(const Release& release, const std::string& path = artifactPath) {
        route(manifestPath, Server::text(200, release.manifestJson));
        route(path, Server::text(200, release.compressed));
    }

    // Returns copies made under the lock, so the caller can inspect them while the server goes on
    // logging. A target such as "/a?t=5" counts as "/a"; without a '?' the whole target is
    // compared.
    std::vector<Server::Request> requests(const std::string& path) const {
        std::lock_guard lock(mutex_);
        std::vector<Server::Request> found;
        for (const auto& request : log_) {
            if (request.target.substr(0, request.target.find('?')) == path) found.push_back(request);
        }
        return found;
    }
    size_t count(const std::string& path) const { return requests(path).size(); }

    // Blocks until `path` has been requested `n` times.
    bool waitForRequests(const std::string& path, size_t n, std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        // Waiting releases the mutex, which lets answer() log the next request. Requests logged
        // before the call count too, and the result is false if fewer than n have arrived when the
        // limit runs out.
        return changed_.wait_for(lock, limit, [&] {
            size_t seen = 0;
            for (const auto& request : log_) {
                if (request.target.substr(0, request.target.find('?')) == path) ++seen;
            }
            return seen >= n;
        });
    }

    Server& server() { return *server_; }

private:
    Response answer(const Server::Request& request) {
        std::lock_guard lock(mutex_);
        // Logged before the route is looked up, so requests that end in 404 are counted as well.
        log_.push_back(request);
        changed_.notify_all();
        std::string path = request.target.substr(0, request.target.find('?'));
        auto found = routes_.find(path);
        if (found == routes_.end() || found->second.empty()) return Server::text(404, "not found");
        Response response = found->second.front();
        // The last response stays in the queue: a script of A, B answers A, B, B, B and so on.
        if (found->second.size() > 1) found->second.pop_front();
        return response;
    }

    std::filesystem::path caFile_;
    tools::TestCertificateAuthority authority_;
    // Guards routes_ and log_, and is the mutex changed_ waits on.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::deque<Response>> routes_;
    std::vector<Server::Request> log_;
    std::unique_ptr<Server> server_;
};

// One support directory, one distribution server and the seams of a run.
class UpdaterHarness {
public:
    UpdaterHarness() : distribution(dir.path() / "ca.pem") {
        std::filesystem::create_directories(support());
        std::filesystem::create_directories(runDir());
    }

    std::filesystem::path support() const { return dir.path() / "support"; }
    std::filesystem::path runDir() const { return dir.path() / "run"; }
    std::filesystem::path file(const std::string& name) const { return support() / name; }

    UpdaterEnvironment environment() {
        UpdaterEnvironment env;
        env.supportDir = support();
        env.baseUrl = distribution.baseUrl();
        env.download.caFile = distribution.caFile();
        env.logger = platform::Logger("quenmark.Tolvane2.updater", "Main", {logs});
        env.notifications = notifications;
        // Records the requested delay and returns at once, so tests can check the retry waits
        // without spending them.
        env.sleep = [this](std::chrono::seconds d) {
            std::lock_guard lock(sleepMutex);
            sleeps.push_back(static_cast<int>(d.count()));
        };
        // Reads appVersion when the updater asks; an empty optional stands for a version that
        // could not be read.
        env.installedAppVersion = [this] { return appVersion; };
        env.installedAppPath = "/usr/share/ferrow/app-version";
        env.lockPollInterval = std::chrono::milliseconds(10);
        // An empty function here leaves the environment's own rename in place.
        if (rename) env.rename = rename;
        return env;
    }

    // Puts the program name in front, as in argv, and uses a new updater each time. Runs of one
    // harness share the support directory, and their output, logs and sleeps pile up, so a text
    // found in output() may come from an earlier run.
    ExitCode run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "FerrowUpdater");
        TolvaneUpdater updater(environment(), out);
        return updater.run(arguments);
    }

    shared::BlocklistUpdaterStatus status() const {
        return shared::BlocklistUpdaterStatus::load(file("updater-status.json"),
                                                    std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    }
    std::string output() const { return out.str(); }

    // Declared before distribution, whose initialiser writes ca.pem into this directory; members
    // are initialised in order of declaration.
    test::TempDir dir;
    TestDistribution distribution;
    std::shared_ptr<platform::CaptureLogSink> logs = std::make_shared<platform::CaptureLogSink>();
    shared::DarwinNotificationCenter* notifications = nullptr;
    std::optional<std::string> appVersion = "1.0";
    FileInstaller::RenameFunction rename;
    std::ostringstream out;
    std::mutex sleepMutex;
    std::vector<int> sleeps;
};

}  // namespace ferrow::updater::testing
