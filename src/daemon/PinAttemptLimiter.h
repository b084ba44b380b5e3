#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "daemon/DaemonLog.h"

namespace ferrow::daemon {

// Slows PIN guessing down, for each calling account on its own: the first
// four wrong PINs in a row cost nothing; the fifth starts a pause of 30 s,
// and each further wrong PIN after a pause doubles it, up to 15 minutes. A
// right PIN resets the account's count. While its pause runs no PIN of that
// account is checked at all; other accounts are not held up. The counts and
// the ends of the pauses are kept in pin-attempts.json in the support
// directory, so a restart does not reset them. The administrator's reset of
// parental control clears that file (clear(), from another process): a file
// that is no longer the one this limiter last read or wrote is read again
// before the next check. Not thread-safe: the daemon calls it under its
// settings mutex.
class PinAttemptLimiter {
public:
    static constexpr const char* fileName = "pin-attempts.json";
    static constexpr int freeAttempts = 4;
    static constexpr std::chrono::seconds firstPause{30};
    static constexpr std::chrono::seconds longestPause{15 * 60};

    // The calling account (the peer's uid); none for calls made in-process.
    using Account = std::optional<uid_t>;
    using SystemNow = std::function<std::chrono::system_clock::time_point()>;

    PinAttemptLimiter(std::filesystem::path supportDir, const DaemonLog& log,
                      SystemNow now = std::chrono::system_clock::now);

    // The rest of the account's running pause (rounded up to whole seconds), if any.
    std::optional<std::chrono::seconds> pauseRemaining(Account account);
    void recordFailure(Account account);
    void recordSuccess(Account account);
    // Every account's count and pause go, in the file too; false (logged)
    // when the file could not be written.
    bool clear();

    int failedAttempts(Account account);
    // The pause that the n-th wrong PIN in a row starts (zero for the free ones).
    static std::chrono::seconds pauseAfter(int failures);

private:
    struct Attempts {
        int failed = 0;
        std::optional<std::chrono::system_clock::time_point> pausedUntil;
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
    // Reads the file again when another process replaced or removed it.
    void follow();
    bool persist();
    Stamp stampOfFile() const;
    static std::string keyOf(Account account);
    static std::string describe(Account account);
    // The account's pause or the one every account keeps, whichever ends later.
    std::optional<std::chrono::system_clock::time_point> pauseOf(const std::string& key) const;

    std::filesystem::path path_;
    const DaemonLog& log_;
    SystemNow now_;
    std::map<std::string, Attempts> accounts_;
    // A pause for every account: a damaged record's, or one kept from a
    // record of the earlier form, which did not tell accounts apart.
    std::optional<std::chrono::system_clock::time_point> everyonePausedUntil_;
    Stamp stamp_;
};

}  // namespace ferrow::daemon
