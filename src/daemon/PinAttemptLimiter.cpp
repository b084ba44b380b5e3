/*
 * Counts wrong PINs per person, turns the counts into growing pauses and saves both, so that a
 * restart does not lift them. Asking for a pause or recording an attempt first goes through
 * follow, which rereads a record changed by someone else or retries a failed save. When the record
 * cannot be written, persist puts the state in a second, held file, if one is set up, and load
 * prefers that file while it matches the record on disk. Damage in either pauses everyone for a
 * while. Nothing here locks, so calls must come one at a time.
 */
#include "daemon/PinAttemptLimiter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon/AtomicFile.h"
#include "shared/CorruptCopies.h"

namespace ferrow::daemon {

using namespace std::chrono;
using json = nlohmann::json;

namespace {

// Neither key is a number, so it cannot collide with the decimal uid keys.
constexpr const char* inProcessKey = "in-process";
constexpr const char* noAccountKey = "no-account";
constexpr int mostFailures = 1000;
// Wrong values named one by one in the log; the rest are counted.
constexpr size_t namedProblems = 5;

double unixSeconds(system_clock::time_point time) { return duration<double>(time.time_since_epoch()).count(); }

// A value as the log quotes it: short, whatever was written there.
std::string shortText(const json& value) {
    // Non-ASCII characters are escaped and bad UTF-8 is replaced instead of throwing, so the cut
    // below cannot split a character. A text of 41 characters becomes 37 and three dots, 40 in
    // all.
    std::string text = value.dump(-1, ' ', true, json::error_handler_t::replace);
    return text.size() > 40 ? text.substr(0, 37) + "..." : text;
}

bool isUid(std::string_view key) {
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
    // The whole key must be digits: "12x" stops at the x and is refused. The noAccount value is
    // refused too, since it is filed under its own key.
    return ec == std::errc() && end == key.data() + key.size() && !key.empty() &&
           value < PinAttemptLimiter::noAccount;
}

bool isKey(std::string_view key) { return key == inProcessKey || key == noAccountKey || isUid(key); }

// Reads one record, noting each value it cannot take.
struct Reader {
    std::vector<std::string>& problems;

