/*
 * Checks how facts about an installed blocklist are collected from a directory and condensed into
 * one line of text. The tests that touch the disk put binaries and JSON descriptions into a new
 * TempDir, then ask read() for a given format or let current() pick one. The summary tests skip
 * the disk and set fields by hand on withFormat(). The selected language lives in a shared
 * Localization object, so a test that changes it has to restore it.
 */
#include "shared/InstalledBlocklistInfo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "format/V4Manifest.h"
#include "shared/Localization.h"
#include "support/FileContents.h"
#include "support/TempDir.h"

using ferrow::shared::InstalledBlocklistInfo;
using nlohmann::json;
using namespace std::chrono;

namespace {

// The counts add up, 1000 exact plus 234 wildcard making 1234. The hashes are not those of the
// test binaries, so cases that expect a version rely on the hashes not being compared with the
// file.
json manifest(int formatVersion = 4, const std::string& published = "2025-03-01T10:00:00.123Z") {
    return {{"formatVersion", formatVersion},
            {"version", "2025.03.01"},
            {"buildId", "build-9"},
            {"filename", "blocklist-v4.bin.gz"},
            {"url", "https://example.invalid/v4.gz"},
            {"size", 2048},
            {"sha256", "00"},
            {"compressedSize", 1024},
            {"compressedSha256", "11"},
            {"domainCount", 1234},
            {"exactCount", 1000},
            {"wildcardCount", 234},
            {"categoryCount", 1},
            {"categories", {"ads"}},
            {"blocks", json::array()},
            {"categoryStats", {{"ads", {{"id", 1}, {"exact", 1000}, {"wildcard", 234}}}}},
            {"published", published},
            {"minAppVersion", "1.0"}};
}

// It has no buildId key, which is why format 3 results are expected without one.
json sidecar(const std::string& published = "2024-12-24T08:30:00Z") {
    return {{"version", "v3-77"}, {"sha256", "ab"}, {"size", 512},        {"domainCount", 77},
            {"categoryCount", 5},  {"published", published}, {"url", "https://example.invalid/b"}};
}

// sys_days gives midnight UTC and the rest is added as plain durations, so the machine's time zone
// plays no part.
system_clock::time_point utc(int y, unsigned m, unsigned d, int h, int min, int s, int ms = 0) {
    return sys_days(year(y) / month(m) / day(d)) + hours(h) + minutes(min) + seconds(s) + milliseconds(ms);
}

InstalledBlocklistInfo withFormat(int64_t formatVersion) {
    InstalledBlocklistInfo info;
    info.formatVersion = formatVersion;
    return info;
}

}  // namespace

