#include "platform/SubordinateIds.h"

#include <pwd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace ferrow::platform {

namespace {

std::optional<uint64_t> number(std::string_view text) {
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// A user name or a uid.
std::optional<uint32_t> uidOf(const std::string& name) {
    if (auto n = number(name); n && *n <= UINT32_MAX) return static_cast<uint32_t>(*n);
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwnam_r(name.c_str(), &entry, buffer, sizeof buffer, &found) != 0 || !found) return std::nullopt;
    return found->pw_uid;
}

}  // namespace

SubordinateIds::SubordinateIds(std::filesystem::path file) : file_(std::move(file)) {}

uint32_t SubordinateIds::ownerOf(uint32_t uid) {
    std::lock_guard lock(mutex_);
    reloadIfChanged();
    for (const auto& range : ranges_) {
        if (uid >= range.first && uid - range.first < range.count) return range.owner;
    }
    return uid;
}

void SubordinateIds::reloadIfChanged() {
    const auto now = std::chrono::steady_clock::now();
    if (everChecked_ && now - checked_ < recheckInterval) return;
    everChecked_ = true;
    checked_ = now;
    std::error_code ec;
    const auto modified = std::filesystem::last_write_time(file_, ec);
    const bool present = !ec;
    const uintmax_t size = present ? std::filesystem::file_size(file_, ec) : 0;
    if (present == present_ && (!present || (modified == modified_ && size == size_))) return;
    present_ = present;
    modified_ = modified;
    size_ = size;
    std::vector<Range> ranges;
    std::ifstream in(file_);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const auto owner = uidOf(line.substr(0, first));
        const auto start = number(std::string_view(line).substr(first + 1, second - first - 1));
        const auto count = number(std::string_view(line).substr(second + 1));
        if (!owner || !start || !count || *start > UINT32_MAX || *count == 0) continue;
        const uint64_t room = uint64_t(UINT32_MAX) - *start + 1;
        ranges.push_back({static_cast<uint32_t>(*start), static_cast<uint32_t>(std::min<uint64_t>({*count, room, UINT32_MAX})), *owner});
    }
    ranges_ = std::move(ranges);
}

}  // namespace ferrow::platform
