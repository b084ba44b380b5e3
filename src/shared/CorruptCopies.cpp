#include "shared/CorruptCopies.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace ferrow::shared {

namespace {

constexpr const char* marker = ".corrupt-";

// "<seconds>" or "<seconds>-<n>" as (seconds, n); n is 0 for the first.
std::optional<std::pair<uint64_t, uint64_t>> orderOf(const std::string& suffix) {
    auto number = [](const std::string& text) -> std::optional<uint64_t> {
        if (text.empty() || text.size() > 19) return std::nullopt;
        uint64_t value = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        return value;
    };
    const size_t dash = suffix.find('-');
    auto seconds = number(suffix.substr(0, dash));
    if (!seconds) return std::nullopt;
    if (dash == std::string::npos) return std::pair{*seconds, uint64_t{0}};
    auto n = number(suffix.substr(dash + 1));
    if (!n) return std::nullopt;
    return std::pair{*seconds, *n};
}

}  // namespace

std::filesystem::path CorruptCopies::freeName(const std::filesystem::path& file,
                                              std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::string base = file.string() + marker + std::to_string(seconds);
    // After every copy of the same second, so that a name pruned meanwhile is
    // not taken again and the names keep their order.
    const std::string prefix = file.filename().string() + marker;
    std::optional<uint64_t> last;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        auto order = orderOf(name.substr(prefix.size()));
        if (order && order->first == static_cast<uint64_t>(seconds)) last = std::max(last.value_or(0), order->second);
    }
    std::string name = last ? base + "-" + std::to_string(*last + 1) : base;
    for (uint64_t n = last.value_or(0) + 1; ::access(name.c_str(), F_OK) == 0; ++n) name = base + "-" + std::to_string(n);
    return name;
}

std::vector<std::string> CorruptCopies::prune(const std::filesystem::path& file, size_t keep) {
    const std::string prefix = file.filename().string() + marker;
    std::vector<std::pair<std::pair<uint64_t, uint64_t>, std::filesystem::path>> copies;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        if (auto order = orderOf(name.substr(prefix.size()))) copies.emplace_back(*order, entry.path());
    }
    std::vector<std::string> removed;
    if (copies.size() <= keep) return removed;
    std::sort(copies.begin(), copies.end());
    for (size_t i = 0; i + keep < copies.size(); ++i) {
        // Never a folder's content: a link or a file goes, anything else stays.
        if (::unlink(copies[i].second.c_str()) == 0) removed.push_back(copies[i].second.filename().string());
    }
    return removed;
}

}  // namespace ferrow::shared
