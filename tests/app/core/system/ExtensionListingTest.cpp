/*
 * Checks the reading of one extension's entry from the listing's raw bytes, given what was known
 * before. A single table feeds output and previous reading into ExtensionListing::read and
 * compares the whole result.
 */
#include "app/core/system/ExtensionListing.h"

#include <gtest/gtest.h>

using ferrow::app::ExtensionListing;
using Reading = ExtensionListing::Reading;

namespace {

const QString dns = QStringLiteral("quenmark.Tolvane2.extension");

}  // namespace

// How one extension's line is read: the tag decides, the first version group
// of a matching line sets version and build, a later line wins, a matching
// line without a version keeps what was known, no matching line clears it.
TEST(ExtensionListingTest, LinesAreReadAsListed) {
    // Differs from every version and build in the table's listings, so a kept value can't be
    // mistaken for one just read.
    const Reading known{true, QStringLiteral("1.0.0"), QStringLiteral("5")};
    // An empty expected value means the output couldn't be read at all, which is not the same as a
    // Reading that says "not activated".
    struct Case {
        std::string name;
        QByteArray output;
        Reading previous;
        std::optional<Reading> expected;
    };
    // In the malformed row (x/1) fails on its version and (3.0/2a) on its build, so (3.0/7) is the
    // first valid group and gives 3.0 and 7. In the row whose later line has no version, the first
    // line's 1.0.0 and 1 stay, since what is kept may come from an earlier line and not only from
    // the previous reading.
    const std::vector<Case> cases = {
        {"version and build", "quenmark.Tolvane2.extension (2.1.0/57) [activated enabled]\n", {},
         Reading{true, QStringLiteral("2.1.0"), QStringLiteral("57")}},
        {"no version keeps the previous", "quenmark.Tolvane2.extension [activated enabled]\n", known, known},
        {"no version, nothing known", "quenmark.Tolvane2.extension [activated enabled]\n", {}, Reading{true, {}, {}}},
        {"missing tag", "quenmark.Tolvane2.extension (2.1.0/57) [activated disabled]\n", known, Reading{false, {}, {}}},
        {"no line", "quenmark.Tolvane2.contentfilter (2.1.0/57) [activated enabled]\n", known, Reading{false, {}, {}}},
        {"later line wins",
         "quenmark.Tolvane2.extension (1.0.0/1) [activated enabled]\nquenmark.Tolvane2.extension (1.2.0/9) [activated enabled]\n",
         {}, Reading{true, QStringLiteral("1.2.0"), QStringLiteral("9")}},
        {"later line without version", "quenmark.Tolvane2.extension (1.0.0/1) [activated enabled]\nquenmark.Tolvane2.extension [activated enabled]",
         {}, Reading{true, QStringLiteral("1.0.0"), QStringLiteral("1")}},
        {"malformed group skipped", "quenmark.Tolvane2.extension (x/1) (3.0/2a) (3.0/7) [activated enabled]\n", {},
         Reading{true, QStringLiteral("3.0"), QStringLiteral("7")}},
        {"empty", "", known, Reading{false, {}, {}}},
        {"not UTF-8", "quenmark.Tolvane2.extension (2.1.0/57) [activated enabled] \xff\xfe\n", known, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExtensionListing::read(c.output, dns, c.previous), c.expected);
    }
}
