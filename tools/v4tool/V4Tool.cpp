#include "V4Tool.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "ListParser.h"
#include "format/MappedRegion.h"
#include "format/V4Artifact.h"
#include "format/V4FormatError.h"
#include "format/V4Writer.h"

namespace ferrow::tools {

namespace {

const char* kUsage =
    "usage:\n"
    "  v4tool build --categories FILE [--exact FILE] [--wildcard FILE] -o OUT\n"
    "  v4tool dump FILE\n"
    "  v4tool query FILE [--enable key1,key2,...] NAME...\n";

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (!item.empty()) out.push_back(item);
    }
    return out;
}

void readInto(ListParser& parser, const std::string& path, void (ListParser::*read)(std::istream&, const std::string&)) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    (parser.*read)(in, path);
}

// Writes through OUT.new, synced, then renamed over OUT.
void writeAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string tmp = path + ".new";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + tmp);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
            throw std::runtime_error("cannot write " + tmp);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        throw std::runtime_error("cannot install " + path);
    }
}

int build(const std::vector<std::string>& args, std::ostream& out) {
    std::string categories, exact, wildcard, output;
    for (size_t i = 1; i < args.size(); ++i) {
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
            return args[++i];
        };
        if (args[i] == "--categories") categories = value();
        else if (args[i] == "--exact") exact = value();
        else if (args[i] == "--wildcard") wildcard = value();
        else if (args[i] == "-o") output = value();
        else throw UsageError("unknown option " + args[i]);
    }
    if (categories.empty() || output.empty()) throw UsageError("build needs --categories and -o");

    const auto start = std::chrono::steady_clock::now();
    ListParser parser;
    readInto(parser, categories, &ListParser::readCategories);
    if (!exact.empty()) readInto(parser, exact, &ListParser::readExact);
    if (!wildcard.empty()) readInto(parser, wildcard, &ListParser::readWildcard);
    const auto result = format::V4Writer::write(parser.input());
    writeAtomically(output, result.bytes);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    out << "wrote " << output << ": " << result.bytes.size() << " bytes, " << result.header.categoryCount
        << " categories, " << result.header.exactDomainCount << " exact names, " << result.header.wildcardDomainCount
        << " wildcard rules, " << result.header.groupCount << " groups (" << ms.count() << " ms)\n";
    return 0;
}

int dump(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() != 2) throw UsageError("dump takes one file");
    format::V4Artifact artifact(args[1]);
    const auto& r = artifact.reader();
    const auto& h = r.header();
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
    for (int64_t slot = 0; slot < r.categoryTable().slots.count(); ++slot) {
        const auto id = *r.id(slot);
        out << "  slot " << slot << ": id " << id << " " << r.categoryName(id).value_or("(unnamed)") << "\n";
    }
    const auto groupBytes = h.groupRowWidth() * static_cast<int64_t>(h.groupCount);
    out << "groupTableBytes: " << groupBytes << "\n";
    if (h.wildcardTrieOffset >= h.exactTrieOffset && h.totalFileSize >= h.wildcardTrieOffset) {
        out << "exactTrieBytes: " << (h.wildcardTrieOffset - h.exactTrieOffset) << "\n"
            << "wildcardTrieBytes: " << (h.totalFileSize - h.wildcardTrieOffset) << "\n";
    }
    return 0;
}

int query(const std::vector<std::string>& args, std::ostream& out) {
    if (args.size() < 2) throw UsageError("query needs a file");
    std::vector<std::string> enabled;
    std::vector<std::string> names;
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
    if (enabled.empty()) enabled = keys;
    for (const auto& key : enabled) {
        if (!artifact.registryID(key)) throw UsageError("the artifact has no category " + key);
    }
    const auto verdict = artifact.verdict(enabled);
    const std::set<std::string> all(keys.begin(), keys.end());
    for (const auto& name : names) {
        const auto match = artifact.match(name);
        if (!match) {
            out << name << ": not listed\n";
            continue;
        }
        std::string categories;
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
