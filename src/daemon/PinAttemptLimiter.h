#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "daemon/DaemonLog.h"
#include "shared/WholeFile.h"

namespace ferrow::daemon {

// Slows PIN guessing down, for each person on their own: the first four wrong
// PINs in a row cost nothing; the fifth starts a pause of 30 s, and each
// further wrong PIN after a pause doubles it, up to 15 minutes. A right PIN
// resets the person's count. While their pause runs no PIN of that person is
// checked at all; other people are not held up. A caller's uid counts as the
// person `personOf` names: the account itself, the account that owns a
// subordinate range for a uid of it, or, for a uid of no account and no
// range, noAccount, which all such uids share. The counts and the ends of the
// pauses are kept in pin-attempts.json in the support directory, so a restart
// does not reset them; a person's entry, and with it the length their next
// pause would have, goes only once their pause has ended and they have been
// quiet for a day (keptQuiet). One entry a person, and the persons are the
// accounts and the owners of subordinate ranges that reach the daemon, plus
// the two shared ones; the file never grows past what it is read back with
// (fileLimit) all the same. A damaged record (a wrong value in it, named in
// the log, or no regular file: a symbolic link is not followed) pauses every
// person once: it is kept aside as pin-attempts.json.corrupt-<time> and
// written anew with what still read. A record that could not be written (a
// full disk) stays held here and is written again at each check until it is.
// The administrator's reset of parental control clears that file (clear(),
// from another process): a file that is no longer the one this limiter last
// read, wrote or left is read again before the next check. Not thread-safe:
// the daemon calls it under its settings mutex.
class PinAttemptLimiter {
public:
    static constexpr const char* fileName = "pin-attempts.json";
    static constexpr const char* heldFileName = "pin-attempts.held.json";
    static constexpr int freeAttempts = 4;
    static constexpr std::chrono::seconds firstPause{30};
    static constexpr std::chrono::seconds longestPause{15 * 60};
    // How long a person's count outlives their last wrong PIN or pause.
    static constexpr std::chrono::hours keptQuiet{24};
    // What personOf gives for a uid of no account and no subordinate range.
    static constexpr uid_t noAccount = static_cast<uid_t>(-1);

    // The calling uid (the peer's); none for calls made in-process.
    using Account = std::optional<uid_t>;
    using SystemNow = std::function<std::chrono::system_clock::time_point()>;
    // The account a caller's uid counts as (see above); empty: each uid its own.
    using PersonOf = std::function<uid_t(uid_t)>;

    // Whose count a call goes to, and how the log names it.
    struct Person {
        std::string key;
        std::string description;
        bool operator==(const Person& other) const { return key == other.key; }
    };

    // No heldDir: a record that cannot be written is held in memory only.
    PinAttemptLimiter(std::filesystem::path supportDir, const DaemonLog& log,
                      SystemNow now = std::chrono::system_clock::now, PersonOf personOf = {},
                      size_t fileLimit = shared::WholeFile::settingsLimit,
                      const std::filesystem::path& heldDir = {});

    Person personOf(Account account) const;

    // The rest of the person's running pause (rounded up to whole seconds), if any.
    std::optional<std::chrono::seconds> pauseRemaining(const Person& person);
    void recordFailure(const Person& person);
    void recordSuccess(const Person& person);
    int failedAttempts(const Person& person);
    std::optional<std::chrono::seconds> pauseRemaining(Account account) { return pauseRemaining(personOf(account)); }
    void recordFailure(Account account) { recordFailure(personOf(account)); }
    void recordSuccess(Account account) { recordSuccess(personOf(account)); }
    int failedAttempts(Account account) { return failedAttempts(personOf(account)); }
    // Every person's count and pause go, in the file too; false (logged)
    // when the file could not be written.
    bool clear();

    // The people the record holds an entry for.
    size_t entryCount() const { return accounts_.size(); }
    // The pause that the n-th wrong PIN in a row starts (zero for the free ones).
    static std::chrono::seconds pauseAfter(int failures);

private:
    struct Attempts {
        int failed = 0;
        std::optional<std::chrono::system_clock::time_point> pausedUntil;
        // The latest wrong PIN; an entry read without one counts from its reading.
        std::chrono::system_clock::time_point lastFailure;
    };
    // What identifies the file as this limiter last read or wrote it.
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        int64_t modified = 0;  // nanoseconds
        off_t size = 0;
        bool operator==(const Stamp&) const = default;
    };

    void load();
    // Takes the held copy when it stands for the record as it is now (true);
    // one that does not read pauses everyone and goes.
    bool takeHeld();
    void readState(const nlohmann::json& state, std::vector<std::string>& problems,
                   std::chrono::system_clock::time_point now);
    void pauseEveryoneForDamage(const std::filesystem::path& path, const std::vector<std::string>& problems);
    // Writes the held copy of `text`: nothing without heldDir, else the error ("" when written).
    std::optional<std::string> keepHeld(const std::string& text);
    void removeHeld();
    // Reads the file again when another process replaced or removed it.
    void follow();
    // Writes the record; the entry of `kept` (the one just changed) stays.
    bool persist(const std::string& kept = {});
    // The record as it is written, within fileLimit_: other entries than
    // `kept` go, those without a running pause first (the longest quiet
    // first), then the pauses that end first, folded into everyone's.
    std::string encodeWithinLimit(const std::string& kept);
    std::string encode() const;
    // Drops the entries whose pause ended and whose count has been quiet for
    // keptQuiet, and an ended pause of everyone's.
    void forgetQuiet();
    // Keeps a damaged record aside before it is written anew.
    void keepAside();
    Stamp stampOfFile() const;
    static std::optional<Stamp> stampOf(const nlohmann::json& over);
    // The person's pause or the one every person keeps, whichever ends later.
    std::optional<std::chrono::system_clock::time_point> pauseOf(const std::string& key) const;

    std::filesystem::path path_;
    std::filesystem::path heldPath_;
    // What the held copy may add to the record's limit.
    static constexpr size_t heldOverhead = 4096;
    const DaemonLog& log_;
    SystemNow now_;
    PersonOf personOf_;
    size_t fileLimit_;
    std::map<std::string, Attempts> accounts_;
    // A pause for every person: a damaged record's, or one kept from a
    // record of the earlier form, which did not tell callers apart.
    std::optional<std::chrono::system_clock::time_point> everyonePausedUntil_;
    Stamp stamp_;
    // The record held here is not on disk yet: a write failed.
    bool unsaved_ = false;
};

}  // namespace ferrow::daemon
