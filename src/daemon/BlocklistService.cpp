/*
 * Checks the updater program, runs it on a serial queue and turns its result into a message for
 * the requester. A request claims isRunning_ on the caller's thread, is queued if the program
 * passes the check, and gives the claim back in finish, just before its completion is called.
 * stateLock_ guards isRunning_, stopped_ and current_, through which stop reaches a run on the
 * other thread.
 */
#include "daemon/BlocklistService.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrow::daemon {

namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

// Owned by root, or by the daemon's own user when it does not run as root,
// and writable by nobody else.
std::optional<std::string> ownershipProblem(const struct stat& info) {
    const uid_t self = ::geteuid();
    // A daemon running as uid 501 accepts files of uid 0 or 501; one running as root accepts only
    // uid 0.
    if (info.st_uid != 0 && !(self != 0 && info.st_uid == self)) {
        return "owned by uid " + std::to_string(info.st_uid);
    }
    if (info.st_mode & (S_IWGRP | S_IWOTH)) return "writable by its group or by others";
    return std::nullopt;
}

// Length of the valid UTF-8 sequence at `i`, or 0.
size_t sequenceLength(std::string_view s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    if (c < 0x80) return 1;
    // Bytes 0x80 to 0xC1 give 0: they are either continuation bytes or leads of overlong two-byte
    // forms. A sequence running past the end of the text is refused as well, so the reads below
    // stay in range.
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (n == 0 || c > 0xF4 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    }
    unsigned char d = byte(i + 1);
    // The second byte rules out what the lead alone cannot: overlong forms after 0xE0 and 0xF0,
    // surrogates after 0xED, and code points above U+10FFFF after 0xF4.
    if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d > 0x8F)) {
        return 0;
    }
    return n;
}

}  // namespace

BlocklistService::BlocklistService(Options options, const DaemonLog& log) : options_(std::move(options)), log_(log) {}

BlocklistService::~BlocklistService() { stop(); }

// The type, mode and owner are read through one open descriptor, so they all describe the same
// file. Each text is a fragment that completes the sentence "it ..." in runUpdate's log line.
std::optional<std::string> BlocklistService::checkExecutable(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) return std::string("is a symbolic link");
        return std::string("cannot be opened: ") + std::strerror(errno);
    }
    struct stat info {};
    int statResult = ::fstat(fd, &info);
    ::close(fd);
    if (statResult != 0) return std::string("cannot be examined: ") + std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return std::string("is not a regular file");
    if (!(info.st_mode & S_IXUSR)) return std::string("is not executable");
    if (auto problem = ownershipProblem(info)) return "is " + *problem;
    // Whoever can write the folder could put another file in the updater's place, so the folder
    // has to meet the same ownership rule.
    struct stat folder {};
    if (::stat(path.parent_path().c_str(), &folder) != 0) return std::string("its folder cannot be examined");
    if (auto problem = ownershipProblem(folder)) return "its folder is " + *problem;
    return std::nullopt;
}

std::string BlocklistService::clientText(std::string_view bytes, size_t limit) {
    // Output cut at the capture limit may end inside a character.
    size_t end = bytes.size();
    // An unfinished character has at most 3 bytes, so its lead lies among the last three. Ending
    // in E2 82, the loop skips 82, finds that E2 needs a third byte, and cuts both.
    for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        unsigned char c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80) continue;
        if (c >= 0xC0 && sequenceLength(bytes, bytes.size() - back) == 0) end = bytes.size() - back;
        break;
    }
    std::string text;
    for (size_t i = 0; i < end;) {
        size_t n = sequenceLength(bytes, i);
        if (n == 0) return {};
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Covers the ASCII controls, DEL and U+0080 to U+009F, which UTF-8 writes as C2 80 to C2
        // 9F.
        bool control = (n == 1 && ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F)) ||
                       (n == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) < 0xA0);
        if (!control) {
            // Dropped controls do not count towards the limit. With a limit of 4, "abc" followed
            // by a three-byte character stops at "abc", as 3 + 3 exceeds 4.
            if (text.size() + n > limit) break;
            text.append(bytes.substr(i, n));
        }
        i += n;
    }
    return text;
}

bool BlocklistService::isRunning() const {
    std::lock_guard lock(stateLock_);
    return isRunning_;
}

void BlocklistService::runUpdate(bool force) { runUpdate(force, Completion{}); }

