/*
 * Maps subordinate uids to the accounts that own them, using a table that a watching thread keeps
 * in step with a file. reloadIfChanged() turns the file into lines_, publish() builds a new table
 * from the lines with a known owner and swaps the pointer under mutex_, and readers copy that
 * pointer and search without the lock. lines_ and the noted file state need no lock: construction
 * uses them before the thread starts, and afterwards only the thread does. The callback has a
 * mutex of its own, so a slow one does not hold up lookups.
 */
#include "platform/SubordinateIds.h"

#include <pthread.h>
#include <pwd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrow::platform {

namespace {

// The whole text must be decimal digits: "12 " and "+5" give nothing, nor does a value beyond 64
// bits.
std::optional<uint64_t> number(std::string_view text) {
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

SubordinateIds::SubordinateIds(std::filesystem::path file, Resolver resolver, std::chrono::milliseconds interval)
    : file_(std::move(file)), resolver_(std::move(resolver)), interval_(interval), table_(std::make_shared<Table>()) {
    reloadIfChanged();
    watcher_ = std::thread([this] { watch(); });
    ::pthread_setname_np(watcher_.native_handle(), "subordinate-ids");
}

SubordinateIds::~SubordinateIds() {
    {
        // Set under the mutex, so the watcher cannot miss it between testing stopping_ and going
        // to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    watcher_.join();
}

std::optional<uint32_t> SubordinateIds::userId(const std::string& name) {
    passwd entry{};
    passwd* found = nullptr;
    // An entry larger than the buffer is no missing user: a larger buffer reads it.
    for (size_t size = 4096; size <= 1024 * 1024; size *= 4) {
        std::vector<char> buffer(size);
        const int error = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) continue;
        if (error != 0 || !found) return std::nullopt;
        return found->pw_uid;
    }
    return std::nullopt;
}

uint32_t SubordinateIds::ownerOf(uint32_t uid) const {
    std::shared_ptr<const Table> table;
    {
        std::lock_guard lock(mutex_);
        table = table_;
    }
    for (const auto& range : *table) {
        // Subtracting avoids first + count, which wraps to 0 for 4294967000 with 296 uids. Where
        // ranges overlap, the earlier line of the file wins.
        if (uid >= range.first && uid - range.first < range.count) return range.owner;
    }
    return uid;
}

std::map<uint32_t, SubordinateIds::Intervals> SubordinateIds::accounts() const {
    std::shared_ptr<const Table> table;
    {
        std::lock_guard lock(mutex_);
        table = table_;
    }
    std::map<uint32_t, Intervals> result;
    for (const auto& range : *table) {
        auto& intervals = result[range.owner];
        if (intervals.empty()) intervals.emplace_back(range.owner, range.owner);
        // The end is inclusive: first 100000 with count 65536 gives 100000 to 165535.
        intervals.emplace_back(range.first, static_cast<uint32_t>(uint64_t(range.first) + range.count - 1));
    }
    for (auto& [owner, intervals] : result) {
        std::sort(intervals.begin(), intervals.end());
        Intervals merged;
        for (const auto& interval : intervals) {
            // After sorting, only the last merged interval can touch the next one. The + 1 also
            // joins neighbours: 100000-165535 and 165536-231071 become 100000-231071. It is done
            // in 64 bits because an end may be UINT32_MAX.
            if (!merged.empty() && uint64_t(interval.first) <= uint64_t(merged.back().second) + 1) {
                merged.back().second = std::max(merged.back().second, interval.second);
            } else {
                merged.push_back(interval);
            }
        }
        intervals = std::move(merged);
    }
    return result;
}

void SubordinateIds::setOnChange(std::function<bool()> onChange) {
    std::lock_guard lock(onChangeMutex_);
    onChange_ = std::move(onChange);
    unapplied_ = false;
}

void SubordinateIds::watch() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
        // publish() locks mutex_ itself, and readers must not wait while names are being resolved.
        lock.unlock();
        reloadIfChanged();
        lock.lock();
    }
}

void SubordinateIds::reloadIfChanged() {
    std::error_code ec;
    const auto modified = std::filesystem::last_write_time(file_, ec);
    const bool present = !ec;
    const uintmax_t size = present ? std::filesystem::file_size(file_, ec) : 0;
    // Modification time and size stand for the content. A file missing both times counts as
    // unchanged, and read_ lets the first look through.
    if (read_ && present == present_ && (!present || (modified == modified_ && size == size_))) {
        // The same file: only the names the user database did not know yet.
        bool resolved = false;
        for (Line& line : lines_) {
            if (line.owner || !resolver_) continue;
            line.owner = resolver_(line.name);
            resolved = resolved || line.owner;
        }
        if (resolved) {
            publish();
        } else {
            std::lock_guard lock(onChangeMutex_);
            if (unapplied_) tell();
        }
        return;
    }
    read_ = true;
    present_ = present;
    modified_ = modified;
    size_ = size;
    lines_.clear();
    std::ifstream in(file_);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string name = line.substr(0, first);
        std::optional<uint32_t> owner;
        // A number that fits 32 bits is taken as the uid without asking the resolver.
        if (auto n = number(name); n && *n <= UINT32_MAX) {
            owner = static_cast<uint32_t>(*n);
        } else if (resolver_) {
            owner = resolver_(name);
        }
        const auto start = number(std::string_view(line).substr(first + 1, second - first - 1));
        const auto count = number(std::string_view(line).substr(second + 1));
        if (!start || !count || *start > UINT32_MAX || *count == 0) continue;
        // The uids from start up to the highest one, to cut off a range that runs past it:
        // 4294967000 with count 65536 keeps 296. At start 0 the room is 2^32, which does not fit
        // the field, hence the further cap at UINT32_MAX.
        const uint64_t room = uint64_t(UINT32_MAX) - *start + 1;
        lines_.push_back({name, static_cast<uint32_t>(*start),
                          static_cast<uint32_t>(std::min<uint64_t>({*count, room, UINT32_MAX})), owner});
    }
    publish();
}

void SubordinateIds::publish() {
    // Always a new table, never a change to the old one, which readers may still be searching.
    auto ranges = std::make_shared<Table>();
    for (const Line& line : lines_) {
        if (line.owner) ranges->push_back({line.first, line.count, *line.owner});
    }
    {
        std::lock_guard lock(mutex_);
        table_ = std::move(ranges);
    }
    // mutex_ is free again, so the callback may call ownerOf() or accounts() and sees the new
    // table. It must not call setOnChange(), which takes the mutex held here.
    std::lock_guard lock(onChangeMutex_);
    tell();
}

void SubordinateIds::tell() {
    // Without a callback nothing stays owed, so a function set later is first called at the next
    // publish.
    unapplied_ = onChange_ && !onChange_();
}

}  // namespace ferrow::platform
