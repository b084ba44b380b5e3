/*
 * Describes the installed blocklist from two independent sources: a JSON description, which gives
 * version, domain count and publication date, and the blocklist file itself, which gives size and
 * modification time. read() collects both for one format, and current() falls back to format 3
 * when the configured format has no blocklist file. Failures to read or decode become absent
 * fields, so either half can be present without the other. displaySummary() then joins what is
 * there into one line, and treats a missing file as not downloaded whatever the description says.
 */
#include "shared/InstalledBlocklistInfo.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <string_view>
#include <vector>

#include "format/JsonReader.h"
#include "format/V4Manifest.h"
#include "shared/Localization.h"
#include "shared/WholeFile.h"

namespace ferrow::shared {
namespace {

using Date = InstalledBlocklistInfo::Date;

struct FileFacts {
    int64_t size;
    Date date;
};

std::optional<FileFacts> fileFacts(const std::filesystem::path& path) {
    struct stat st {};
    // stat() follows links, so size and date are those of the target. Any failure, not just a
    // missing file, counts as no file.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    const auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return FileFacts{static_cast<int64_t>(st.st_size),
                     Date(std::chrono::duration_cast<Date::duration>(since))};
}

// Reads exactly `count` ASCII digits, with no sign or space allowed. `value` may hold a partial
// number after a false return, so use it only on true.
bool digits(std::string_view s, size_t pos, size_t count, int& value) {
    if (pos + count > s.size()) return false;
    value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// Internet date-time: YYYY-MM-DDTHH:MM:SS, fractional seconds exactly when
// asked for, then Z or a +HH:MM / -HH:MM offset.
std::optional<Date> parseInternetDateTime(std::string_view s, bool fractional) {
    int year, month, day, hour, minute, second;
    // The first digits() call proves only four characters, so the length test must come before
    // s[4] and the later indexes are read.
    if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) || s[13] != ':' ||
        !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
        return std::nullopt;
    }
    size_t pos = 19;
    int64_t nanos = 0;
    if (fractional) {
        if (pos >= s.size() || s[pos] != '.') return std::nullopt;
        ++pos;
        const size_t start = pos;
        // The first digit is worth 100,000,000 ns: ".25" gives 200,000,000 + 50,000,000. After
        // nine digits the scale reaches 0, so further digits are accepted but add nothing.
        int64_t scale = 100'000'000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            nanos += (s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start) return std::nullopt;
    }
    int offsetMinutes = 0;
    if (pos < s.size() && s[pos] == 'Z') {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        const int sign = s[pos] == '-' ? -1 : 1;
        int oh, om;
        // The two hour digits end at pos + 2, so the bound on pos + 3 is checked before the colon
        // is read.
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om) ||
            oh > 23 || om > 59) {
            return std::nullopt;
        }
        offsetMinutes = sign * (oh * 60 + om);
        pos += 6;
    } else {
        return std::nullopt;
    }
    // Text left after the zone makes the whole date invalid.
    if (pos != s.size()) return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                          std::chrono::day(static_cast<unsigned>(day))};
    // Refuses days the month does not have, such as February 30.
    if (!ymd.ok()) return std::nullopt;
    // The offset is subtracted to reach UTC, and the minutes may leave 0 to 59 because durations
    // carry. For 10:00-05:30 the offset is -330, so 10 h + 330 min gives 15:30 UTC.
    const auto time = std::chrono::sys_days(ymd).time_since_epoch() + std::chrono::hours(hour) +
                      std::chrono::minutes(minute - offsetMinutes) + std::chrono::seconds(second) +
                      std::chrono::nanoseconds(nanos);
    return Date(std::chrono::duration_cast<Date::duration>(time));
}

// Each mode refuses what the other accepts, so both are tried and their order does not change the
// result.
std::optional<Date> parsePublished(std::string_view text) {
    if (auto date = parseInternetDateTime(text, true)) return date;
    return parseInternetDateTime(text, false);
}

struct V3Sidecar {
    std::string version;
    int64_t domainCount;
    std::string published;
};

// All three fields must decode: one that is missing or of the wrong type loses the whole
// description.
std::optional<V3Sidecar> readSidecar(const std::filesystem::path& path) {
    const auto bytes = WholeFile::contentsOf(path, InstalledBlocklistInfo::v3MetadataMaxBytes);
    if (!bytes) return std::nullopt;
    try {
        const nlohmann::json root = format::JsonReader::parse(*bytes);
        const format::JsonReader in(root);
        return V3Sidecar{in.string("version"), in.int64("domainCount"), in.string("published")};
    } catch (const format::DecodingError&) {
        return std::nullopt;
    }
}

