/*
 * Runs the filter check tool in process with string streams in place of the console, and checks
 * its exit status and its tab-separated output.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "FilterCheck.h"
#include "FilterFixtures.h"
#include "support/TempDir.h"

using namespace ferrow;

TEST(FilterCheckTest, PrintsOneLinePerName) {
    test::TempDir dir;
    std::ofstream(dir / "config.json") << R"({"filteringEnabled": true, "enabledCategories": ["malwarePhishing"]})";
    filter::fixtures::ArtifactBuilder builder;
    builder.keys = {"malwarePhishing", "gambling"};
    // Both names are listed, but only malwarePhishing is enabled in the config, so casino.test
    // comes out as allowed.
    builder.exact = {{"evil.test", {"malwarePhishing"}}, {"casino.test", {"gambling"}}};
    builder.write(dir.file("blocklist-v4.bin"));

    std::ostringstream out, err;
    int code = tools::runFilterCheck({"--support-dir", dir.path().string(), "Evil.Test.", "casino.test"}, out, err);
    EXPECT_EQ(code, 0) << err.str();
    // The first column repeats the name as typed, while the last shows the matching entry,
    // lowercase and without the final dot.
    EXPECT_EQ(out.str(),
              "Evil.Test.\tblockedByList\tmalwarePhishing\tevil.test\n"
              "casino.test\tallowed\t-\t-\n");
}

// Status 2 means wrong arguments, 1 an unusable directory.
TEST(FilterCheckTest, UsageAndMissingDirectory) {
    std::ostringstream out, err;
    EXPECT_EQ(tools::runFilterCheck({"example.com"}, out, err), 2);
    EXPECT_EQ(tools::runFilterCheck({"--support-dir"}, out, err), 2);
    EXPECT_EQ(tools::runFilterCheck({"--support-dir", "/nonexistent/ferrow-support", "a.com"}, out, err), 1);
    EXPECT_TRUE(out.str().empty());
}
