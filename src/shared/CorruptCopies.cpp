/*
 * Sets a damaged file aside under a name that carries the time, and limits how many such copies
 * stay. The intended order is freeName for a target, then keep or moveAside to fill it, then prune
 * with that target as the newest. No state is held between calls: freeName and prune both rebuild
 * it by listing the file's directory and parsing names with orderOf, so a change to the name
 * format must suit all three. System call failures in keeping a copy reach the caller as text
 * through the error parameter.
 */
#include "shared/CorruptCopies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

namespace ferrow::shared {

namespace {

constexpr const char* marker = ".corrupt-";

// "<seconds>" or "<seconds>-<n>" as (seconds, n); n is 0 for the first.
std::optional<std::pair<uint64_t, uint64_t>> orderOf(const std::string& suffix) {
    auto number = [](const std::string& text) -> std::optional<uint64_t> {
        // Nineteen digits always fit in 64 bits, so the sum below cannot overflow.
        if (text.empty() || text.size() > 19) return std::nullopt;
        uint64_t value = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        return value;
    };
    const size_t dash = suffix.find('-');
    // Without a dash, substr takes the whole suffix. "1700000000-2" gives (1700000000, 2), while
    // "1700000000-" or a second dash fails the number check, so such files are neither counted nor
    // pruned.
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
    // Stays empty when no copy of this second exists, which differs from 0, the number of the
    // plain name without a suffix.
    std::optional<uint64_t> last;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        auto order = orderOf(name.substr(prefix.size()));
        if (order && order->first == static_cast<uint64_t>(seconds)) last = std::max(last.value_or(0), order->second);
    }
    std::string name = last ? base + "-" + std::to_string(*last + 1) : base;
    // Covers names the listing did not yield, such as when the directory could not be read. With
    // copies "-1" and "-2" present, the first candidate is "-3"; with none, it is the plain name,
    // then "-1".
    for (uint64_t n = last.value_or(0) + 1; ::access(name.c_str(), F_OK) == 0; ++n) name = base + "-" + std::to_string(n);
    return name;
}

namespace {

// The first `limit` bytes of the open regular file `source` into a new file
// at `target`, synced; false with errno set (and nothing at `target`) when
// that failed.
bool copyHead(int source, const std::filesystem::path& target, uint64_t limit, mode_t mode) {
    // O_EXCL makes an existing target a failure, so an earlier copy is never overwritten, and the
    // cleanup below only removes a file created here.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (out < 0) return false;
    auto fail = [&] {
        // close and unlink may change errno, and the caller reports it, so the first cause is
        // saved and put back.
        const int error = errno;
        ::close(out);
        ::unlink(target.c_str());
        errno = error;
        return false;
    };
    char buffer[64 * 1024];
    uint64_t done = 0;
    while (done < limit) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, limit - done));
        const ssize_t n = ::read(source, buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail();
        // The source ended before the limit, as when it shrank after its size was taken; the copy
        // simply ends there.
        if (n == 0) break;
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(out, buffer + written, static_cast<size_t>(n - written));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // A write of zero bytes sets no errno, so one is supplied for the caller's
                // message.
                if (w == 0) errno = EIO;
                return fail();
            }
            written += w;
        }
        done += static_cast<uint64_t>(n);
    }
    // The bytes are flushed before success is reported, because keep may remove the original next.
    if (::fsync(out) != 0) return fail();
    // Does not go through fail(), which would close the descriptor a second time.
    if (::close(out) != 0) {
        const int error = errno;
        ::unlink(target.c_str());
        errno = error;
        return false;
    }
    return true;
}

}  // namespace

std::optional<CorruptCopies::Kept> CorruptCopies::keep(const std::filesystem::path& file,
                                                       const std::filesystem::path& target, bool move,
                                                       std::string& error) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from waiting on a pipe that has no writer.
    const int source = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (source < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = S_ISREG(info.st_mode) || info.st_mode == 0 ? std::strerror(errno) : "not a regular file";
        ::close(source);
        return std::nullopt;
    }
    // A file of exactly keptBytes counts as whole; one byte more and it is cut.
    Kept kept{static_cast<uint64_t>(info.st_size), static_cast<uint64_t>(info.st_size) > keptBytes};
    bool done;
    if (kept.cut) {
        // The mask drops execute bits and write access for group and others: 0666 becomes 0644,
        // and 0600 stays 0600.
        done = copyHead(source, target, keptBytes, info.st_mode & 0644);
        if (done && move && ::unlink(file.c_str()) != 0) {
            // The whole file stays where it was; so does the copy of its head.
            error = std::string("cannot remove it: ") + std::strerror(errno);
            ::close(source);
            return std::nullopt;
        }
    } else {
        // link fails if the target exists, but rename replaces it, so a move relies on the target
        // being an unused name.
        done = (move ? ::rename(file.c_str(), target.c_str()) : ::link(file.c_str(), target.c_str())) == 0;
    }
    // Read before close, which could change errno.
    if (!done) error = std::strerror(errno);
    ::close(source);
    if (!done) return std::nullopt;
    return kept;
}

std::optional<CorruptCopies::Kept> CorruptCopies::moveAside(const std::filesystem::path& file,
                                                            const std::filesystem::path& target, std::string& error) {
    if (auto kept = keep(file, target, true, error)) return kept;
    struct stat info {};
    // keep refused the file. A regular one is a real failure and keeps the error already set;
    // lstat does not follow links, so a symbolic link is itself renamed below.
    if (::lstat(file.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
    if (::rename(file.c_str(), target.c_str()) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    return Kept{};
}

std::vector<std::string> CorruptCopies::prune(const std::filesystem::path& file,
                                              std::chrono::system_clock::time_point now,
                                              const std::filesystem::path& newest, size_t keep) {
    const auto nowSeconds =
        static_cast<uint64_t>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(
                                                       now.time_since_epoch()).count()));
    const std::string prefix = file.filename().string() + marker;
    // (named in the future, seconds, n): a copy from before the clock was set
    // back sorts before every other.
    using Order = std::tuple<bool, uint64_t, uint64_t>;
    std::vector<std::pair<Order, std::filesystem::path>> copies;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        if (auto order = orderOf(name.substr(prefix.size()))) {
            // false sorts before true. With now at 1000 and copies from 900, 950 and 2000, the
            // order is 2000, 900, 950, so keeping two removes 2000.
            copies.emplace_back(Order{order->first <= nowSeconds, order->first, order->second}, entry.path());
        }
    }
    std::vector<std::string> removed;
    if (copies.size() <= keep) return removed;
    std::sort(copies.begin(), copies.end());
    size_t excess = copies.size() - keep;
    for (const auto& [order, path] : copies) {
        if (excess == 0) break;
        // Skipped without using up the excess, so the next oldest goes in its place.
        if (!newest.empty() && path.filename() == newest.filename()) continue;
        // Never a folder's content: a link or a file goes, anything else stays.
        if (::unlink(path.c_str()) == 0) removed.push_back(path.filename().string());
        // Counted even when unlink failed, so a copy that cannot be removed does not cost a newer
        // one its place.
        --excess;
    }
    return removed;
}

}  // namespace ferrow::shared
