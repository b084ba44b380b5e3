/*
 * Tests the updater's download client, gzip inflater and version comparison. The client tests
 * fetch over TLS from a local TestDistribution server whose certificate authority the client is
 * told to trust, with a fixed clock so that request URLs are predictable. The inflater is run on
 * real file descriptors, with a cap on its output. Failures are checked by exception type and, for
 * many of them, by the kind that FailureClassifier assigns.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "updater/DownloadClient.h"
#include "updater/DownloadTooLargeError.h"
#include "updater/FailureClassifier.h"
#include "updater/GzipInflater.h"
#include "updater/HTTPStatusError.h"
#include "updater/TransportError.h"
#include "updater/UpdaterError.h"
#include "updater/VersionComparison.h"
#include "UpdaterTestSupport.h"

using namespace ferrow::updater;
using namespace ferrow::updater::testing;
using Kind = ferrow::shared::BlocklistUpdaterStatus::FailureKind;

namespace {

// The order of the members matters, since they are built in this order: distribution needs the
// directory for its CA file, and console refers to out.
struct ClientFixture {
    ferrow::test::TempDir dir;
    TestDistribution distribution{dir.path() / "ca.pem"};
    std::ostringstream out;
    Console console{out, false};

    // Passing no CA leaves only the system's trust. The one timeout is used for both documents and
    // artifacts.
    DownloadClient client(std::optional<std::filesystem::path> ca, std::chrono::seconds timeout = std::chrono::seconds(30)) {
        DownloadClient::Options options;
        options.caFile = std::move(ca);
        // The clock stands still at this second, which is why the expected URLs end in
        // t=1700000000.
        options.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); };
        options.documentTimeout = timeout;
        options.artifactTimeout = timeout;
        return DownloadClient(options);
    }
    DownloadClient client() { return client(distribution.caFile()); }
};

}  // namespace

TEST(DownloadClientTest, CacheBusterIsAppendedToTheQuery) {
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    EXPECT_EQ(DownloadClient::cacheBusted("https://h.example/a.json", now), "https://h.example/a.json?t=1700000000");
    // A URL that already has a query gets "&" instead of "?", and its own parameters stay in
    // place.
    EXPECT_EQ(DownloadClient::cacheBusted("https://h.example/a.gz?sig=x&v=2", now),
              "https://h.example/a.gz?sig=x&v=2&t=1700000000");
    // Anything but a well-formed https URL gives no value, so the caller has nothing to fetch.
    EXPECT_FALSE(DownloadClient::cacheBusted("http://h.example/a.gz", now).has_value());
    EXPECT_FALSE(DownloadClient::cacheBusted("file:///etc/passwd", now).has_value());
    EXPECT_FALSE(DownloadClient::cacheBusted("not a url", now).has_value());
}

TEST(DownloadClientTest, SendsTheFixedHeadersAndStreamsWithProgress) {
    ClientFixture f;
    // The body goes out in ten chunks of 10000 bytes. A chunked response announces no length, so
    // the expected size passed to the progress callback stays 0, as the last pair below shows.
    Response slow = Server::text(200, std::string(100000, 'z'));
    slow.chunked = true;
    slow.chunkSize = 10000;
    f.distribution.route("/a", slow);
    std::vector<std::pair<int64_t, int64_t>> progress;
    std::string body;
    int64_t length = f.client().downloadArtifact(
        f.distribution.baseUrl() + "/a?k=v", f.console, [&](int64_t r, int64_t e) { progress.push_back({r, e}); },
        [&](const char* data, size_t n) { body.append(data, n); });
    EXPECT_EQ(length, 100000);
    EXPECT_EQ(body, std::string(100000, 'z'));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(int64_t{100000}, int64_t{0}));
    auto requests = f.distribution.requests("/a");
    // One download must make exactly one request, without a retry or a probe before it.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/a?k=v&t=1700000000");
    EXPECT_EQ(requests[0].headers["user-agent"], "FerrowUpdater/1.0 (macOS)");
    EXPECT_EQ(requests[0].headers["cache-control"], "no-cache, no-store, must-revalidate");
    EXPECT_EQ(requests[0].headers["pragma"], "no-cache");
}

TEST(DownloadClientTest, ErrorsCarryTheirCaseAndClassify) {
    ClientFixture f;
    f.distribution.route("/missing", Server::text(404, "no"));
    Response big = Server::text(200, "tiny");
    // The server announces one byte more than the cap and then sends no body, so the refusal has
    // to come from the announced length alone.
    big.announcedLength = DownloadClient::sizeCap + 1;
    big.truncateAfter = 0;
    f.distribution.route("/big", big);
    // The lambda is called on the spot to build the response. Its delay of 3 seconds is longer
    // than the 1 second timeout used below.
    f.distribution.route("/slow", [] {
        Response r = Server::text(200, "late");
        r.delayBeforeBody = std::chrono::milliseconds(3000);
        return r;
    }());
    // Any byte that reaches this sink fails the test, so the text of an error page must not be
    // handed on as artifact data.
    auto noSink = [](const char*, size_t) { ADD_FAILURE() << "no body byte may be stored"; };

    try {
        f.client().downloadArtifact(f.distribution.baseUrl() + "/missing", f.console, {}, noSink);
        // Reached only if nothing was thrown. An exception of another type passes the handler, and
        // the test framework reports it.
        ADD_FAILURE();
    } catch (const HTTPStatusError& error) {
        EXPECT_EQ(error.status(), 404);
        EXPECT_EQ(std::string(error.what()), "HTTP 404 from " + f.distribution.baseUrl() + "/missing?t=1700000000");
        EXPECT_EQ(FailureClassifier::classify(error), Kind::server);
    }
    try {
        f.client().fetchData(f.distribution.baseUrl() + "/missing", "V4 manifest", 1024, f.console);
        ADD_FAILURE();
    } catch (const HTTPStatusError& error) {
        EXPECT_EQ(error.status(), 404);
    }
    try {
        f.client().downloadArtifact(f.distribution.baseUrl() + "/big", f.console, {}, noSink);
        ADD_FAILURE();
    } catch (const DownloadTooLargeError& error) {
        EXPECT_EQ(error, DownloadTooLargeError(DownloadClient::sizeCap + 1, DownloadClient::sizeCap));
        EXPECT_EQ(FailureClassifier::classify(error), Kind::other);
    }
    try {
        f.client(f.distribution.caFile(), std::chrono::seconds(1))
            .downloadArtifact(f.distribution.baseUrl() + "/slow", f.console, {}, noSink);
        ADD_FAILURE();
    } catch (const TransportError& error) {
        EXPECT_EQ(error.code(), TransportError::Code::timedOut);
        EXPECT_EQ(FailureClassifier::classify(error), Kind::network);
    }
    try {
        f.client().downloadArtifact("ftp://127.0.0.1/x", f.console, {}, noSink);
        ADD_FAILURE();
    } catch (const UpdaterError& error) {
        EXPECT_EQ(error.code(), 2);
        // The message shows the URL as it was given, without the added time parameter.
        EXPECT_EQ(std::string(error.what()), "Invalid blocklist URL: ftp://127.0.0.1/x");
    }
    try {
        // Nothing is expected to listen on port 1, so connecting fails. Only the kind is checked,
        // not the exact transport code.
        f.client().fetchData("https://127.0.0.1:1/x", "metadata", 1024, f.console);
        ADD_FAILURE();
    } catch (const TransportError& error) {
        EXPECT_EQ(FailureClassifier::classify(error), Kind::network);
    }
}

TEST(DownloadClientTest, CertificatesAreVerified) {
    ClientFixture f;
    f.distribution.route("/doc", Server::text(200, "{}"));
    // This fetch succeeds first, so the refusals below come from the trust settings and not from a
    // broken server.
    EXPECT_EQ(f.client().fetchData(f.distribution.baseUrl() + "/doc", "V4 manifest", 1024, f.console), "{}");

    // Trusting another CA, or only the system's, refuses the server.
    ferrow::tools::TestCertificateAuthority stranger;
    writeFile(f.dir.path() / "other.pem", stranger.certificatePem());
    for (auto ca : {std::optional<std::filesystem::path>(f.dir.path() / "other.pem"),
                    std::optional<std::filesystem::path>()}) {
        try {
            f.client(ca).fetchData(f.distribution.baseUrl() + "/doc", "V4 manifest", 1024, f.console);
            ADD_FAILURE();
        } catch (const TransportError& error) {
            EXPECT_EQ(error.code(), TransportError::Code::secureConnectionFailed) << error.what();
            // A failed certificate check is not classed as a network problem, unlike the timeout
            // and the failed connection above.
            EXPECT_EQ(FailureClassifier::classify(error), Kind::other);
        }
    }
    // The certificate names 127.0.0.1 and localhost, nothing else.
    std::string byName = "https://localhost:" + std::to_string(f.distribution.server().port()) + "/doc";
    EXPECT_EQ(f.client().fetchData(byName, "V4 manifest", 1024, f.console), "{}");
}

TEST(GzipInflaterTest, InflatesMembersWithinTheCap) {
    struct Case {
        const char* name;
        std::string input;
        int64_t cap;
        std::optional<std::string> output;  // nothing: UpdaterError code 3
    };
    std::string text = "the quick brown fox jumps over the lazy dog";
    // The cap is inclusive: the text has 43 bytes, so a cap of 43 passes and 42 fails. Members
    // that follow each other are joined, but other bytes after a member are an error. The cut at
    // 20 bytes falls after the 10-byte gzip header, inside the data. The bomb expands to 16 MiB
    // against a cap of 1 MiB.
    std::vector<Case> cases = {
        {"one member", gzip(text), 1000, text},
        {"exactly the cap", gzip(text), static_cast<int64_t>(text.size()), text},
        {"one byte over the cap", gzip(text), static_cast<int64_t>(text.size()) - 1, std::nullopt},
        {"two members", gzip("abc") + gzip("def"), 100, "abcdef"},
        {"empty input", "", 100, std::nullopt},
        {"garbage", "garbage that is not gzip", 100, std::nullopt},
        {"cut short", gzip(text).substr(0, 20), 100, std::nullopt},
        {"trailing garbage", gzip(text) + "xyz", 1000, std::nullopt},
        {"bomb", gzipZeros(size_t{16} << 20), 1 << 20, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ferrow::test::TempDir dir;
        writeFile(dir.path() / "in", c.input);
        // The test opens both descriptors and closes them itself, also after a throw, so inflate
        // must leave them open.
        int in = ::open((dir.path() / "in").c_str(), O_RDONLY);
        int out = ::open((dir.path() / "out").c_str(), O_WRONLY | O_CREAT, 0600);
        if (c.output) {
            auto result = GzipInflater::inflate(in, out, c.cap);
            EXPECT_EQ(result.length, static_cast<int64_t>(c.output->size()));
            // The digest is that of the inflated bytes, not of the compressed input.
            EXPECT_EQ(result.sha256, sha256(*c.output));
            EXPECT_EQ(readFile(dir.path() / "out"), *c.output);
        } else {
            try {
                GzipInflater::inflate(in, out, c.cap);
                ADD_FAILURE();
            } catch (const UpdaterError& error) {
                EXPECT_EQ(error.code(), 3);
            }
            // A failed run may leave partial output, but even the bomb must not get more than the
            // cap onto disk.
            EXPECT_LE(static_cast<int64_t>(std::filesystem::file_size(dir.path() / "out")), c.cap);
        }
        ::close(in);
        ::close(out);
    }
}

TEST(VersionComparisonTest, DigitRunsCompareByValue) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // 1.10 is above 1.9 because 10 is greater than 9, where comparing character by character would
    // say the opposite. Leading zeros do not count, so 1.02 equals 1.2, but an extra part does, so
    // 1.2.0 is above 1.2. An empty version sorts below 0.1.
    for (const auto& c : std::vector<Case>{{"1.10", "1.9", 1},
                                           {"1.2.0", "1.2", 1},
                                           {"1.2", "1.2", 0},
                                           {"", "0.1", -1},
                                           {"1.02", "1.2", 0},
                                           {"2.0b", "2.0a", 1},
                                           {"10", "9", 1}}) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(VersionComparison::compare(c.a, c.b), c.order);
        // Swapping the arguments must flip the sign, and the result has to be exactly -1, 0 or 1.
        EXPECT_EQ(VersionComparison::compare(c.b, c.a), -c.order);
    }
}