    // A time written by unixSeconds; nothing for null or a wrong value.
    std::optional<system_clock::time_point> time(const json& value, const std::string& what) {
        // Null means that no time was set and is not noted as a problem, unlike a value of the
        // wrong kind.
        if (value.is_null()) return std::nullopt;
        if (!value.is_number() || !std::isfinite(value.get<double>()) || std::abs(value.get<double>()) > 1e11) {
            problems.push_back(what + " is " + shortText(value) + ", not a time");
            return std::nullopt;
        }
        return system_clock::time_point(duration_cast<system_clock::duration>(duration<double>(value.get<double>())));
    }
    // A count of wrong PINs: a whole number of 0 or more (larger ones count as the most).
    std::optional<int> count(const json& value, const std::string& what) {
        if (value.is_number_unsigned()) {
            // The limit is applied in 64 bits before the cast, so 5000000000 becomes 1000 instead
            // of wrapping in an int.
            return static_cast<int>(std::min<uint64_t>(value.get<uint64_t>(), mostFailures));
        }
        if (value.is_number_integer() && value.get<int64_t>() >= 0) {
            return static_cast<int>(std::min<int64_t>(value.get<int64_t>(), mostFailures));
        }
        problems.push_back(what + " is " + shortText(value) + ", not a count of 0 or more");
        return std::nullopt;
    }
};

}  // namespace

// An empty heldDir leaves heldPath_ empty, which turns the held file off: taking, keeping and
// removing it then do nothing.
PinAttemptLimiter::PinAttemptLimiter(std::filesystem::path supportDir, const DaemonLog& log, SystemNow now,
                                     PersonOf personOf, size_t fileLimit, const std::filesystem::path& heldDir)
    : path_(std::move(supportDir) / fileName),
      heldPath_(heldDir.empty() ? std::filesystem::path() : heldDir / heldFileName),
      log_(log),
      now_(std::move(now)),
      personOf_(std::move(personOf)),
      fileLimit_(fileLimit) {
    // Can write as well as read: a damaged record is set aside and a new one saved during
    // construction.
    load();
}

seconds PinAttemptLimiter::pauseAfter(int failures) {
    if (failures <= freeAttempts) return seconds(0);
    // With a first pause of 30 s, the first failure past the free ones gives 0 doublings and 30 s,
    // the third gives 2 and 30 * 4 = 120 s, unless longestPause is shorter.
    int doublings = failures - freeAttempts - 1;
    // Returning here also keeps the shift below small, as the count can reach 1000.
    if (doublings >= 5) return longestPause;  // 30 s * 2^5 already exceeds it
    return std::min(firstPause * (1 << doublings), longestPause);
}

PinAttemptLimiter::Person PinAttemptLimiter::personOf(Account account) const {
    if (!account) return {inProcessKey, "an in-process caller"};
    // Uids that map to one person share that person's key, and so one count. Without a mapping
    // function each uid stands for itself.
    const uid_t person = personOf_ ? personOf_(*account) : *account;
    const std::string uid = "uid " + std::to_string(*account);
    // All uids without an account share one key, so moving from one to another brings no fresh
    // attempts.
    if (person == noAccount) return {noAccountKey, uid + ", of no account (counted with every such uid)"};
    if (person == *account) return {std::to_string(person), uid};
    return {std::to_string(person), "uid " + std::to_string(person) + " (as " + uid + " of its subordinate range)"};
}

PinAttemptLimiter::Stamp PinAttemptLimiter::stampOfFile() const {
    struct stat info {};
    // A symbolic link is stamped itself, not its target. When the call fails, for a missing file
    // or otherwise, the default stamp stands for it.
    if (::lstat(path_.c_str(), &info) != 0) return {};
    // The inode is part of the stamp, so a file replaced by another of the same size and time can
    // still be told apart.
    return {true, info.st_dev, info.st_ino, int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec,
            info.st_size};
}

// The record's values, noting each one that cannot be taken.
void PinAttemptLimiter::readState(const json& state, std::vector<std::string>& problems,
                                  system_clock::time_point now) {
    Reader read{problems};
    const auto accounts = state.find("accounts");
    if (accounts == state.end()) {
        // The earlier form counted for every caller together: its running
        // pause stays everyone's until it ends.
        auto failed = state.find("failedAttempts");
        if (failed == state.end()) {
            problems.push_back("failedAttempts is missing");
        } else {
            // Read only to have a wrong value noted; the count is not kept, because it belongs to
            // no single person.
            read.count(*failed, "failedAttempts");
        }
        if (auto until = state.find("pausedUntil"); until != state.end()) {
            everyonePausedUntil_ = read.time(*until, "pausedUntil");
        }
        return;
    }
    if (!accounts->is_object()) {
        problems.push_back("accounts is " + shortText(*accounts) + ", not an object");
    } else {
        for (const auto& [key, entry] : accounts->items()) {
            // A bad entry is noted and skipped, and the entries after it are still taken.
            if (!isKey(key)) {
                problems.push_back("the entry " + shortText(key) + " names no caller");
                continue;
            }
            if (!entry.is_object()) {
                problems.push_back("the entry of " + key + " is " + shortText(entry) + ", not an object");
                continue;
            }
            auto failed = entry.find("failedAttempts");
            if (failed == entry.end()) {
                problems.push_back("failedAttempts of " + key + " is missing");
                continue;
            }
            std::optional<int> count = read.count(*failed, "failedAttempts of " + key);
            Attempts attempts;
            // An entry that names no last failure is treated as failing just now, so forgetQuiet
            // keeps it for the full quiet time.
            attempts.lastFailure = now;
            bool wrong = !count;
            if (auto until = entry.find("pausedUntil"); until != entry.end()) {
                attempts.pausedUntil = read.time(*until, "pausedUntil of " + key);
                // A missing or null pause is fine; a value that is there but gives no time makes
                // the entry wrong.
                wrong = wrong || (!until->is_null() && !attempts.pausedUntil);
            }
            if (auto last = entry.find("lastFailure"); last != entry.end() && !last->is_null()) {
                auto time = read.time(*last, "lastFailure of " + key);
                wrong = wrong || !time;
                if (time) attempts.lastFailure = *time;
            }
            // One wrong value discards the whole entry. The problem noted for it makes the caller
            // pause everyone, so a damaged entry does not simply free its person.
            if (wrong) continue;
            attempts.failed = *count;
            accounts_[key] = attempts;
        }
    }
    if (auto until = state.find("everyonePausedUntil"); until != state.end()) {
        everyonePausedUntil_ = read.time(*until, "everyonePausedUntil");
    }
}

void PinAttemptLimiter::pauseEveryoneForDamage(const std::filesystem::path& path,
                                               const std::vector<std::string>& problems) {
    std::string text;
    // With seven problems, the first five are named and the text ends in "and 2 more".
    for (size_t i = 0; i < problems.size() && i < namedProblems; ++i) text += (i ? "; " : "") + problems[i];
    if (problems.size() > namedProblems) text += "; and " + std::to_string(problems.size() - namedProblems) + " more";
    log_.error("Failed to read " + path.string() + ": " + text + "; every caller's PIN checks paused for " +
               std::to_string(firstPause.count()) + " seconds");
    const auto until = now_() + firstPause;
    // Only ever lengthens: a pause for everyone that ends later is kept.
    if (!everyonePausedUntil_ || *everyonePausedUntil_ < until) everyonePausedUntil_ = until;
}

// True means that the held state is now in memory and the record must not be read over it. False
// sends load on to the record, whether the held file was missing, out of date or unusable.
bool PinAttemptLimiter::takeHeld() {
    if (heldPath_.empty()) return false;
    shared::WholeFile::SettingsOptions options;
    options.followLinks = false;
    // keepHeld adds a stamp to a text already as long as fileLimit_ allows, so the held file may
    // be longer than the record.
    options.limit = fileLimit_ + heldOverhead;
    shared::WholeFile file = shared::WholeFile::readSettings(heldPath_, options);
    if (file.state == shared::WholeFile::State::missing) return false;
    std::vector<std::string> problems;
    bool taken = false;
    if (file.state != shared::WholeFile::State::ok) {
        problems.push_back(file.error);
    } else if (json state = json::parse(file.contents, nullptr, false); state.is_discarded() || !state.is_object()) {
        problems.push_back("it is not a JSON object");
    } else {
        // A missing stamp reads as null, which stampOf turns away, so it is reported below as a
        // problem.
        const json over = state.value("over", json());
        const std::optional<Stamp> stamp = stampOf(over);
        // The held state was meant to go over the record with this stamp. Another stamp on disk
        // means a newer record, which wins. load must therefore set stamp_ before calling this.
        if (stamp && *stamp != stamp_) {
            // The record was written since, or replaced by another process (the administrator's reset).
            log_.info("The PIN pauses held in " + heldPath_.string() + " were for an earlier " +
                      path_.filename().string() + ": removed");
            removeHeld();
            return false;
        }
        if (!stamp) problems.push_back("over is " + shortText(over) + ", not the stamp of a record");
        // Done even without a usable stamp: what the file holds is taken, and the problem adds a
        // pause for everyone on top.
        readState(state, problems, now_());
        taken = true;
    }
    if (problems.empty()) {
        // It stays until the record is written: another restart meanwhile takes it again.
        log_.warning("Took the PIN pauses held in " + heldPath_.string() + ": " + path_.string() +
                     " could not be written before");
    } else {
        // Fail closed: pauses it held may be lost. Written anew with what read.
        removeHeld();
        pauseEveryoneForDamage(heldPath_, problems);
    }
    // After damage, the pause for everyone is already set, and load carries it over into what it
    // reads from the record.
    if (!taken) return false;
    // Makes follow keep trying to write the record.
    unsaved_ = true;
    return true;
}

void PinAttemptLimiter::load() {
    accounts_.clear();
    everyonePausedUntil_.reset();
    unsaved_ = false;
    // Taken before the contents are read. If the file is replaced in between, the stamp no longer
    // matches and the next follow reads it again.
    stamp_ = stampOfFile();
    if (takeHeld()) {
        // The record on disk is older than what was held: written at the next check.
        forgetQuiet();
        persist();
        return;
    }
    // A damaged held copy's pause stays through the record's reading.
    const auto heldPause = everyonePausedUntil_;
    // Cleared so that the record's own pause can be read separately; the later of the two is
    // chosen afterwards.
    everyonePausedUntil_.reset();
    shared::WholeFile::SettingsOptions options;
    options.followLinks = false;
    options.limit = fileLimit_;
    shared::WholeFile file = shared::WholeFile::readSettings(path_, options);
    std::vector<std::string> problems;
    // Damage is set aside and written anew; a file that could not be read may read again.
    bool damaged = true;
    // No record is the normal first state: no counts, no pauses and no damage.
    if (file.state == shared::WholeFile::State::missing) {
        problems.clear();
    } else if (file.state == shared::WholeFile::State::failed) {
        problems.push_back(file.error);
        // A symbolic link is not followed and never reads: damage like any other.
        struct stat info {};
        // Any other failure to read leaves the file where it is: everyone is paused, but load
        // neither moves nor rewrites it.
        damaged = ::lstat(path_.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    } else if (file.state != shared::WholeFile::State::ok) {
        problems.push_back(file.error);
    } else if (json state = json::parse(file.contents, nullptr, false); state.is_discarded()) {
        problems.push_back(file.contents.empty() ? "it is empty" : "it is not valid JSON");
    } else if (!state.is_object()) {
        problems.push_back("it is not a JSON object");
    } else {
        readState(state, problems, now_());
    }
    if (heldPause && (!everyonePausedUntil_ || *everyonePausedUntil_ < *heldPause)) everyonePausedUntil_ = heldPause;
    forgetQuiet();
    if (problems.empty()) {
        // The damaged held file is already gone, so its pause has to reach the record now to
        // outlast a restart.
        if (heldPause) persist();
        return;
    }
    // Fail closed: what could not be read pauses PIN checks once, for everyone.
    pauseEveryoneForDamage(path_, problems);
    if (!damaged) return;
    keepAside();
    // The file as it is left (none, once kept aside): should the new record
    // not be written, the pauses held here stay and are not read over.
    stamp_ = stampOfFile();
    persist();
}

// A failure here is only logged. load goes on to save the new record either way, so the pauses do
// not depend on keeping the copy.
void PinAttemptLimiter::keepAside() {
    const std::filesystem::path target = shared::CorruptCopies::freeName(path_, now_());
    std::string error;
    if (!shared::CorruptCopies::moveAside(path_, target, error)) {
        log_.error("Cannot keep the damaged " + path_.filename().string() + " aside: " + error);
        return;
    }
    log_.error("Kept the damaged " + path_.filename().string() + " aside as " + target.string());
    for (const auto& name : shared::CorruptCopies::prune(path_, now_(), target)) {
        log_.warning("Removed an older damaged copy " + name);
    }
}

void PinAttemptLimiter::follow() {
    // Looked at before the retry below, so that unsaved state held here does not overwrite a
    // record that someone else has just written.
    if (stampOfFile() != stamp_) {
        // Another process (the administrator's reset) replaced or removed it.
        log_.info(path_.string() + " was changed by another process: read again");
        load();
    } else if (unsaved_) {
        persist();
    }
    // Comes last, so the caller sees neither expired pauses nor entries that have been quiet long
    // enough.
    forgetQuiet();
}

void PinAttemptLimiter::forgetQuiet() {
    const auto now = now_();
    for (auto entry = accounts_.begin(); entry != accounts_.end();) {
        Attempts& attempts = entry->second;
        // A failure dated in the future (the clock went back) is as recent as now.
        attempts.lastFailure = std::min(attempts.lastFailure, now);
        const bool paused = attempts.pausedUntil && *attempts.pausedUntil > now;
        // The quiet time starts at the last failure or at the end of the pause, whichever is
        // later, so a long pause does not use it up.
        const auto quietSince = std::max(attempts.lastFailure, attempts.pausedUntil.value_or(attempts.lastFailure));
        // erase returns the following entry; stepping on from the erased one would be invalid.
        entry = !paused && now - quietSince >= keptQuiet ? accounts_.erase(entry) : std::next(entry);
    }
    if (everyonePausedUntil_ && *everyonePausedUntil_ <= now) everyonePausedUntil_.reset();
}

std::string PinAttemptLimiter::encode() const {
    json accounts = json::object();
    for (const auto& [key, attempts] : accounts_) {
        json entry = {{"failedAttempts", attempts.failed}, {"lastFailure", unixSeconds(attempts.lastFailure)}};
        // Left out when there is no pause, which readState takes the same way as null.
        if (attempts.pausedUntil) entry["pausedUntil"] = unixSeconds(*attempts.pausedUntil);
        accounts[key] = std::move(entry);
    }
    json state = {{"accounts", std::move(accounts)}};
    if (everyonePausedUntil_) state["everyonePausedUntil"] = unixSeconds(*everyonePausedUntil_);
    return state.dump(2) + "\n";
}

// Returns the record's text, dropping entries from accounts_ itself until it fits. The text can
// still be too long when nothing more may be dropped, so persist tests the size again.
std::string PinAttemptLimiter::encodeWithinLimit(const std::string& kept) {
    forgetQuiet();
    std::string text = encode();
    if (text.size() <= fileLimit_ || accounts_.empty()) return text;
    // Those without a running pause go first, the longest quiet first; then
    // the pauses that end first, which from then on pause everyone.
    const auto now = now_();
    std::vector<std::pair<std::pair<bool, system_clock::time_point>, std::string>> order;
    for (const auto& [key, attempts] : accounts_) {
        // The person whose failure is being saved is not up for dropping, or that failure would be
        // lost at once.
        if (key == kept) continue;
        const bool paused = attempts.pausedUntil && *attempts.pausedUntil > now;
        order.push_back({{paused, paused ? *attempts.pausedUntil : attempts.lastFailure}, key});
    }
    // false sorts before true: entries without a pause come first, oldest failure leading, then
    // paused ones, earliest end leading.
    std::sort(order.begin(), order.end());
    size_t dropped = 0;
    size_t folded = 0;
    while (text.size() > fileLimit_ && dropped < order.size()) {
        const size_t perEntry = std::max<size_t>(1, text.size() / (accounts_.size() + 1));
        // Estimates how many entries to drop before encoding again. With a limit of 1000 bytes, a
        // text of 1300 and 12 accounts, an entry counts as 1300 / 13 = 100 bytes, so 300 / 100 + 1
        // = 4 go in this round.
        const size_t batch = (text.size() - fileLimit_) / perEntry + 1;
        for (size_t i = 0; i < batch && dropped < order.size(); ++i, ++dropped) {
            auto found = accounts_.find(order[dropped].second);
            if (order[dropped].first.first) {
                ++folded;
                // The latest end among the dropped pauses is kept, so nobody dropped here waits
                // less than before; the cost is that everyone else waits too.
                if (!everyonePausedUntil_ || *everyonePausedUntil_ < *found->second.pausedUntil) {
                    everyonePausedUntil_ = found->second.pausedUntil;
                }
            }
            accounts_.erase(found);
        }
        text = encode();
    }
    log_.error(path_.string() + " would pass its " + std::to_string(fileLimit_) + " bytes: dropped " +
               std::to_string(dropped - folded) + " quiet entries" +
               (folded ? " and " + std::to_string(folded) + " running pauses, which now pause every caller" : ""));
    return text;
}

// True once the record is on disk. On false the state stays in memory, goes to the held file if
// there is one, and is tried again by the next follow.
bool PinAttemptLimiter::persist(const std::string& kept) {
    const std::string text = encodeWithinLimit(kept);
    std::string error;
    if (text.size() > fileLimit_) {
        error = "it does not fit in " + std::to_string(fileLimit_) + " bytes";
    } else {
        try {
            AtomicFile::write(path_, text, 0600);
            // Without the new stamp, follow would take this write for another process's and read
            // the record again.
            stamp_ = stampOfFile();
            // Only after the record is written, so that a restart in between still finds the
            // pauses in one of the two files.
            removeHeld();
            if (unsaved_) log_.info("Saved PIN attempt state to " + path_.string() + " again");
            unsaved_ = false;
            return true;
        } catch (const std::exception& failure) {
            error = failure.what();
        }
    }
    // Done at each failed try, not just the first, so the held file has the newest state.
    const std::optional<std::string> heldError = keepHeld(text);
    // Said once while it lasts: each check tries again.
    if (!unsaved_) {
        std::string where;
        if (heldError) {
            where = heldError->empty() ? ", and kept in " + heldPath_.string() + " for a restart meanwhile"
                                       : "; they cannot be kept for a restart meanwhile: " + *heldError;
        }
        log_.error("Failed to save PIN attempt state: " + error + "; the pauses are held until it is saved" + where);
    }
    unsaved_ = true;
    return false;
}

// Three answers: no value when no held file is set up, an empty string when the state was written,
// and otherwise the reason why it was not.
std::optional<std::string> PinAttemptLimiter::keepHeld(const std::string& text) {
    if (heldPath_.empty()) return std::nullopt;
    json state = json::parse(text, nullptr, false);
    if (!state.is_object()) return "the record does not read back";
    // The stamp is the one last seen by this object. If the record has been replaced since, the
    // two differ and takeHeld drops the held state.
    state["over"] = {{"exists", stamp_.exists},
                     {"device", static_cast<uint64_t>(stamp_.device)},
                     {"inode", static_cast<uint64_t>(stamp_.inode)},
                     {"modified", stamp_.modified},
                     {"size", static_cast<int64_t>(stamp_.size)}};
    try {
        AtomicFile::write(heldPath_, state.dump(2) + "\n", 0600);
    } catch (const std::exception& failure) {
        return std::string(failure.what());
    }
    return std::string();
}

std::optional<PinAttemptLimiter::Stamp> PinAttemptLimiter::stampOf(const json& over) {
    if (!over.is_object()) return std::nullopt;
    const auto exists = over.find("exists");
    Stamp stamp;
    if (exists == over.end() || !exists->is_boolean()) return std::nullopt;
    stamp.exists = exists->get<bool>();
    // Every member is checked before any is read, because get throws on a value of the wrong type
    // and operator[] would add a missing one.
    for (const char* key : {"device", "inode", "modified", "size"}) {
        const auto value = over.find(key);
        if (value == over.end() || !value->is_number_integer()) return std::nullopt;
    }
    stamp.device = static_cast<dev_t>(over["device"].get<uint64_t>());
    stamp.inode = static_cast<ino_t>(over["inode"].get<uint64_t>());
    stamp.modified = over["modified"].get<int64_t>();
    stamp.size = static_cast<off_t>(over["size"].get<int64_t>());
    return stamp;
}

void PinAttemptLimiter::removeHeld() {
    if (heldPath_.empty()) return;
    // A missing file is the usual case, since this runs after each successful save.
    if (::unlink(heldPath_.c_str()) != 0 && errno != ENOENT) {
        log_.error("Cannot remove " + heldPath_.string() + ": " + std::strerror(errno));
    }
}

std::optional<system_clock::time_point> PinAttemptLimiter::pauseOf(const std::string& key) const {
    std::optional<system_clock::time_point> until = everyonePausedUntil_;
    if (auto found = accounts_.find(key); found != accounts_.end() && found->second.pausedUntil) {
        // The later end wins, so neither a person's own pause nor the one for everyone can shorten
        // the other. The result may already be past; pauseRemaining compares it with the clock.
        until = until ? std::max(*until, *found->second.pausedUntil) : found->second.pausedUntil;
    }
    return until;
}

std::optional<seconds> PinAttemptLimiter::pauseRemaining(const Person& person) {
    follow();
    auto until = pauseOf(person.key);
    if (!until) return std::nullopt;
    const auto now = now_();
    if (now >= *until) return std::nullopt;
    if (*until - now > longestPause) {
        // The clock went back: never wait longer than the longest pause from now.
        const auto latest = now + longestPause;
        // Both sources are cut back, since either could have given the end. Saving then keeps a
        // restart from bringing the long wait back.
        if (everyonePausedUntil_ && *everyonePausedUntil_ > latest) everyonePausedUntil_ = latest;
        if (auto found = accounts_.find(person.key); found != accounts_.end() && found->second.pausedUntil &&
                                                     *found->second.pausedUntil > latest) {
            found->second.pausedUntil = latest;
        }
        persist();
        until = latest;
    }
    // Rounded up: 0.2 s left is reported as 1 second, so a running pause never shows as 0.
    return ceil<seconds>(*until - now);
}

void PinAttemptLimiter::recordFailure(const Person& person) {
    follow();
    // The first failure creates the person's entry here.
    Attempts& attempts = accounts_[person.key];
    // Stops at 1000, so the count cannot overflow.
    attempts.failed = std::min(attempts.failed + 1, mostFailures);
    attempts.lastFailure = now_();
    seconds pause = pauseAfter(attempts.failed);
    // The free attempts only raise the count and set no pause.
    if (pause > seconds(0)) {
        attempts.pausedUntil = attempts.lastFailure + pause;
        log_.warning("PIN entered wrong " + std::to_string(attempts.failed) + " times by " + person.description +
                     "; its PIN checks paused for " + std::to_string(pause.count()) + " seconds");
    }
    // The key protects this entry from being dropped if the record has to shrink. The failure
    // counts in memory even when the save fails.
    persist(person.key);
}

void PinAttemptLimiter::recordSuccess(const Person& person) {
    follow();
    // Without an entry there is nothing to save. A right PIN clears only that person's count and
    // pause, not a pause for everyone.
    if (accounts_.erase(person.key) == 0) return;
    persist();
}

bool PinAttemptLimiter::clear() {
    accounts_.clear();
    everyonePausedUntil_.reset();
    // Has to go as well, or a restart could bring the cleared pauses back from it.
    removeHeld();
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
        log_.error("Cannot remove " + path_.string() + ": " + std::strerror(errno));
        // The file is still there with its old entries. Taking its stamp keeps follow from seeing
        // a change and reading them back into this object.
        stamp_ = stampOfFile();
        return false;
    }
    // The default stamp is what stampOfFile gives for a missing file, so the removal is not
    // mistaken for another process's.
    stamp_ = {};
    unsaved_ = false;
    return true;
}

int PinAttemptLimiter::failedAttempts(const Person& person) {
    // Brings the count up to date first: an entry quiet for long enough is forgotten and reads as
    // 0.
    follow();
    auto found = accounts_.find(person.key);
    return found == accounts_.end() ? 0 : found->second.failed;
}

}  // namespace ferrow::daemon
