/*
 * Turns the text of a maps file into one record per executable mapping that is backed by a file.
 * Each line is eaten from the left by nextField, which shortens the view it is given, so the calls
 * must follow the column order and what is left after five of them is the path. A line that does
 * not parse is skipped and the rest still counts.
 */
#include "platform/ExecutableMapping.h"

#include <charconv>
#include <cstdio>

namespace ferrow::platform {

namespace {

// The next field of a maps line, skipping the spaces before it.
std::string_view nextField(std::string_view& line) {
    // A line that has run out yields empty fields, which the checks in parse then reject.
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const size_t end = line.find(' ');
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return field;
}

}  // namespace

std::vector<ExecutableMapping> ExecutableMapping::parse(std::string_view maps) {
    std::vector<ExecutableMapping> mappings;
    while (!maps.empty()) {
        const size_t end = maps.find('\n');
        std::string_view line = maps.substr(0, end);
        maps.remove_prefix(end == std::string_view::npos ? maps.size() : end + 1);

        const std::string_view range = nextField(line);
        const std::string_view permissions = nextField(line);
        nextField(line);  // offset
        // Copied because sscanf needs a terminated string, which a view into the text is not.
        const std::string device(nextField(line));
        const std::string_view inode = nextField(line);
        // Permissions look like "r-xp", so the execute bit is the third character.
        if (permissions.size() < 3 || permissions[2] != 'x' || inode.empty() || inode == "0") continue;
        ExecutableMapping mapping;
        if (std::from_chars(inode.data(), inode.data() + inode.size(), mapping.inode).ec != std::errc{}) continue;
        if (std::sscanf(device.c_str(), "%x:%x", &mapping.major, &mapping.minor) != 2) continue;
        // "start-end", each in hex.
        const size_t dash = range.find('-');
        if (dash == std::string_view::npos) continue;
        const auto first = std::from_chars(range.data(), range.data() + dash, mapping.start, 16);
        const auto last = std::from_chars(range.data() + dash + 1, range.data() + range.size(), mapping.end, 16);
        // Both numbers must use up their whole side: "40g0-5000" stops at the g, short of the
        // dash, and is skipped.
        if (first.ec != std::errc{} || first.ptr != range.data() + dash || last.ec != std::errc{} ||
            last.ptr != range.data() + range.size()) {
            continue;
        }
        // Two 16-digit numbers, a dash and the terminator take 34 bytes. "00400000-0040b000"
        // becomes "400000-40b000".
        char name[40];
        std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(mapping.start),
                      static_cast<unsigned long long>(mapping.end));
        mapping.range = name;
        // The path is the whole rest of the line, not one more field, since it may contain spaces.
        const size_t pathStart = line.find_first_not_of(' ');
        mapping.path = pathStart == std::string_view::npos ? std::string() : std::string(line.substr(pathStart));
        constexpr std::string_view deletedMark = " (deleted)";
        if (mapping.path.size() > deletedMark.size() && mapping.path.ends_with(deletedMark)) {
            mapping.path.resize(mapping.path.size() - deletedMark.size());
            mapping.deleted = true;
        }
        mappings.push_back(std::move(mapping));
    }
    return mappings;
}

}  // namespace ferrow::platform
