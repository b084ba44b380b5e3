/*
 * Dispatches the build, dump and query commands and turns what they throw into messages and exit
 * codes. Build reads list files into a ListParser, has V4Writer produce the artifact in memory,
 * describes the result through ManifestBuilder, and stages its outputs before it renames the first
 * into place. Dump and query open an existing artifact through V4Artifact; dump also checks the
 * manifest beside it against the file's hash and size. The commands share no state: they report by
 * writing to the stream they are given or by throwing, and runV4Tool handles the exceptions.
 */
#include "V4Tool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <span>
#include <sstream>

#include "ListParser.h"
#include "ManifestBuilder.h"
#include "format/CategoryRegistry.h"
#include "format/DecodingError.h"
#include "format/MappedRegion.h"
#include "format/V4Manifest.h"
#include "format/V4Artifact.h"
#include "format/V4FormatError.h"
#include "format/V4Writer.h"

namespace ferrow::tools {

namespace {

const char* kUsage =
    "usage:\n"
    "  v4tool build (--categories FILE | --registry FILE.json) [--exact FILE] [--wildcard FILE] -o OUT\n"
    "               [--manifest PATH] [--gzip] [--version V] [--build-id ID] [--url URL]\n"
    "               [--min-app-version V]\n"
    "  v4tool dump FILE\n"
    "  v4tool query FILE [--enable key1,key2,...] NAME...\n";

// A separate type lets runV4Tool answer with the usage text and code 2 instead of 1. Its handler
// must stay ahead of the std::exception one, which would catch it as well.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Empty items are dropped: "a,,b," gives {"a", "b"}, and "," gives an empty list.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

// The member pointer selects the parser's reader, so all list files share one check for a failed
// open.
void readInto(ListParser& parser, const std::string& path, void (ListParser::*read)(std::istream&, const std::string&)) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    (parser.*read)(in, path);
}

// A file written in full to PATH.new beside PATH and synced; install()
// renames it over PATH. An uninstalled one is removed again.
class StagedFile {
public:
    // A destructor does not run when its constructor throws, so each failure path below closes and
    // unlinks for itself. O_TRUNC lets a leftover .new file be overwritten.
    StagedFile(std::string path, std::span<const uint8_t> bytes) : path_(std::move(path)), tmp_(path_ + ".new") {
        const int fd = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot create " + tmp_ + ": " + std::strerror(errno));
        size_t done = 0;
        // write() may take fewer bytes than asked, so the loop resumes at done: if 4 of 10 bytes
        // were taken, the next call offers 6 from offset 4. An empty span skips the loop and
        // leaves an empty file.
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                // Saved first, because close() and unlink() may overwrite errno.
                const int error = errno;
                ::close(fd);
                ::unlink(tmp_.c_str());
                throw std::runtime_error("cannot write " + tmp_ + ": " + std::strerror(error));
            }
            done += static_cast<size_t>(n);
        }
        // Synced before any rename, so that the final name does not come to refer to data that
        // never reached the disk. syncError is kept because close() may change errno; if both
        // calls fail, the fsync error is the one reported.
        const bool synced = ::fsync(fd) == 0;
        const int syncError = errno;
        const bool closed = ::close(fd) == 0;
        if (!synced || !closed) {
            const int error = synced ? errno : syncError;
            ::unlink(tmp_.c_str());
            throw std::runtime_error("cannot write " + tmp_ + ": " + std::strerror(error));
        }
    }
    // A copy would unlink the same temporary file a second time. Deleting the copies also leaves
    // the class without a move, so an optional one has to be built with emplace.
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile() {
        if (!installed_) ::unlink(tmp_.c_str());
    }

    // The temporary file lies in the target's directory, so the rename replaces the old file in
    // one step. On failure installed_ stays false and the destructor removes the temporary file.
    void install() {
        if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
            throw std::runtime_error("cannot install " + path_ + ": " + std::strerror(errno));
        }
        installed_ = true;
    }

