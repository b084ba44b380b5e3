/*
 * Installs a package update from a JSON request, trusting nothing in it until it has been checked
 * against the signed feed. The request's signature vouches for the feed, the feed's entry for the
 * build gives size, hash and version, and the package must match all of these. The order matters:
 * the package is copied into a root-owned folder while it is hashed, and later steps read that
 * copy, not the caller's path. HelperFailure::refused reports a request or package that does not
 * pass, HelperFailure::failed a step that could not be carried out.
 */
#include "helper/UpdateInstaller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "helper/HelperFailure.h"
#include "helper/ServiceManager.h"
#include "shared/UpdateFeed.h"
#include "shared/UpdateSignature.h"
#include "platform/UniqueFd.h"

namespace ferrow::helper {

namespace {

using json = nlohmann::json;
using platform::UniqueFd;
namespace fs = std::filesystem;

// dpkg -i also runs the package's own scripts, so it gets more than ServiceManager's default of 60
// seconds; running past this limit counts as a failed install.
constexpr auto dpkgTimeLimit = std::chrono::minutes(15);

// Two lower-case digits per byte, high half first: 0xa7 gives 10 and 7, so "a7". The result is
// compared as text with the feed's hash, so the letter case matters.
std::string hex(const unsigned char* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Removes the copy unless it was installed.
struct CopyGuard {
    fs::path path;
    // Runs on a normal return as well as on a throw. The error goes into a variable because an
    // exception leaving a destructor would end the process.
    ~CopyGuard() {
        std::error_code ignored;
        if (!path.empty()) fs::remove(path, ignored);
    }
};

// Returns a required text of 1 to `limit` bytes. As the result is not empty, run() may look at the
// first character of the path without a check.
std::string text(const json& input, const char* key, size_t limit) {
    auto found = input.find(key);
    if (found == input.end()) throw HelperFailure::refused(std::string("\"") + key + "\" is missing");
    if (!found->is_string()) throw HelperFailure::refused(std::string("\"") + key + "\" is not a text");
    std::string value = found->get<std::string>();
    if (value.empty() || value.size() > limit) throw HelperFailure::refused(std::string("\"") + key + "\" is empty or too long");
    return value;
}

// Copies `source` (at most `size` bytes expected) to `target` (0600) and returns its SHA-256.
std::string copyAndHash(int source, const fs::path& target, int64_t size) {
    // O_NOFOLLOW makes the open fail if a link stands at the target name, instead of writing to
    // wherever it leads.
    UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) throw HelperFailure::failed("cannot create " + target.string() + ": " + std::strerror(errno));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) throw HelperFailure::failed("no SHA-256");
    int64_t copied = 0;
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(source, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw HelperFailure::failed(std::string("cannot read the package: ") + std::strerror(errno));
        if (n == 0) break;
        copied += n;
        // Checked before the write, so a source that keeps growing cannot fill the disk. With a
        // signed size of 100000, reads of 65536 and 34464 bytes just fit; one byte more is
        // refused.
        if (copied > size) throw HelperFailure::refused("the package is larger than the signed size");
        EVP_DigestUpdate(digest.get(), buffer, static_cast<size_t>(n));
        // write() may take only part of the buffer, so the rest is offered again from `done`. A
        // result of 0 counts as an error, or the loop might not end.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out.get(), buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) throw HelperFailure::failed(std::string("cannot copy the package: ") + std::strerror(errno));
            done += w;
        }
    }
    if (copied != size) throw HelperFailure::refused("the package is smaller than the signed size");
    if (::fsync(out.get()) != 0) throw HelperFailure::failed(std::string("cannot copy the package: ") + std::strerror(errno));
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), sum, &length);
    return hex(sum, length);
}

}  // namespace

UpdateInstaller::UpdateInstaller(HelperPaths paths, platform::Logger logger)
    : paths_(std::move(paths)), logger_(std::move(logger)) {}

