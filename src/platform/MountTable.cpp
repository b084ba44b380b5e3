#include "platform/MountTable.h"

#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <list>
#include <mutex>
#include <optional>

namespace ferrow::platform {

namespace {

constexpr size_t maxMountInfo = 8u << 20;
constexpr auto keptUnused = std::chrono::minutes(1);

std::atomic<uint64_t> parsedTables{0};

// Reads from the start of an open file, at most maxMountInfo bytes.
std::optional<std::string> readFrom(int fd) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
    std::string text;
    std::array<char, 65536> chunk{};
    while (text.size() < maxMountInfo) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        text.append(chunk.data(), static_cast<size_t>(n));
    }
    return text;
}

// A path field of mountinfo: space, tab, newline and backslash are written
// as a backslash and three octal digits.
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Which namespace and root a table is of: while its file is open, neither
// can be freed, so neither inode names another.
struct Key {
    dev_t namespaceDevice = 0;
    ino_t namespaceInode = 0;
    dev_t rootDevice = 0;
    ino_t rootInode = 0;
    bool operator==(const Key&) const = default;
};

std::optional<Key> keyOf(const std::filesystem::path& processDirectory) {
    struct stat ns {}, root {};
    if (::stat((processDirectory / "ns" / "mnt").c_str(), &ns) != 0 ||
        ::stat((processDirectory / "root").c_str(), &root) != 0) {
        return std::nullopt;
    }
    return Key{ns.st_dev, ns.st_ino, root.st_dev, root.st_ino};
}

struct Kept {
    Key key;
    UniqueFd file;
    std::shared_ptr<const MountTable> table;
    std::chrono::steady_clock::time_point used;
};

class Cache {
public:
    std::shared_ptr<const MountTable> of(const std::filesystem::path& processDirectory) {
        const auto key = keyOf(processDirectory);
        const auto now = std::chrono::steady_clock::now();
        if (key) {
            std::lock_guard lock(mutex_);
            std::erase_if(kept_, [&](const Kept& kept) { return now - kept.used > keptUnused; });
            for (auto it = kept_.begin(); it != kept_.end(); ++it) {
                if (!(it->key == *key)) continue;
                // Marked when a mount or unmount changed the table since it was last looked at.
                pollfd changed{it->file.get(), POLLPRI, 0};
                if (::poll(&changed, 1, 0) < 0 || (changed.revents & (POLLPRI | POLLERR)) != 0) {
                    auto text = readFrom(it->file.get());
                    if (!text) {
                        kept_.erase(it);
                        break;
                    }
                    it->table = std::make_shared<const MountTable>(MountTable::parse(*text));
                    ++parsedTables;
                }
                it->used = now;
                kept_.splice(kept_.begin(), kept_, it);
                return kept_.front().table;
            }
        }
        UniqueFd file(::open((processDirectory / "mountinfo").c_str(), O_RDONLY | O_CLOEXEC));
        if (file.get() < 0) return nullptr;
        auto text = readFrom(file.get());
        if (!text) return nullptr;
        auto table = std::make_shared<const MountTable>(MountTable::parse(*text));
        ++parsedTables;
        // Kept only when the process was in that namespace, with that root, on both sides of the read.
        if (!key || keyOf(processDirectory) != key) return table;
        std::lock_guard lock(mutex_);
        std::erase_if(kept_, [&](const Kept& kept) { return kept.key == *key; });
        kept_.push_front(Kept{*key, std::move(file), table, now});
        while (kept_.size() > MountTable::capacity) kept_.pop_back();
        return table;
    }

private:
    std::mutex mutex_;
    std::list<Kept> kept_;  // the latest used first
};

Cache& cache() {
    static Cache instance;
    return instance;
}

}  // namespace

std::shared_ptr<const MountTable> MountTable::of(const std::filesystem::path& processDirectory) {
    return cache().of(processDirectory);
}

uint64_t MountTable::parsed() { return parsedTables.load(); }

MountTable MountTable::parse(std::string_view text) {
    MountTable table;
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        std::array<std::string_view, 5> fields;
        size_t count = 0;
        while (count < fields.size() && !line.empty()) {
            const size_t space = line.find(' ');
            fields[count++] = line.substr(0, space);
            line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
        }
        if (count < fields.size()) continue;
        Mount mount;
        const auto& id = fields[0];
        if (std::from_chars(id.data(), id.data() + id.size(), mount.id).ec != std::errc{}) continue;
        const auto& device = fields[2];
        const size_t colon = device.find(':');
        if (colon == std::string_view::npos ||
            std::from_chars(device.data(), device.data() + colon, mount.major).ec != std::errc{} ||
            std::from_chars(device.data() + colon + 1, device.data() + device.size(), mount.minor).ec != std::errc{}) {
            continue;
        }
        mount.root = unescape(fields[3]);
        mount.point = unescape(fields[4]);
        if (mount.root.empty() || mount.root.front() != '/' || mount.point.empty() || mount.point.front() != '/') {
            continue;
        }
        table.byPoint_[mount.point].push_back(table.mounts_.size());
        table.mounts_.push_back(std::move(mount));
    }
    return table;
}

std::vector<const MountTable::Mount*> MountTable::holding(std::string_view path) const {
    std::vector<const Mount*> found;
    if (path.empty() || path.front() != '/') return found;
    // The path itself, then each folder it lies in, up to the root.
    std::string_view folder = path;
    while (true) {
        if (auto it = byPoint_.find(std::string(folder)); it != byPoint_.end()) {
            const auto& at = it->second;
            const size_t count = std::min(at.size(), maxAtOnePlace);
            for (size_t i = 0; i < count; ++i) found.push_back(&mounts_[at[at.size() - 1 - i]]);
        }
        if (folder == "/") break;
        const size_t slash = folder.rfind('/');
        folder = slash == 0 ? std::string_view("/") : folder.substr(0, slash);
    }
    return found;
}

}  // namespace ferrow::platform