// Byte counts in the file style: decimal units, whole kilobytes, one
// fraction digit for megabytes, two above; trailing zeros dropped.
std::string formatByteCount(int64_t bytes) {
    if (bytes == 0) return "Zero KB";
    const int64_t magnitude = bytes < 0 ? -bytes : bytes;
    if (magnitude < 1000) return std::to_string(bytes) + (magnitude == 1 ? " byte" : " bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static const int fractionDigits[] = {0, 1, 2, 2, 2, 2};
    double value = static_cast<double>(bytes) / 1000.0;
    size_t unit = 0;
    while (unit + 1 < std::size(units)) {
        const double scale = std::pow(10.0, fractionDigits[unit]);
        // The test uses the rounded value, so that "1000 KB" is never shown. 999,600 bytes is
        // 999.6 KB, which rounds to 1000, so it moves on to 0.9996 MB and prints as "1 MB".
        if (std::fabs(std::round(value * scale) / scale) < 1000.0) break;
        value /= 1000.0;
        ++unit;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", fractionDigits[unit], value);
    std::string text = buf;
    // Only a fraction may lose its zeros; without this test "100" in whole kilobytes would become
    // "1".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text + " " + units[unit];
}

// Abbreviated date and short time in local time, e.g. "Mar 1, 2025 at 10:00 AM".
std::string formatDate(Date date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return "";
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Hours 0 and 12 both show as 12, told apart by AM and PM.
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %d, %d at %d:%02d %s", months[local.tm_mon], local.tm_mday,
                  local.tm_year + 1900, hour12, local.tm_min, local.tm_hour < 12 ? "AM" : "PM");
    return buf;
}

}  // namespace

InstalledBlocklistInfo InstalledBlocklistInfo::current(int64_t configuredFormatVersion,
                                                       const std::filesystem::path& supportDir) {
    InstalledBlocklistInfo info = read(configuredFormatVersion, supportDir);
    // The whole result is replaced, including anything the configured format's description gave.
    // When format 3 has no file either, the caller still gets `formatVersion` 3.
    if (!info.fileSize && info.formatVersion != 3) return read(3, supportDir);
    return info;
}

// `problem` is set only when decoding fails. For a file that could not be read it keeps its
// earlier content, so a caller should pass it in empty to tell the two apart.
std::optional<format::V4Manifest> InstalledBlocklistInfo::readManifest(const std::filesystem::path& path,
                                                                       std::string* problem) {
    const auto bytes = WholeFile::contentsOf(path, format::V4Manifest::maxFileBytes);
    if (!bytes) return std::nullopt;
    try {
        return format::V4Manifest::decode(*bytes);
    } catch (const std::exception& error) {
        if (problem) *problem = error.what();
        return std::nullopt;
    }
}

InstalledBlocklistInfo InstalledBlocklistInfo::read(int64_t formatVersion, const std::filesystem::path& directory) {
    InstalledBlocklistInfo info;
    info.formatVersion = formatVersion;
    std::optional<FileFacts> facts;
    if (formatVersion == 4) {
        if (auto manifest = readManifest(directory / v4ManifestFile)) {
            info.version = manifest->version;
            info.buildId = manifest->buildId;
            info.domainCount = manifest->domainCount;
            info.published = parsePublished(manifest->published);
        }
        // Looked up even when the manifest gave nothing, so a blocklist with a damaged description
        // still shows its size and date.
        facts = fileFacts(directory / v4BlocklistFile);
    } else if (formatVersion == 3) {
        if (auto sidecar = readSidecar(directory / v3MetadataFile)) {
            info.version = sidecar->version;
            info.domainCount = sidecar->domainCount;
            info.published = parsePublished(sidecar->published);
        }
        facts = fileFacts(directory / v3BlocklistFile);
    } else {
        return info;
    }
    if (facts) {
        info.fileSize = facts->size;
        info.fileDate = facts->date;
    }
    return info;
}

InstalledBlocklistInfo::SummaryFormat InstalledBlocklistInfo::englishFormat() { return {formatByteCount, formatDate}; }

std::string InstalledBlocklistInfo::displaySummary(const SummaryFormat& format) const {
    if (!fileSize || !fileDate) return localized("Not downloaded yet");
    std::vector<std::string> parts;
    parts.push_back("V" + std::to_string(formatVersion));
    if (version) parts.push_back(*version);
    // An empty function in `format` falls back to the English style, separately for size and date.
    parts.push_back(format.byteCount ? format.byteCount(*fileSize) : formatByteCount(*fileSize));
    // The publication date wins; the file's modification time stands in when it is absent or did
    // not parse.
    const Date date = published.value_or(*fileDate);
    parts.push_back(format.date ? format.date(date) : formatDate(date));
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += " \u00B7 ";
        out += parts[i];
    }
    return out;
}

}  // namespace ferrow::shared
