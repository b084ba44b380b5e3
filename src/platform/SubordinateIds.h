#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ferrow::platform {

// The subordinate uids of the accounts (/etc/subuid: "name-or-uid:first:count"
// a line), so that a uid of an account's range counts as that account. The
// file is read at construction; then a thread of its own looks at it every
// recheckInterval and, when it changed, reads it again, resolving its names
// there, and swaps the new table in: ownerOf() reads neither the file nor the
// user database, however slow that is. A missing or unreadable file gives no
// ranges and lines that cannot be read are skipped; a range whose owner's
// name cannot be resolved counts for nobody until a later look, each
// recheckInterval, resolves it. Safe from any thread.
class SubordinateIds {
public:
    // A user name to its uid; none when there is no such user.
    using Resolver = std::function<std::optional<uint32_t>(const std::string& name)>;

    static constexpr std::chrono::milliseconds recheckInterval{10000};

    explicit SubordinateIds(std::filesystem::path file, Resolver resolver = userId,
                            std::chrono::milliseconds interval = recheckInterval);
    ~SubordinateIds();
    SubordinateIds(const SubordinateIds&) = delete;
    SubordinateIds& operator=(const SubordinateIds&) = delete;

    // The account whose range holds `uid`, else `uid` itself.
    uint32_t ownerOf(uint32_t uid) const;

    // The uids of each account that has subordinate ones: its own and its
    // ranges', as closed intervals, sorted and merged.
    using Intervals = std::vector<std::pair<uint32_t, uint32_t>>;
    std::map<uint32_t, Intervals> accounts() const;
    // Called on the watching thread after the table changed; an empty
    // function stops the calls, returning once a call under way has ended.
    // A call that returns false (the change could not be applied) is made
    // again at the next recheck, whether or not the table changed since.
    void setOnChange(std::function<bool()> onChange);

    // The user database's answer (getpwnam_r).
    static std::optional<uint32_t> userId(const std::string& name);

private:
    struct Range {
        uint32_t first = 0;
        uint32_t count = 0;
        uint32_t owner = 0;
    };
    using Table = std::vector<Range>;
    // A range as the file names it; no owner while its name is not resolved.
    struct Line {
        std::string name;
        uint32_t first = 0;
        uint32_t count = 0;
        std::optional<uint32_t> owner;
    };

    // On the thread (and at construction): reads the file again when it
    // changed, else looks up the names that were not resolved again.
    void reloadIfChanged();
    // Swaps in the table of the lines whose owner is known, and tells.
    void publish();
    // Calls onChange_ (held), noting whether it applied the change.
    void tell();
    void watch();

    const std::filesystem::path file_;
    const Resolver resolver_;
    const std::chrono::milliseconds interval_;
    // What the table was read from.
    std::filesystem::file_time_type modified_{};
    uintmax_t size_ = 0;
    bool present_ = false;
    bool read_ = false;
    // The file's ranges, in its order (the thread's, and construction's).
    std::vector<Line> lines_;

    mutable std::mutex mutex_;  // the table and stopping
    std::shared_ptr<const Table> table_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread watcher_;
    std::mutex onChangeMutex_;  // held while it is called
    std::function<bool()> onChange_;
    bool unapplied_ = false;  // its last call returned false
};

}  // namespace ferrow::platform