private:
    // Must be declared before tmp_, whose initializer reads it.
    std::string path_;
    std::string tmp_;
    bool installed_ = false;
};

// A view without a copy: the string must outlive the span.
std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The active categories of a valid registry, with their registry ids.
std::vector<format::V4Writer::Category> registryCategories(const format::CategoryRegistry& registry) {
    std::vector<format::V4Writer::Category> categories;
    // The id is dereferenced unchecked, so build() calls validate() before coming here.
    for (const auto& entry : registry.activeEntries()) categories.push_back({*entry.id, entry.name});
    return categories;
}

// Only decoding errors get the path put in front; other exceptions pass through unchanged.
format::CategoryRegistry loadRegistry(const std::string& path) {
    try {
        return format::CategoryRegistry::load(path);
    } catch (const format::DecodingError& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

int build(const std::vector<std::string>& args, std::ostream& out) {
    std::string categories, registryPath, exact, wildcard, output, manifestPath;
    bool compress = false;
    ManifestBuilder::Options options;
    for (size_t i = 1; i < args.size(); ++i) {
        // Moves i onto the value, and the loop's own ++i then steps past it: with "-o out --gzip",
        // i goes from 1 to 2 here and then to 3. Empty values are refused, so below an empty
        // string means the option was not given. A repeated option keeps its last value.
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size() || args[i + 1].empty()) throw UsageError(args[i] + " needs a value");
            return args[++i];
        };
        if (args[i] == "--categories") categories = value();
        else if (args[i] == "--registry") registryPath = value();
        else if (args[i] == "--exact") exact = value();
        else if (args[i] == "--wildcard") wildcard = value();
        else if (args[i] == "-o") output = value();
        else if (args[i] == "--manifest") manifestPath = value();
        else if (args[i] == "--version") options.version = value();
        else if (args[i] == "--build-id") options.buildId = value();
        else if (args[i] == "--url") options.url = value();
        else if (args[i] == "--min-app-version") options.minAppVersion = value();
        else if (args[i] == "--gzip") compress = true;
        else throw UsageError("unknown option " + args[i]);
    }
    if (!categories.empty() && !registryPath.empty()) {
        throw UsageError("build takes either --categories or --registry, not both");
    }
    if ((categories.empty() && registryPath.empty()) || output.empty()) {
        throw UsageError("build needs --categories or --registry, and -o");
    }
    const std::filesystem::path outputPath(output);
    if (outputPath.filename().empty()) throw UsageError("-o must name a file");
    // For a bare "out.bin" the parent path is empty, so the manifest goes to the current
    // directory.
    if (manifestPath.empty()) manifestPath = (outputPath.parent_path() / format::V4Manifest::fileName).string();
    const std::string gzipPath = output + ".gz";
    // Compares normalized absolute names as text, so the files need not exist yet: "x/../out"
    // equals "out".
    auto samePath = [](const std::string& a, const std::string& b) {
        return std::filesystem::absolute(a).lexically_normal() == std::filesystem::absolute(b).lexically_normal();
    };
    // With a shared path both files would be staged under one .new name, and the manifest would
    // take the artifact's place.
    if (samePath(manifestPath, output) || (compress && samePath(manifestPath, gzipPath))) {
        throw UsageError("--manifest must not name the artifact");
    }

    const auto start = std::chrono::steady_clock::now();
    ListParser parser;
    std::optional<format::CategoryRegistry> registry;
    if (!registryPath.empty()) {
        registry = loadRegistry(registryPath);
        registry->validate();
        parser.useCategories(registryCategories(*registry), registryPath);
    } else {
        readInto(parser, categories, &ListParser::readCategories);
    }
    if (!exact.empty()) readInto(parser, exact, &ListParser::readExact);
    if (!wildcard.empty()) readInto(parser, wildcard, &ListParser::readWildcard);
    const auto result = format::V4Writer::write(parser.input());

    // Everything is built in memory first; the manifest is installed last so
    // that it never describes a file not yet in place.
    ManifestBuilder manifest(options, std::chrono::system_clock::now());
    manifest.describeContent(parser.input(), result.header);
    if (registry) manifest.describeRegistry(*registry);
    // Without --gzip the manifest gives this file as the download too; describeDownload below
    // replaces that with the .gz file.
    manifest.describeArtifact(outputPath.filename().string(), result.bytes);
    std::vector<uint8_t> compressed;
    if (compress) {
        compressed = ManifestBuilder::gzip(result.bytes);
        manifest.describeDownload(std::filesystem::path(gzipPath).filename().string(), compressed);
    }
    const std::string manifestText = manifest.manifest().encode();

    // All files are staged before any is replaced, so an unwritable
    // destination leaves the old set alone.
    StagedFile artifactFile(output, result.bytes);
    std::optional<StagedFile> gzipFile;
    if (compress) gzipFile.emplace(gzipPath, compressed);
    // If this throws, unwinding destroys the files staged above, which removes their .new files.
    StagedFile manifestFile(manifestPath, bytesOf(manifestText));
    artifactFile.install();
    if (gzipFile) gzipFile->install();
    manifestFile.install();

    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    out << "wrote " << output << ": " << result.bytes.size() << " bytes, " << result.header.categoryCount
        << " categories, " << result.header.exactDomainCount << " exact names, " << result.header.wildcardDomainCount
        << " wildcard rules, " << result.header.groupCount << " groups (" << ms.count() << " ms)\n";
    if (compress) out << "wrote " << gzipPath << ": " << compressed.size() << " bytes\n";
    out << "wrote " << manifestPath << "\n";
    return 0;
}