void BlocklistService::runUpdate(bool force, Completion completion) {
    auto report = [&](bool success, std::optional<std::string> message) {
        if (completion) completion(success, std::move(message));
    };
    {
        std::lock_guard lock(stateLock_);
        if (stopped_) {
            report(false, std::string(stoppedText));
            return;
        }
        if (isRunning_) {
            report(false, std::string(alreadyRunningText));
            return;
        }
        // From here on every path has to end in finish; otherwise isRunning_ stays set and later
        // requests are refused as already running.
        isRunning_ = true;
    }
    struct stat info {};
    // Tested apart from checkExecutable so that a missing updater is reported as not found, not as
    // failing the ownership check.
    if (::lstat(options_.updaterPath.c_str(), &info) != 0) {
        log_.error("FerrowUpdater not found at: " + options_.updaterPath.string());
        finish(completion, false, std::string(notFoundText));
        return;
    }
    if (auto problem = checkExecutable(options_.updaterPath)) {
        log_.error("FerrowUpdater at " + options_.updaterPath.string() + " is not run: it " + *problem);
        finish(completion, false, std::string(untrustedText));
        return;
    }
    log_.info(std::string("Starting blocklist update (force: ") + boolText(force) + ")...");
    // The job keeps a bare this, which stays valid because the destructor waits for the queue to
    // empty.
    queue_.async([this, force, completion = std::move(completion)] { runUpdater(force, completion); });
}

void BlocklistService::runUpdater(bool force, const Completion& completion) {
    platform::ProcessRunner::Options run;
    run.executable = options_.updaterPath;
    run.arguments = {"--update-blocklist", "--trigger", "daemon"};
    if (force) run.arguments.push_back("--force");
    run.arguments.insert(run.arguments.end(), {"--support-dir", options_.supportDir.string(), "--run-dir",
                                               options_.runDir.string()});
    if (options_.baseUrl) run.arguments.insert(run.arguments.end(), {"--base-url", *options_.baseUrl});
    if (options_.caFile) run.arguments.insert(run.arguments.end(), {"--ca-file", options_.caFile->string()});
    run.workingDirectory = options_.supportDir;
    run.timeLimit = options_.timeLimit;
    run.gracePeriod = options_.gracePeriod;
    const std::string limit = std::to_string(options_.timeLimit.count());
    // Said when the limit passes: the run may take the grace period longer to end.
    run.onTimeLimit = [this, limit] { log_.error("Updater exceeded " + limit + "s; terminating it"); };
    run.outputLimit = options_.outputLimit;
    auto runner = std::make_shared<platform::ProcessRunner>(std::move(run));
    {
        // Publishing the runner and testing stopped_ under one lock closes a gap: a stop that came
        // earlier found no runner to cancel, so the cancel is made here, while a later one finds
        // current_ set.
        std::lock_guard lock(stateLock_);
        current_ = runner;
        if (stopped_) runner->cancel();
    }
    platform::ProcessRunner::Result result = runner->run();

    if (!result.launched()) {
        std::string description = std::strerror(result.launchError);
        log_.error("Failed to run updater: " + description);
        finish(completion, false, description);
        return;
    }
    std::optional<std::string> failure;
    // The time limit and cancellation are tested first, since a run ended that way could otherwise
    // be reported as a plain exit or signal. An absent exitStatus also compares unequal to 0, so
    // death by a signal reaches the last branch. With no usable standard error, status 3 gives
    // "Update failed with exit code 3".
    if (result.timedOut) {
        failure = "Updater timed out after " + limit + " s";
    } else if (result.cancelled) {
        failure = std::string(stoppedText);
    } else if (result.exitStatus != 0) {
        std::string text = clientText(result.standardError, options_.messageLimit);
        if (!text.empty()) {
            failure = text;
        } else if (result.exitStatus) {
            failure = "Update failed with exit code " + std::to_string(*result.exitStatus);
        } else {
            failure = "Updater ended by signal " + std::to_string(result.signal.value_or(0));
        }
    }
    if (failure) {
        log_.error("Blocklist update failed: " + *failure);
        finish(completion, false, failure);
        return;
    }
    log_.info("Blocklist update completed successfully");
    finish(completion, true, std::nullopt);
}

// The claim is released and the lock dropped before the completion runs, so the completion may
// call isRunning or request another update.
void BlocklistService::finish(const Completion& completion, bool success, std::optional<std::string> message) {
    {
        std::lock_guard lock(stateLock_);
        isRunning_ = false;
        current_.reset();
    }
    if (completion) completion(success, std::move(message));
}

// The shared pointer keeps the runner alive even if finish resets current_ meanwhile. The empty
// job on the serial queue returns only after the jobs queued before it, which is how this waits
// for the run.
void BlocklistService::stop() {
    std::shared_ptr<platform::ProcessRunner> running;
    {
        std::lock_guard lock(stateLock_);
        stopped_ = true;
        running = current_;
    }
    if (running) running->cancel();
    try {
        queue_.sync([] {});
    } catch (const std::runtime_error&) {
        // The queue is already shutting down.
    }
}

}  // namespace ferrow::daemon