void UpdateInstaller::run(const json& input) {
    // A misspelt or extra key is refused instead of being silently ignored.
    for (const auto& [key, value] : input.items()) {
        if (key != "feed" && key != "signature" && key != "build" && key != "package") {
            throw HelperFailure::refused("unknown key \"" + key + "\"");
        }
    }
    const std::string feedBytes = text(input, "feed", shared::UpdateFeed::maxFeedSize);
    const std::string signatureText = text(input, "signature", 128);
    const std::string packagePath = text(input, "package", 4096);
    auto build = input.find("build");
    if (build == input.end() || !build->is_number_integer() || build->get<int64_t>() <= 0) {
        throw HelperFailure::refused("\"build\" is not a positive integer");
    }
    // A NUL inside the text would cut the path short at c_str(), so the file opened would differ
    // from the one named.
    if (packagePath[0] != '/' || packagePath.find('\0') != std::string::npos) {
        throw HelperFailure::refused("\"package\" is not an absolute path");
    }

    // The signature first, over exactly the bytes given; only then the feed.
    const auto signature = shared::UpdateSignature::decodeBase64(signatureText);
    // The test for a missing signature comes first because the second half dereferences it.
    if (!signature || !shared::UpdateSignature::verify(paths_.updatePublicKey, feedBytes, *signature)) {
        throw HelperFailure::refused("the feed's signature does not match the update key");
    }
    shared::UpdateFeed feed;
    try {
        feed = shared::UpdateFeed::parse(feedBytes);
    } catch (const std::invalid_argument& error) {
        throw HelperFailure::refused(std::string("the feed is not valid: ") + error.what());
    }
    // The caller merely picks the build; size, hash and version below come from the signed entry.
    const auto item = feed.withBuild(build->get<int64_t>());
    if (!item) throw HelperFailure::refused("the feed has no build " + std::to_string(build->get<int64_t>()));

    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; fstat on the descriptor
    // then rejects whatever is not a regular file.
    UniqueFd source(::open(packagePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (source.get() < 0 || ::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw HelperFailure::refused("the package is not a regular file");
    }
    // Turns away a wrong file before any copying. copyAndHash() counts again, as the file may
    // change in the meantime.
    if (info.st_size != item->size) throw HelperFailure::refused("the package's size is not the signed size");

    // A folder only root can write, so nobody swaps the checked copy.
    const fs::path folder = paths_.at(updateDirectory);
    std::error_code error;
    fs::create_directories(folder, error);
    struct stat folderInfo {};
    // The result of create_directories is not looked at, since this test decides. lstat makes a
    // link fail instead of being followed, and chmod tightens a folder that already existed with
    // wider rights.
    if (::lstat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode) || folderInfo.st_uid != 0 ||
        ::chmod(folder.c_str(), 0700) != 0) {
        throw HelperFailure::failed("cannot prepare " + folder.string());
    }
    CopyGuard copy{folder / ("ferrow_" + std::to_string(item->build) + ".deb")};
    // Clears a copy left by an earlier run of the same build.
    fs::remove(copy.path, error);
    // The hash is taken from the same buffers that are written out, so it describes the copy even
    // if the source changes during the read.
    if (copyAndHash(source.get(), copy.path, item->size) != item->sha256) {
        throw HelperFailure::refused("the package's SHA-256 is not the signed one");
    }

    // ServiceManager serves here as a plain command runner; its trimmed output lets the name and
    // version be compared exactly.
    const ServiceManager dpkgDeb(paths_.at("/usr/bin/dpkg-deb"));
    const auto name = dpkgDeb.run({"-f", copy.path.string(), "Package"});
    if (!name.succeeded()) throw HelperFailure::refused("the package cannot be read: " + name.error);
    if (name.output != packageName) throw HelperFailure::refused("the package is not \"ferrow\"");
    const auto version = dpkgDeb.run({"-f", copy.path.string(), "Version"});
    if (!version.succeeded() || version.output != item->version) {
        throw HelperFailure::refused("the package's version is not the signed version");
    }
    const ServiceManager dpkg(paths_.at("/usr/bin/dpkg"), dpkgTimeLimit);
    const auto installed =
        ServiceManager(paths_.at("/usr/bin/dpkg-query")).run({"-W", "-f=${Version}", packageName});
    // Without an installed version there is nothing to compare, so a first install passes.
    // Otherwise dpkg's own ordering decides: 1.10.0 is above 1.9.0, while an equal version is
    // refused. A comparison that cannot be run refuses too.
    if (installed.succeeded() && !installed.output.empty() &&
        !dpkg.run({"--compare-versions", item->version, "gt", installed.output}).succeeded()) {
        throw HelperFailure::refused("version " + item->version + " is not above the installed " + installed.output);
    }

    logger_.notice("Installing ferrow %s (build %lld)", item->version.c_str(), static_cast<long long>(item->build));
    const auto outcome = dpkg.run({"-i", copy.path.string()});
    if (!outcome.succeeded()) {
        throw HelperFailure::failed("dpkg -i failed: " +
                                    (outcome.error.empty() ? "exit status " + std::to_string(outcome.exitStatus.value_or(-1))
                                                           : outcome.error));
    }
}

}  // namespace ferrow::helper