// For a configured 4, the presence of blocklist-v4.bin alone decides: with it the answer stays
// format 4 whatever state the manifest is in, without it the answer is 3. Configured 3 and 7 give
// 3 even beside a complete v4 set.
TEST(InstalledBlocklistInfoTest, FallbackMatrix) {
    // What invalid means depends on the file: text cut off mid-object for the manifest, a missing
    // key for the metadata. As v3Metadata, wrongVersion would write nothing.
    enum class Desc { none, valid, invalid, wrongVersion };
    struct Case {
        const char* name;
        int64_t configured;
        bool v4Bin;
        Desc v4Manifest;
        bool v3Bin;
        Desc v3Metadata;
        // Expected facts of current().
        int64_t format;
        // Stands for published and domainCount as well, because one description supplies all three
        // and a damaged one supplies none.
        bool hasVersion;
        bool hasBuildId;
        // Size and date are taken from the binary itself, so they are expected even beside a
        // missing or damaged description.
        bool hasFile;
    };
    // In the malformed manifest row the v4 binary exists, so the result is format 4 with file
    // facts only, although a complete v3 set lies next to it. With descriptions but no binaries,
    // the version is known and the summary still says nothing is downloaded.
    const Case cases[] = {
        {"v4 complete", 4, true, Desc::valid, true, Desc::valid, 4, true, true, true},
        {"v4 missing, v3 present", 4, false, Desc::valid, true, Desc::valid, 3, true, false, true},
        {"nothing installed", 4, false, Desc::none, false, Desc::none, 3, false, false, false},
        {"v4 file without manifest", 4, true, Desc::none, false, Desc::none, 4, false, false, true},
        {"v4 manifest of format 3", 4, true, Desc::wrongVersion, false, Desc::none, 4, false, false, true},
        {"v4 malformed manifest", 4, true, Desc::invalid, true, Desc::valid, 4, false, false, true},
        {"only v4 manifest", 4, false, Desc::valid, false, Desc::none, 3, false, false, false},
        {"only v4 manifest, v3 metadata", 4, false, Desc::valid, false, Desc::valid, 3, true, false, false},
        {"configured 3 with v4 installed", 3, true, Desc::valid, false, Desc::none, 3, false, false, false},
        {"configured 3 complete", 3, false, Desc::none, true, Desc::valid, 3, true, false, true},
        {"configured 3, malformed metadata", 3, false, Desc::none, true, Desc::invalid, 3, false, false, true},
        {"configured 7 falls back", 7, true, Desc::valid, true, Desc::valid, 3, true, false, true},
        {"configured 7, nothing", 7, false, Desc::none, false, Desc::none, 3, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ferrow::test::TempDir dir;
        if (c.v4Bin) ferrow::test::writeText(dir / "blocklist-v4.bin", std::string(2048, 'x'));
        if (c.v3Bin) ferrow::test::writeText(dir / "blocklist.bin", std::string(512, 'y'));
        if (c.v4Manifest == Desc::valid) ferrow::test::writeText(dir / "blocklist-v4-manifest.json", manifest().dump());
        if (c.v4Manifest == Desc::invalid) ferrow::test::writeText(dir / "blocklist-v4-manifest.json", "{\"formatVersion\": 4");
        if (c.v4Manifest == Desc::wrongVersion) ferrow::test::writeText(dir / "blocklist-v4-manifest.json", manifest(3).dump());
        if (c.v3Metadata == Desc::valid) ferrow::test::writeText(dir / "blocklist-metadata.json", sidecar().dump());
        if (c.v3Metadata == Desc::invalid) {
            json broken = sidecar();
            // The remaining text is still valid JSON and still holds a version, yet the row
            // expects none: one missing required key discards the whole description.
            broken.erase("domainCount");
            ferrow::test::writeText(dir / "blocklist-metadata.json", broken.dump());
        }

        const auto info = InstalledBlocklistInfo::current(c.configured, dir.path());
        EXPECT_EQ(info.formatVersion, c.format);
        EXPECT_EQ(info.version.has_value(), c.hasVersion);
        EXPECT_EQ(info.published.has_value(), c.hasVersion);
        EXPECT_EQ(info.domainCount.has_value(), c.hasVersion);
        EXPECT_EQ(info.buildId.has_value(), c.hasBuildId);
        EXPECT_EQ(info.fileSize.has_value(), c.hasFile);
        EXPECT_EQ(info.fileDate.has_value(), c.hasFile);
        if (c.hasFile) {
            EXPECT_EQ(*info.fileSize, c.format == 4 ? 2048 : 512);
        } else {
            EXPECT_EQ(info.displaySummary(), "Not downloaded yet");
        }
        if (c.hasVersion) {
            EXPECT_EQ(*info.version, c.format == 4 ? "2025.03.01" : "v3-77");
        }
        // A second call on the unchanged directory has to compare equal, so no compared fact may
        // depend on the time of the call.
        EXPECT_EQ(InstalledBlocklistInfo::current(c.configured, dir.path()), info);
    }
}

TEST(InstalledBlocklistInfoTest, ReadsEveryFieldOfBothFormats) {
    ferrow::test::TempDir dir;
    ferrow::test::writeText(dir / "blocklist-v4.bin", std::string(2048, 'x'));
    ferrow::test::writeText(dir / "blocklist-v4-manifest.json", manifest().dump());
    ferrow::test::writeText(dir / "blocklist.bin", std::string(512, 'y'));
    ferrow::test::writeText(dir / "blocklist-metadata.json", sidecar().dump());
    // utimensat takes the access time first and the modification time second. Only the second has
    // the quarter second, so using the access time or dropping fractions would fail the fileDate
    // check.
    const timespec times[2] = {{1700000000, 0}, {1700000000, 250000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir.path() / "blocklist-v4.bin").c_str(), times, 0), 0);

    const auto v4 = InstalledBlocklistInfo::read(4, dir.path());
    EXPECT_EQ(v4.formatVersion, 4);
    EXPECT_EQ(v4.version, "2025.03.01");
    EXPECT_EQ(v4.buildId, "build-9");
    EXPECT_EQ(v4.domainCount, 1234);
    EXPECT_EQ(v4.published, utc(2025, 3, 1, 10, 0, 0, 123));
    EXPECT_EQ(v4.fileSize, 2048);
    EXPECT_EQ(v4.fileDate, system_clock::time_point(seconds(1700000000) + milliseconds(250)));

    const auto v3 = InstalledBlocklistInfo::read(3, dir.path());
    EXPECT_EQ(v3.formatVersion, 3);
    EXPECT_EQ(v3.version, "v3-77");
    EXPECT_EQ(v3.buildId, std::nullopt);
    EXPECT_EQ(v3.domainCount, 77);
    EXPECT_EQ(v3.published, utc(2024, 12, 24, 8, 30, 0));
    EXPECT_EQ(v3.fileSize, 512);

    // Unlike current(), read() does not fall back: it keeps the 7 it was given and reports no
    // facts, even with both formats installed.
    const auto other = InstalledBlocklistInfo::read(7, dir.path());
    EXPECT_EQ(other, withFormat(7));
}

