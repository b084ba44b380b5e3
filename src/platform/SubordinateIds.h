#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

namespace ferrow::platform {

// The subordinate uids of the accounts (/etc/subuid: "name-or-uid:first:count"
// a line), so that a uid of an account's range counts as that account. The
// file is read again when it changes, looked at most once per recheckInterval;
// a missing or unreadable file gives no ranges, lines that cannot be read are
// skipped. Safe from any thread.
class SubordinateIds {
public:
    static constexpr std::chrono::seconds recheckInterval{10};

    explicit SubordinateIds(std::filesystem::path file);

    // The account whose range holds `uid`, else `uid` itself.
    uint32_t ownerOf(uint32_t uid);

private:
    struct Range {
        uint32_t first = 0;
        uint32_t count = 0;
        uint32_t owner = 0;
    };

    void reloadIfChanged();

    std::filesystem::path file_;
    std::mutex mutex_;
    std::vector<Range> ranges_;
    std::chrono::steady_clock::time_point checked_{};
    bool everChecked_ = false;
    std::filesystem::file_time_type modified_{};
    uintmax_t size_ = 0;
    bool present_ = false;
};

}  // namespace ferrow::platform
