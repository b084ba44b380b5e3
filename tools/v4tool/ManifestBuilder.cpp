/*
 * Builds the manifest of a blocklist artifact in steps. describeContent() fills in the counts and
 * categories, which describeRegistry() needs to choose the parent links, so it must run first.
 * describeArtifact() likewise comes before describeDownload(), which replaces the download's name,
 * size and hash. manifest() then adds the options or their defaults to a copy. The static helpers
 * supply the hashes, time stamps, ids and compressed bytes.
 */
#include "ManifestBuilder.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <set>
#include <stdexcept>

namespace ferrow::tools {

namespace {

// Two digits per byte, high half first: 0x3f becomes "3f".
std::string hex(const unsigned char* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

std::tm utc(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    // gmtime_r writes to the caller's own struct, so no static buffer is shared between threads.
    if (gmtime_r(&t, &tm) == nullptr) throw std::runtime_error("cannot convert the time to UTC");
    return tm;
}

std::string formatted(std::chrono::system_clock::time_point when, const char* format) {
    const std::tm tm = utc(when);
    // The formats used here need 15 and 20 characters. A result that did not fit would come back
    // as an empty string, since strftime then returns 0.
    char buffer[64];
    const size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}

}  // namespace

// The time is fixed once, so the default version and the published time agree.
ManifestBuilder::ManifestBuilder(Options options, std::chrono::system_clock::time_point now)
    : options_(std::move(options)), now_(now) {}

void ManifestBuilder::describeContent(const format::V4Writer::Input& input, const format::V4Header& header) {
    manifest_.exactCount = header.exactDomainCount;
    manifest_.wildcardCount = header.wildcardDomainCount;
    manifest_.domainCount = manifest_.exactCount + manifest_.wildcardCount;
    manifest_.categoryCount = header.categoryCount;

    // Sorted by id so that an index is the category's slot, as ListParser numbers them. Another
    // order would credit the counts to the wrong categories.
    auto bySlot = input.categories;
    std::stable_sort(bySlot.begin(), bySlot.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    std::vector<int64_t> exact(bySlot.size(), 0), wildcard(bySlot.size(), 0);
    // A domain in two categories counts once in each, so the category counts may add up to more
    // than domainCount.
    auto count = [](const auto& rules, std::vector<int64_t>& counts) {
        for (const auto& [name, set] : rules) {
            set.forEachSlot([&](int slot) {
                if (static_cast<size_t>(slot) < counts.size()) ++counts[slot];
            });
        }
    };
    count(input.exactDomains, exact);
    count(input.wildcardSuffixes, wildcard);

    manifest_.categories.clear();
    manifest_.categoryStats.clear();
    for (size_t slot = 0; slot < bySlot.size(); ++slot) {
        manifest_.categories.push_back(bySlot[slot].name);
        manifest_.categoryStats[bySlot[slot].name] = {bySlot[slot].id, exact[slot], wildcard[slot]};
    }
}

void ManifestBuilder::describeRegistry(const format::CategoryRegistry& registry) {
    manifest_.blocks.clear();
    for (const auto& block : registry.blocks()) {
        manifest_.blocks.push_back({block.name, {block.lowerBound, block.upperBound}});
    }
    // Links whose child is in the artifact; a valid registry only names
    // active parents.
    const std::set<std::string> keys(manifest_.categories.begin(), manifest_.categories.end());
    // Keyed by the child's name; should a name occur twice, emplace keeps its first link.
    std::map<std::string, std::string> parents;
    for (const auto& entry : registry.entries()) {
        if (entry.parent && keys.count(entry.name) != 0) parents.emplace(entry.name, *entry.parent);
    }
    manifest_.parents = std::move(parents);
}

void ManifestBuilder::describeArtifact(const std::string& filename, std::span<const uint8_t> bytes) {
    manifest_.filename = filename;
    manifest_.size = static_cast<int64_t>(bytes.size());
    manifest_.sha256 = sha256Hex(bytes);
    // Until describeDownload() says otherwise, the artifact itself is the download, with equal
    // sizes and hashes.
    downloadName_ = filename;
    manifest_.compressedSize = manifest_.size;
    manifest_.compressedSha256 = manifest_.sha256;
}

void ManifestBuilder::describeDownload(const std::string& filename, std::span<const uint8_t> compressed) {
    downloadName_ = filename;
    manifest_.compressedSize = static_cast<int64_t>(compressed.size());
    manifest_.compressedSha256 = sha256Hex(compressed);
}

// Works on a copy, so the builder stays as it was. Without a build id in the options, each call
// draws a new one, so two calls give manifests that differ.
format::V4Manifest ManifestBuilder::manifest() const {
    format::V4Manifest m = manifest_;
    m.formatVersion = 4;
    m.version = options_.version.empty() ? versionStamp(now_) : options_.version;
    m.buildId = options_.buildId.empty() ? randomBuildId() : options_.buildId;
    // Without a URL in the options, the bare file name stands in its place.
    m.url = options_.url.empty() ? downloadName_ : options_.url;
    m.published = isoTimestamp(now_);
    m.minAppVersion = options_.minAppVersion;
    return m;
}

std::string ManifestBuilder::sha256Hex(std::span<const uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    // SHA-256 yields 32 bytes, so the text has 64 digits.
    return hex(digest, length);
}

// Compresses in memory, collecting the output in pieces of 64 KiB. Empty input still gives a
// complete gzip stream, as the first call already asks to finish.
std::vector<uint8_t> ManifestBuilder::gzip(std::span<const uint8_t> bytes) {
    z_stream zs{};
    // 15 window bits plus 16: a gzip header and trailer.
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("gzip: cannot start the compressor");
    }
    std::vector<uint8_t> out;
    unsigned char chunk[1 << 16];
    size_t offset = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (zs.avail_in == 0 && offset < bytes.size()) {
            // zlib counts its input in an unsigned int, so larger data is handed over in several
            // parts.
            const size_t take = std::min<size_t>(bytes.size() - offset, UINT_MAX);
            zs.next_in = const_cast<Bytef*>(bytes.data() + offset);
            zs.avail_in = static_cast<uInt>(take);
            offset += take;
        }
        zs.next_out = chunk;
        zs.avail_out = sizeof chunk;
        // Z_FINISH is passed once the last part has been handed over, and again on each round
        // until the stream ends, as zlib requires.
        status = deflate(&zs, offset == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
        // Z_BUF_ERROR means just that no progress was possible this round; the next one offers a
        // fresh output buffer.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            deflateEnd(&zs);
            throw std::runtime_error("gzip: compression failed");
        }
        // avail_out is what deflate left unused, so the difference is the number of bytes written.
        out.insert(out.end(), chunk, chunk + (sizeof chunk - zs.avail_out));
    }
    deflateEnd(&zs);
    return out;
}

// Accurate to the minute, as in "2025.01.31.0945": builds within the same minute share a stamp.
std::string ManifestBuilder::versionStamp(std::chrono::system_clock::time_point when) {
    return formatted(when, "%Y.%m.%d.%H%M");
}

std::string ManifestBuilder::isoTimestamp(std::chrono::system_clock::time_point when) {
    // The Z is literal text, and true because formatted() works in UTC.
    return formatted(when, "%Y-%m-%dT%H:%M:%SZ");
}

// 16 random bytes give an id of 32 hex digits. A failed draw throws, so no id is made from unset
// bytes.
std::string ManifestBuilder::randomBuildId() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("cannot draw a random build id");
    return hex(bytes, sizeof bytes);
}

}  // namespace ferrow::tools