// The manifest installed beside an artifact, when there is one.
void dumpManifest(const format::V4Artifact& artifact, std::ostream& out) {
    const auto path = std::filesystem::path(artifact.region().path()).parent_path() / format::V4Manifest::fileName;
    std::ifstream in(path, std::ios::binary);
    // A missing manifest is no error; dump just leaves this part out.
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    out << "manifest: " << path.string() << "\n";
    // A manifest that cannot be decoded is reported in the output, and dump still returns 0.
    try {
        const auto manifest = format::V4Manifest::decode(text.str());
        const auto actual = ManifestBuilder::sha256Hex(artifact.region().buffer());
        const bool matches =
            manifest.sha256 == actual && manifest.size == static_cast<int64_t>(artifact.region().buffer().size());
        out << "  version: " << manifest.version << "\n"
            << "  buildId: " << manifest.buildId << "\n"
            << "  sha256: " << manifest.sha256 << (matches ? " (matches the file)" : " (does NOT match the file)")
            << "\n";
        if (!matches) out << "  file sha256: " << actual << ", size " << artifact.region().buffer().size() << "\n";
    } catch (const std::exception& e) {
        out << "  unreadable: " << e.what() << "\n";
    }
}

int dump(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() != 2) throw UsageError("dump takes one file");
    format::V4Artifact artifact(args[1]);
    const auto& r = artifact.reader();
    const auto& h = r.header();
    // std::hex stays in force on the stream, so std::dec has to follow the flags or the counts
    // after them would print in hex.
    out << "file: " << args[1] << " (" << artifact.region().count() << " bytes)\n"
        << "version: " << h.version << "\n"
        << "flags: 0x" << std::hex << h.flags.rawValue << std::dec
        << (h.flags.contains(format::V4Header::Flags::hasExactTrie) ? " hasExactTrie" : "")
        << (h.flags.contains(format::V4Header::Flags::hasWildcardTrie) ? " hasWildcardTrie" : "")
        << (h.flags.contains(format::V4Header::Flags::hasGroupTable) ? " hasGroupTable" : "") << "\n"
        << "encodingDescriptor: " << h.encodingDescriptor << "\n"
        << "categoryCount: " << h.categoryCount << "\n"
        << "exactDomainCount: " << h.exactDomainCount << "\n"
        << "wildcardDomainCount: " << h.wildcardDomainCount << "\n"
        << "groupCount: " << h.groupCount << "\n"
        << "exactTrieOffset: " << h.exactTrieOffset << "\n"
        << "wildcardTrieOffset: " << h.wildcardTrieOffset << "\n"
        << "groupTableOffset: " << h.groupTableOffset << "\n"
        << "totalFileSize: " << h.totalFileSize << "\n"
        << "categories:\n";
    // Slots are positions in the table, while names are looked up by the id stored there, so each
    // slot is turned into its id first.
    for (int64_t slot = 0; slot < r.categoryTable().slots.count(); ++slot) {
        const auto id = *r.id(slot);
        out << "  slot " << slot << ": id " << id << " " << r.categoryName(id).value_or("(unnamed)") << "\n";
    }
    // The count is widened before multiplying, so the product is computed in 64 bits.
    const auto groupBytes = h.groupRowWidth() * static_cast<int64_t>(h.groupCount);
    out << "groupTableBytes: " << groupBytes << "\n";
    // Sizes are differences of neighbouring offsets: with the exact trie at 100, the wildcard trie
    // at 400 and a total of 1000, they are 300 and 600. Offsets in another order would give
    // meaningless differences, so both lines are then omitted.
    if (h.wildcardTrieOffset >= h.exactTrieOffset && h.totalFileSize >= h.wildcardTrieOffset) {
        out << "exactTrieBytes: " << (h.wildcardTrieOffset - h.exactTrieOffset) << "\n"
            << "wildcardTrieBytes: " << (h.totalFileSize - h.wildcardTrieOffset) << "\n";
    }
    dumpManifest(artifact, out);
    return 0;
}

