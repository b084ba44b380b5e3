/*
 * Runs the v4tool binary through the shell and checks its exit code, its messages and the files it
 * leaves behind. Successful builds are read back with V4Artifact and V4Manifest, while hashes and
 * the gzip download are recomputed by helpers in the test itself. Rejected builds are checked for
 * leaving no output, or for leaving an existing artifact unchanged. One test skips the binary and
 * drives ListParser directly. In these tests exit code 1 means bad input or a failed file
 * operation, and 2 a wrong command line.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "support/TempDir.h"
#include "ListParser.h"
#include "format/V4Artifact.h"
#include "format/V4Manifest.h"

using ferrow::format::V4Artifact;
using ferrow::format::V4Manifest;
using ferrow::test::TempDir;

namespace {

// The code is the exit status, or -1 if the shell did not exit normally. Output and error text are
// kept apart, so a test can check which stream a message went to.
struct Run {
    int code;
    std::string out;
    std::string err;
};

// Binary mode matters because artifacts and gzip files are hashed and compared byte for byte. A
// file that cannot be opened reads as an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the real binary with its output captured in files.
Run v4tool(const TempDir& dir, const std::string& args) {
    // Each run overwrites the same two files in the test's directory. That is why the expected
    // sets compared with filesIn contain "stdout" and "stderr".
    const std::string out = dir.file("stdout"), err = dir.file("stderr");
    const std::string cmd = std::string(V4TOOL_PATH) + " " + args + " >" + out + " 2>" + err;
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

// The temporary stream is destroyed at the end of its statement, which flushes and closes the file
// before a tool run can read it. An existing file of that name is replaced, which later steps use
// to swap a manifest or a rule file.
std::string write(const TempDir& dir, const std::string& name, const std::string& text) {
    std::ofstream(dir.file(name)) << text;
    return dir.file(name);
}

// Computed here rather than taken from the tool, so a digest in a manifest is checked against an
// independent result.
std::string sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        // Two digits with a leading zero, so byte 10 gives "0a"; the third char of the buffer
        // holds the NUL.
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// Inflates one gzip member; empty on any error.
std::optional<std::string> gunzip(const std::string& compressed) {
    z_stream zs{};
    // 15 is the largest window, and adding 16 makes zlib expect a gzip header and trailer,
    // including the checksum, instead of the zlib format.
    if (inflateInit2(&zs, 15 + 16) != Z_OK) return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    zs.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    char chunk[4096];
    int status = Z_OK;
    // The loop ends at the end of the stream or on an error. Input that is cut short ends it as
    // well: once no progress is possible, inflate returns Z_BUF_ERROR rather than Z_OK.
    while (status == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        status = inflate(&zs, Z_NO_FLUSH);
        // avail_out is the part of the chunk left unused, so only the bytes written in this round
        // are added.
        out.append(chunk, sizeof chunk - zs.avail_out);
    }
    // Bytes left over after the member count as failure, so a download with trailing data or a
    // second member does not pass.
    const bool whole = status == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    if (!whole) return std::nullopt;
    return out;
}

// `pattern` with '9' standing for any digit and 'f' for any lower-case hex digit.
bool shaped(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        // Any other pattern character must match itself, as the 'T', ':' and 'Z' do in
        // "9999-99-99T99:99:99Z". A literal '9' or 'f' therefore cannot be demanded.
        if (pattern[i] == '9' ? !digit : pattern[i] == 'f' ? !(digit || (c >= 'a' && c <= 'f')) : c != pattern[i]) {
            return false;
        }
    }
    return true;
}

// Gives bare names, without descending into subdirectories. A set makes the comparison independent
// of the order in which the directory is listed, and comparing whole sets also catches files
// nobody expected.
std::set<std::string> filesIn(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    return names;
}

// The text starts with a space so that it can be appended straight after another argument.
std::string demoRules() {
    const std::string demo = DEMO_DIR;
    return " --exact " + demo + "/exact.txt --wildcard " + demo + "/wildcard.txt";
}

// A registry with one parent link, a tombstone and a reserved id; `ads`
// holds id 5 and `malware` id 12.
const char* kParentRegistry = R"({
  "version": 3,
  "idSpace": {"size": 32},
  "blocks": [{"range": [16, 31], "name": "other"}, {"range": [0, 15], "name": "main"}],
  "categories": [
    {"id": 12, "name": "malware", "status": "active", "data": {"kind": "upstream", "file": "m.txt"}},
    {"id": 5, "name": "ads", "status": "active", "v3Id": 0,
     "data": {"kind": "embeddedWildcard", "suffixes": ["ads.test"]}},
    {"id": 7, "name": "adsStrict", "status": "active", "parent": "ads", "data": {"kind": "remainder", "of": "ads"}},
    {"id": 20, "name": "oldThing", "status": "tombstone", "data": {"kind": "none"}},
    {"id": 21, "name": "later", "status": "reserved", "data": {"kind": "none"}}
  ]
})";

}  // namespace

TEST(V4ToolTest, BuildsDumpsAndQueriesTheDemoList) {
    TempDir dir;
    const std::string demo = DEMO_DIR;
    const std::string out = dir.file("blocklist-v4.bin");
    auto built = v4tool(dir, "build --categories " + demo + "/categories.txt --exact " + demo + "/exact.txt --wildcard " +
                                 demo + "/wildcard.txt -o " + out);
    ASSERT_EQ(built.code, 0) << built.err;
    EXPECT_NE(built.out.find("6 categories"), std::string::npos) << built.out;
    // A successful build must not leave its temporary file behind.
    EXPECT_FALSE(std::filesystem::exists(out + ".new"));

    ferrow::format::V4Artifact artifact(out);
    EXPECT_EQ(artifact.categoryKeys().size(), 6u);

    auto dump = v4tool(dir, "dump " + out);
    ASSERT_EQ(dump.code, 0) << dump.err;
    EXPECT_NE(dump.out.find("version: 4\n"), std::string::npos);
    // Slot and id are different numbers: the slot is the position in ascending id order, so
    // malwarePhishing with id 10 is the fourth category and sits in slot 3.
    EXPECT_NE(dump.out.find("slot 3: id 10 malwarePhishing"), std::string::npos) << dump.out;

    // With only adsTrackersLight enabled, the three names cover the three outcomes: listed and
    // blocked, listed but only under a category that is off, and not listed at all.
    auto query = v4tool(dir, "query " + out + " --enable adsTrackersLight x.doubleclick.net dropper.adquarry.io example.org");
    ASSERT_EQ(query.code, 0) << query.err;
    EXPECT_NE(query.out.find("x.doubleclick.net: blocked group"), std::string::npos) << query.out;
    // The queried name x.doubleclick.net has three labels but the rule has two, so the match came
    // from a suffix. For dropper.adquarry.io the rule has all three labels.
    EXPECT_NE(query.out.find("rule labels 2"), std::string::npos);
    EXPECT_NE(query.out.find("dropper.adquarry.io: allowed group"), std::string::npos);
    EXPECT_NE(query.out.find("malwarePhishing rule labels 3"), std::string::npos);
    EXPECT_NE(query.out.find("example.org: not listed"), std::string::npos);
}

TEST(V4ToolTest, BadInputGetsAClearErrorAndWritesNothing) {
    TempDir dir;
    const auto categories = write(dir, "cats.txt", "ads 1\nmalware 2\n");
    struct Case { std::string exact; std::string message; };
    const Case cases[] = {
        {"a.test ads\nb.test gambling\n", "rules.txt:2: unknown category gambling"},
        {"a.test\n", "rules.txt:1: expected \"domain category[,category...]\""},
        {"..test ads\n", "rules.txt:1: not a domain name"},
        {"a.test ads,,malware\n", "rules.txt:1: empty category"},
        {std::string(300, 'a') + " ads\n", "path fragment of"},
    };
    for (const auto& c : cases) {
        const auto rules = write(dir, "rules.txt", c.exact);
        // Every case uses the same output path in the same directory, so the checks below would
        // also notice something left by an earlier case.
        auto run = v4tool(dir, "build --categories " + categories + " --exact " + rules + " -o " + dir.file("out.bin"));
        EXPECT_EQ(run.code, 1) << c.exact;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin.new")));
        EXPECT_FALSE(std::filesystem::exists(dir.file(V4Manifest::fileName)));
    }
    // 70000 is over 65535, the largest id that fits in 16 bits.
    const auto badCategories = write(dir, "bad.txt", "ads 70000\n");
    auto run = v4tool(dir, "build --categories " + badCategories + " -o " + dir.file("out.bin"));
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("bad.txt:1: id must be a whole number from 0 to 65535"), std::string::npos) << run.err;

    // A build without any category source and an unknown command are both usage errors, hence 2. A
    // well-formed command on an absent file fails with 1.
    EXPECT_EQ(v4tool(dir, "build -o x").code, 2);
    EXPECT_EQ(v4tool(dir, "frobnicate").code, 2);
    auto missing = v4tool(dir, "dump " + dir.file("absent.bin"));
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos);
}

TEST(ListParserTest, NormalisesNamesAndMergesRepeats) {
    ferrow::tools::ListParser parser;
    std::istringstream cats("b 5\na 2\n"), rules("# comment\n\nWWW.Example.COM. a\nwww.example.com b\n"),
        wild("*.Zone.test b\n");
    parser.readCategories(cats, "cats");
    parser.readExact(rules, "rules");
    parser.readWildcard(wild, "wild");
    const auto& in = parser.input();
    // An assertion that ends the test here, because at() below would throw on a missing key.
    ASSERT_EQ(in.exactDomains.count("www.example.com"), 1u);
    // Slots follow ascending ids: a (2) is slot 0, b (5) slot 1.
    EXPECT_EQ(in.exactDomains.at("www.example.com").slots(), (std::vector<int>{0, 1}));
    EXPECT_EQ(in.wildcardSuffixes.at("zone.test").slots(), (std::vector<int>{1}));
}

TEST(V4ToolTest, BuildFromTheDemoRegistryWritesArtifactManifestAndDownload) {
    TempDir dir;
    const std::string out = dir.file("blocklist-v4.bin");
    auto built = v4tool(dir, "build --registry " + std::string(DEMO_DIR) + "/registry.json" + demoRules() + " -o " +
                                 out + " --gzip");
    ASSERT_EQ(built.code, 0) << built.err;
    // The exact set of names rules out leftovers such as a .new file.
    EXPECT_EQ(filesIn(dir), (std::set<std::string>{"blocklist-v4.bin", "blocklist-v4.bin.gz",
                                                   "blocklist-v4-manifest.json", "stdout", "stderr"}));

    const auto manifest = V4Manifest::decode(slurp(dir.file(V4Manifest::fileName)));
    const V4Artifact artifact(out);
    const auto& header = artifact.reader().header();
    const std::string bytes = slurp(out);

    // The manifest and the artifact agree on categories and registry ids.
    EXPECT_EQ(manifest.categories, artifact.categoryKeys());
    // The order is that of the slots, by ascending id: malwarePhishing has 10, gambling 20 and
    // socialNetworksAll 30.
    EXPECT_EQ(manifest.categories, (std::vector<std::string>{"adsTrackersLight", "adsTrackersNormal", "adsTrackersPro",
                                                             "malwarePhishing", "gambling", "socialNetworksAll"}));
    for (const auto& key : manifest.categories) {
        EXPECT_EQ(manifest.registryID(key), artifact.registryID(key)) << key;
    }
    EXPECT_EQ(manifest.categoryCount, 6);
    EXPECT_EQ(manifest.exactCount, header.exactDomainCount);
    EXPECT_EQ(manifest.wildcardCount, header.wildcardDomainCount);
    EXPECT_EQ(manifest.domainCount, manifest.exactCount + manifest.wildcardCount);
    // The three numbers are the id, the exact count and the wildcard count, so gambling has id 20
    // with 10 rules of each kind.
    EXPECT_EQ(manifest.categoryStats.at("gambling"), (V4Manifest::CategoryStat{20, 10, 10}));
    EXPECT_EQ(manifest.categoryStats.at("socialNetworksAll"), (V4Manifest::CategoryStat{30, 6, 6}));

    // The registry's blocks, no parent links.
    ASSERT_EQ(manifest.blocks.size(), 4u);
    EXPECT_EQ(manifest.blockName(10), "security");
    // The highest category id here is 30, so looking up 39 shows that the name comes from the
    // block's range and not from a category.
    EXPECT_EQ(manifest.blockName(39), "socialMedia");
    // With a registry the parents are present even when there are none. Without one the field is
    // absent, as the test without a registry checks.
    EXPECT_EQ(manifest.parents, (std::map<std::string, std::string>{}));

    // The file and its download as described.
    EXPECT_EQ(manifest.filename, "blocklist-v4.bin");
    EXPECT_EQ(manifest.size, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(manifest.sha256, sha256(bytes));
    const std::string compressed = slurp(out + ".gz");
    // No --url was given, so the manifest falls back to the bare name of the compressed file.
    EXPECT_EQ(manifest.url, "blocklist-v4.bin.gz");
    EXPECT_EQ(manifest.compressedSize, static_cast<int64_t>(compressed.size()));
    EXPECT_EQ(manifest.compressedSha256, sha256(compressed));
    // gunzip gives nothing on an error, and that never equals the artifact's bytes, so a damaged
    // download fails here too.
    EXPECT_EQ(gunzip(compressed), bytes);

    // Defaults of the build's own facts.
    EXPECT_TRUE(shaped(manifest.version, "9999.99.99.9999")) << manifest.version;
    EXPECT_TRUE(shaped(manifest.buildId, std::string(32, 'f'))) << manifest.buildId;
    EXPECT_TRUE(shaped(manifest.published, "9999-99-99T99:99:99Z")) << manifest.published;
    EXPECT_EQ(manifest.minAppVersion, "1.0");

    // The file is the encoder's own output.
    EXPECT_EQ(slurp(dir.file(V4Manifest::fileName)), manifest.encode());

    // Only the artifact's path is passed, so dump has to find the manifest beside it by its
    // standard name and compare the digests itself.
    auto dump = v4tool(dir, "dump " + out);
    ASSERT_EQ(dump.code, 0) << dump.err;
    EXPECT_NE(dump.out.find("  buildId: " + manifest.buildId + "\n"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("  sha256: " + manifest.sha256 + " (matches the file)"), std::string::npos) << dump.out;
}

TEST(V4ToolTest, ManifestCarriesParentsOptionsAndPerCategoryCounts) {
    TempDir dir;
    const auto registry = write(dir, "registry.json", kParentRegistry);
    // "B.TEST. malware" is b.test again, so b.test ends up in three categories. That makes ads 2
    // (a, b), adsStrict 1 (b) and malware 2 (c, b): five memberships, but only three distinct
    // exact domains.
    const auto exact = write(dir, "exact.txt", "a.test ads\nb.test ads,adsStrict\nc.test malware\nB.TEST. malware\n");
    const auto wildcard = write(dir, "wild.txt", "*.ads.test ads\n");
    // The directory has to exist first; a missing one makes the build fail, as the next test
    // checks.
    std::filesystem::create_directory(dir.file("pub"));
    const std::string out = dir.file("list.bin"), manifestPath = dir.file("pub/m.json");
    auto built = v4tool(dir, "build --registry " + registry + " --exact " + exact + " --wildcard " + wildcard +
                                 " -o " + out + " --manifest " + manifestPath +
                                 " --version 2025.1 --build-id b-9 --url https://dl.invalid/list.bin"
                                 " --min-app-version 2.4");
    ASSERT_EQ(built.code, 0) << built.err;
    // With --manifest given, no second copy may appear under the default name.
    EXPECT_FALSE(std::filesystem::exists(dir.file(V4Manifest::fileName)));

    const auto manifest = V4Manifest::decode(slurp(manifestPath));
    const V4Artifact artifact(out);
    EXPECT_EQ(manifest.categories, artifact.categoryKeys());
    // Only active categories are listed, sorted by their ids 5, 7 and 12, although the registry
    // puts malware first. The tombstone and the reserved entry get no slot.
    EXPECT_EQ(manifest.categories, (std::vector<std::string>{"ads", "adsStrict", "malware"}));
    EXPECT_EQ(manifest.categoryStats, (std::map<std::string, V4Manifest::CategoryStat>{
                                          {"ads", {5, 2, 1}}, {"adsStrict", {7, 1, 0}}, {"malware", {12, 2, 0}}}));
    EXPECT_EQ(manifest.exactCount, 3);
    EXPECT_EQ(manifest.wildcardCount, 1);
    EXPECT_EQ(manifest.domainCount, 4);
    EXPECT_EQ(manifest.parents, (std::map<std::string, std::string>{{"adsStrict", "ads"}}));
    EXPECT_EQ(manifest.childKeys("ads"), (std::vector<std::string>{"adsStrict"}));
    // Blocks keep the registry's order, with 16 to 31 ahead of 0 to 15; they are not sorted by
    // range.
    EXPECT_EQ(manifest.blocks, (std::vector<V4Manifest::Block>{{"other", {16, 31}}, {"main", {0, 15}}}));
    EXPECT_EQ(manifest.version, "2025.1");
    EXPECT_EQ(manifest.buildId, "b-9");
    EXPECT_EQ(manifest.url, "https://dl.invalid/list.bin");
    EXPECT_EQ(manifest.minAppVersion, "2.4");
    EXPECT_EQ(manifest.filename, "list.bin");
    // No compression: the download is the file itself.
    const std::string bytes = slurp(out);
    EXPECT_EQ(manifest.compressedSize, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(manifest.compressedSha256, sha256(bytes));
    EXPECT_FALSE(std::filesystem::exists(out + ".gz"));
}

TEST(V4ToolTest, BuildWithoutRegistryStillWritesAManifest) {
    TempDir dir;
    const std::string demo = DEMO_DIR;
    const std::string out = dir.file("blocklist-v4.bin");
    auto built = v4tool(dir, "build --categories " + demo + "/categories.txt" + demoRules() + " -o " + out);
    ASSERT_EQ(built.code, 0) << built.err;
    const auto manifest = V4Manifest::decode(slurp(dir.file(V4Manifest::fileName)));
    const V4Artifact artifact(out);
    EXPECT_EQ(manifest.categories, artifact.categoryKeys());
    EXPECT_EQ(manifest.registryID("malwarePhishing"), 10);
    EXPECT_TRUE(manifest.blocks.empty());
    // Absent, not empty: a plain category list says nothing about parents, while a registry can
    // say that there are none.
    EXPECT_FALSE(manifest.parents.has_value());
    EXPECT_EQ(manifest.sha256, sha256(slurp(out)));

    // A manifest that no longer describes the file is called out by dump.
    auto stale = manifest;
    // The digest keeps the right length, so the manifest still decodes and dump gets as far as
    // comparing it with the file.
    stale.sha256 = std::string(64, '0');
    write(dir, V4Manifest::fileName, stale.encode());
    auto dump = v4tool(dir, "dump " + out);
    // A mismatch is reported in the output but is no failure of dump itself; the same goes for the
    // unreadable manifest below.
    ASSERT_EQ(dump.code, 0) << dump.err;
    EXPECT_NE(dump.out.find("(does NOT match the file)"), std::string::npos) << dump.out;
    // This is valid JSON with none of the manifest's fields, so it is the decoding of the manifest
    // that fails.
    write(dir, V4Manifest::fileName, "{}");
    dump = v4tool(dir, "dump " + out);
    ASSERT_EQ(dump.code, 0) << dump.err;
    EXPECT_NE(dump.out.find("  unreadable: "), std::string::npos) << dump.out;

    // An unwritable manifest destination is found before the artifact is replaced.
    const std::string before = slurp(out);
    // The rules are valid, which leaves the missing directory as the only reason to fail. They
    // also differ from the demo rules, so an artifact replaced too early would no longer equal the
    // bytes saved above.
    const auto one = write(dir, "one.txt", "x.test gambling\n");
    auto failed = v4tool(dir, "build --categories " + demo + "/categories.txt --exact " + one + " -o " + out +
                                  " --manifest " + dir.file("missing/m.json"));
    EXPECT_EQ(failed.code, 1);
    EXPECT_NE(failed.err.find("cannot create " + dir.file("missing/m.json.new")), std::string::npos) << failed.err;
    EXPECT_EQ(slurp(out), before);
    EXPECT_FALSE(std::filesystem::exists(out + ".new"));
    // Artifact and manifest may not share a path. That is a usage error, and the old artifact must
    // survive it.
    failed = v4tool(dir, "build --categories " + demo + "/categories.txt -o " + out + " --manifest " + out);
    EXPECT_EQ(failed.code, 2);
    EXPECT_EQ(slurp(out), before);
}

TEST(V4ToolTest, RejectedRegistryWritesNothing) {
    // The shared tail of a valid category, so that a case can differ from a good registry in one
    // point only.
    const std::string active = R"("status": "active", "data": {"kind": "upstream"})";
    auto doc = [](const std::string& blocks, const std::string& categories, int size = 32) {
        return R"({"version": 1, "idSpace": {"size": )" + std::to_string(size) + R"(}, "blocks": [)" + blocks +
               R"(], "categories": [)" + categories + "]}";
    };
    struct Case {
        std::string registry;
        std::string message;
    };
    // In the third case the blocks 0 to 9 and 20 to 31 leave 10 to 19 free, and the message names
    // the first free id, 10. Where only "registry.json: " is expected, the test fixes the file
    // name and leaves the rest of the wording open. "Active" is refused because the status is
    // case-sensitive.
    const Case cases[] = {
        {doc("", R"({"id": 3, "name": "a", )" + active + R"(}, {"id": 3, "name": "b", )" + active + "}"),
         "category id 3 appears more than once; ids are never reused"},
        {doc("", R"({"id": 3, "name": "a", "status": "active", "data": {"kind": "none"}})"),
         "a is active but has no list data (the #574 defect)"},
        {doc(R"({"range": [0, 9], "name": "x"}, {"range": [20, 31], "name": "y"})",
             R"({"id": 3, "name": "a", )" + active + "}"),
         "declared blocks leave id 10 uncovered; blocks must tile 0..<size"},
        {doc("", R"({"id": 3, "name": "a", )" + active + R"(}, {"id": 4, "name": "b", "parent": "c", )" + active + "}"),
         "b declares parent 'c', which is not in the registry"},
        {doc("", R"({"id": 3, "name": "a", "status": "Active", "data": {"kind": "none"}})"), "registry.json: "},
        {"not json", "registry.json: "},
        {doc("", R"({"id": 3, "name": "", )" + active + "}"), "registry.json: category without a name"},
    };
    for (const auto& c : cases) {
        // A new directory for each case lets the check below list exactly which files may exist.
        TempDir dir;
        const auto registry = write(dir, "registry.json", c.registry);
        const auto exact = write(dir, "exact.txt", "a.test a\n");
        auto run = v4tool(dir, "build --registry " + registry + " --exact " + exact + " -o " + dir.file("out.bin"));
        EXPECT_EQ(run.code, 1) << c.registry;
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        EXPECT_EQ(run.err.rfind("v4tool: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(filesIn(dir), (std::set<std::string>{"registry.json", "exact.txt", "stdout", "stderr"})) << c.message;
    }

    // The exact validation message is the whole report.
    TempDir dir;
    // Equality with all of stderr shows that this kind of error carries no file name and no second
    // line.
    const auto registry = write(dir, "registry.json", cases[0].registry);
    auto run = v4tool(dir, "build --registry " + registry + " -o " + dir.file("out.bin"));
    EXPECT_EQ(run.err, "v4tool: " + cases[0].message + "\n");

    // Rules may only name the registry's active categories.
    const auto good = write(dir, "good.json", kParentRegistry);
    // oldThing is in the registry, but as a tombstone, so rules cannot use it and the message is
    // the same as for a name that was never there.
    const auto rules = write(dir, "rules.txt", "x.test oldThing\n");
    run = v4tool(dir, "build --registry " + good + " --exact " + rules + " -o " + dir.file("out.bin"));
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("rules.txt:1: unknown category oldThing"), std::string::npos) << run.err;

    // A registry and a category list together are refused before anything is read.
    const std::string demo = DEMO_DIR;
    run = v4tool(dir, "build --registry " + good + " --categories " + demo + "/categories.txt -o " +
                          dir.file("out.bin"));
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("either --categories or --registry"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
    EXPECT_FALSE(std::filesystem::exists(dir.file(V4Manifest::fileName)));
}