// The description files are read only up to their limits: past them, even a
// valid one padded out counts as damaged, and its facts stay absent.
TEST(InstalledBlocklistInfoTest, DescriptionsAreReadOnlyUpToTheirLimits) {
    struct Case {
        int64_t format;
        const char* file;
        std::string text;
        size_t limit;
        std::string version;
    };
    const std::vector<Case> cases = {
        {4, "blocklist-v4-manifest.json", manifest().dump(), ferrow::format::V4Manifest::maxFileBytes, "2025.03.01"},
        {3, "blocklist-metadata.json", sidecar().dump(), InstalledBlocklistInfo::v3MetadataMaxBytes, "v3-77"},
    };
    for (const auto& c : cases) {
        for (const size_t size : {c.limit, c.limit + 1}) {
            SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(size) + " bytes");
            ferrow::test::TempDir dir;
            // JSON permits whitespace after the value, so trailing newlines change only the
            // length. The subtraction is unsigned and needs a limit no smaller than the text, or
            // it would wrap to a huge count.
            ferrow::test::writeText(dir / c.file, c.text + std::string(size - c.text.size(), '\n'));
            const auto info = InstalledBlocklistInfo::read(c.format, dir.path());
            EXPECT_EQ(info.version, size <= c.limit ? std::optional(c.version) : std::nullopt);
        }
    }
}

