#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/TempDir.h"
#include "ListParser.h"
#include "format/V4Artifact.h"

using ferrow::test::TempDir;

namespace {

struct Run {
    int code;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the real binary with its output captured in files.
Run v4tool(const TempDir& dir, const std::string& args) {
    const std::string out = dir.file("stdout"), err = dir.file("stderr");
    const std::string cmd = std::string(V4TOOL_PATH) + " " + args + " >" + out + " 2>" + err;
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

std::string write(const TempDir& dir, const std::string& name, const std::string& text) {
    std::ofstream(dir.file(name)) << text;
    return dir.file(name);
}

}  // namespace

TEST(V4ToolTest, BuildsDumpsAndQueriesTheDemoList) {
    TempDir dir;
    const std::string demo = DEMO_DIR;
    const std::string out = dir.file("blocklist-v4.bin");
    auto built = v4tool(dir, "build --categories " + demo + "/categories.txt --exact " + demo + "/exact.txt --wildcard " +
                                 demo + "/wildcard.txt -o " + out);
    ASSERT_EQ(built.code, 0) << built.err;
    EXPECT_NE(built.out.find("6 categories"), std::string::npos) << built.out;
    EXPECT_FALSE(std::filesystem::exists(out + ".new"));

    ferrow::format::V4Artifact artifact(out);
    EXPECT_EQ(artifact.categoryKeys().size(), 6u);

    auto dump = v4tool(dir, "dump " + out);
    ASSERT_EQ(dump.code, 0) << dump.err;
    EXPECT_NE(dump.out.find("version: 4\n"), std::string::npos);
    EXPECT_NE(dump.out.find("slot 3: id 10 malwarePhishing"), std::string::npos) << dump.out;

    auto query = v4tool(dir, "query " + out + " --enable adsTrackersLight x.doubleclick.net dropper.adquarry.io example.org");
    ASSERT_EQ(query.code, 0) << query.err;
    EXPECT_NE(query.out.find("x.doubleclick.net: blocked group"), std::string::npos) << query.out;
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
        auto run = v4tool(dir, "build --categories " + categories + " --exact " + rules + " -o " + dir.file("out.bin"));
        EXPECT_EQ(run.code, 1) << c.exact;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin.new")));
    }
    const auto badCategories = write(dir, "bad.txt", "ads 70000\n");
    auto run = v4tool(dir, "build --categories " + badCategories + " -o " + dir.file("out.bin"));
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("bad.txt:1: id must be a whole number from 0 to 65535"), std::string::npos) << run.err;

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
    ASSERT_EQ(in.exactDomains.count("www.example.com"), 1u);
    // Slots follow ascending ids: a (2) is slot 0, b (5) slot 1.
    EXPECT_EQ(in.exactDomains.at("www.example.com").slots(), (std::vector<int>{0, 1}));
    EXPECT_EQ(in.wildcardSuffixes.at("zone.test").slots(), (std::vector<int>{1}));
}