int query(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() < 2) throw UsageError("query needs a file");
    std::vector<std::string> enabled;
    std::vector<std::string> names;
    // Starts after the command and the file. --enable may stand anywhere among the names, and a
    // later one replaces an earlier one.
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--enable") {
            if (i + 1 >= args.size()) throw UsageError("--enable needs a value");
            enabled = splitList(args[++i]);
        } else {
            names.push_back(args[i]);
        }
    }
    if (names.empty()) throw UsageError("query needs at least one name");
    format::V4Artifact artifact(args[1]);
    const auto keys = artifact.categoryKeys();
    // With no keys given, every category of the artifact counts as enabled.
    if (enabled.empty()) enabled = keys;
    for (const auto& key : enabled) {
        // An unknown key stops the query, so a misspelt category does not pass for one that blocks
        // nothing.
        if (!artifact.registryID(key)) throw UsageError("the artifact has no category " + key);
    }
    // Depends only on the enabled keys, so it is computed once and reused for each name.
    const auto verdict = artifact.verdict(enabled);
    const std::set<std::string> all(keys.begin(), keys.end());
    for (const auto& name : names) {
        const auto match = artifact.match(name);
        if (!match) {
            out << name << ": not listed\n";
            continue;
        }
        std::string categories;
        // Asks against all keys rather than the enabled ones, so an "allowed" name can still show
        // the categories that list it.
        for (const auto& key : artifact.matchedKeys(match->groupID, all)) {
            categories += (categories.empty() ? "" : ",") + key;
        }
        out << name << ": " << (artifact.isBlocked(name, verdict) ? "blocked" : "allowed") << " group "
            << match->groupID << " categories " << (categories.empty() ? "-" : categories) << " rule labels "
            << match->ruleLabelCount << "\n";
    }
    return 0;
}

}  // namespace

int runV4Tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        if (args.empty()) throw UsageError("no command");
        if (args[0] == "build") return build(args, out);
        if (args[0] == "dump") return dump(args, out);
        if (args[0] == "query") return query(args, out);
        // Requested help goes to the normal output with code 0; after a usage error the same text
        // goes to err with code 2.
        if (args[0] == "--help" || args[0] == "help") {
            out << kUsage;
            return 0;
        }
        throw UsageError("unknown command " + args[0]);
    } catch (const UsageError& e) {
        err << "v4tool: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        err << "v4tool: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace ferrow::tools