TEST(InstalledBlocklistInfoTest, PublishedTexts) {
    struct Case {
        std::string text;
        std::optional<system_clock::time_point> expected;
    };
    // Offsets are converted to UTC: 10:00:00.5 at +02:00 is 08:00:00.500, and 10:00 at -01:30 is
    // 11:30. Among the rejected texts are a missing zone, a point without digits, 29 February in a
    // non-leap year and hour 24.
    const std::vector<Case> cases = {
        {"2025-03-01T10:00:00.123Z", utc(2025, 3, 1, 10, 0, 0, 123)},
        {"2025-03-01T10:00:00Z", utc(2025, 3, 1, 10, 0, 0)},
        {"2025-03-01T10:00:00.5+02:00", utc(2025, 3, 1, 8, 0, 0, 500)},
        {"2025-03-01T10:00:00-01:30", utc(2025, 3, 1, 11, 30, 0)},
        {"2024-02-29T23:59:59Z", utc(2024, 2, 29, 23, 59, 59)},
        {"2025-03-01", std::nullopt},
        {"2025-03-01T10:00:00", std::nullopt},
        {"2025-03-01T10:00:00.Z", std::nullopt},
        {"2025-02-29T10:00:00Z", std::nullopt},
        {"2025-03-01T24:00:00Z", std::nullopt},
        {"2025-03-01 10:00:00Z", std::nullopt},
        {"2025-03-01T10:00:00Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ferrow::test::TempDir dir;
        ferrow::test::writeText(dir / "blocklist-metadata.json", sidecar(c.text).dump());
        const auto info = InstalledBlocklistInfo::read(3, dir.path());
        // An unreadable date costs only the date: it is still a string, so the rest of the
        // description stays valid, unlike with a missing key.
        EXPECT_EQ(info.version, "v3-77");
        EXPECT_EQ(info.published, c.expected);
    }
}

TEST(InstalledBlocklistInfoTest, DisplaySummary) {
    InstalledBlocklistInfo info = withFormat(4);
    EXPECT_EQ(info.displaySummary(), "Not downloaded yet");
    // Size and date are both needed before anything but the fallback text appears.
    info.fileSize = 12'345'678;
    EXPECT_EQ(info.displaySummary(), "Not downloaded yet");
    info.fileDate = utc(2025, 3, 1, 10, 0, 0);

    // Text without a separator comes back as one piece. The middle dot can take several bytes, so
    // the search resumes after the separator's full length.
    auto parts = [](const std::string& summary) {
        std::vector<std::string> out;
        const std::string sep = " \u00B7 ";
        size_t start = 0;
        for (size_t at; (at = summary.find(sep, start)) != std::string::npos; start = at + sep.size()) {
            out.push_back(summary.substr(start, at - start));
        }
        out.push_back(summary.substr(start));
        return out;
    };
    const auto three = parts(info.displaySummary());
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0], "V4");
    EXPECT_EQ(three[1], "12.3 MB");
    EXPECT_NE(three[2].find("2025"), std::string::npos);

    info.version = "2025.03.01";
    const auto four = parts(info.displaySummary());
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[1], "2025.03.01");

    // The publication date wins over the file's date.
    info.published = utc(2023, 6, 15, 12, 0, 0);
    const std::string withPublished = info.displaySummary();
    EXPECT_NE(withPublished.find("2023"), std::string::npos);
    auto other = info;
    other.fileDate = utc(2020, 1, 1, 0, 0, 0);
    EXPECT_EQ(other.displaySummary(), withPublished);

    struct Size {
        int64_t bytes;
        const char* text;
    };
    // Units step by 1000 and rounding can carry into the next one: 999'499 is 999 KB, but 999'500
    // rounds to 1000 KB and shows as 1 MB. KB has no decimals, MB up to one (1.55 becomes 1.6) and
    // GB up to two.
    const Size sizes[] = {{0, "Zero KB"},       {1, "1 byte"},          {999, "999 bytes"},
                          {1000, "1 KB"},       {1499, "1 KB"},         {999'499, "999 KB"},
                          {999'500, "1 MB"},    {1'000'000, "1 MB"},    {1'550'000, "1.6 MB"},
                          {999'950'000, "1 GB"}, {1'234'567'890, "1.23 GB"}};
    InstalledBlocklistInfo sized = withFormat(3);
    // Without a date the summary would be the fallback text, a single piece, and index 1 below
    // would be past the end.
    sized.fileDate = utc(2025, 3, 1, 10, 0, 0);
    for (const auto& s : sizes) {
        sized.fileSize = s.bytes;
        EXPECT_EQ(parts(sized.displaySummary())[1], s.text) << s.bytes;
    }
}

TEST(InstalledBlocklistInfoTest, SummaryTakesTheCallersFormatsAndTheSharedLanguage) {
    auto& localization = ferrow::shared::Localization::shared();
    localization.addTable("de", {{"Not downloaded yet", "Noch nicht heruntergeladen"}});
    localization.setSelectedLanguage("de");
    InstalledBlocklistInfo info = withFormat(4);
    const std::string missing = info.displaySummary();
    // Restored before the checks, so a failing one cannot leave German selected for other tests.
    // The same info then yields both texts, so the language is applied when displaySummary() is
    // called.
    localization.setSelectedLanguage(std::nullopt);
    EXPECT_EQ(missing, "Noch nicht heruntergeladen");
    EXPECT_EQ(info.displaySummary(), "Not downloaded yet");

    info.version = "2025.03.01";
    info.fileSize = 12'345'678;
    info.fileDate = utc(2020, 1, 1, 0, 0, 0);
    info.published = utc(2025, 3, 1, 10, 0, 0);
    system_clock::time_point shown;
    // The first callable formats the size, the second the date. Integer division turns 12'345'678
    // into 123, and shown is captured by reference to learn which of the two dates was passed.
    const InstalledBlocklistInfo::SummaryFormat german{
        [](int64_t bytes) { return std::to_string(bytes / 100'000) + " hundred kB"; },
        [&shown](system_clock::time_point date) {
            shown = date;
            return std::string("1. März 2025, 10:00");
        }};
    EXPECT_EQ(info.displaySummary(german), "V4 \u00B7 2025.03.01 \u00B7 123 hundred kB \u00B7 1. März 2025, 10:00");
    EXPECT_EQ(shown, *info.published) << "the publication date, not the file's";
}
