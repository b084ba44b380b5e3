#include "platform/MountTable.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <list>
#include <mutex>

namespace ferrow::platform {

namespace {

constexpr size_t maxMountInfo = 8u << 20;
constexpr auto keptUnused = std::chrono::minutes(1);

std::atomic<uint64_t> parsedTables{0};

// Reads on from where the file is, up to `bytes` (at least one read) and at
// most maxMountInfo in all; false once it has come to the end (or failed).
bool readSome(int fd, std::string& into, size_t& total, size_t bytes) {
    std::array<char, 16384> chunk{};
    for (size_t now = 0; now < std::max<size_t>(bytes, 1);) {
        if (total >= maxMountInfo) return false;
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into.append(chunk.data(), static_cast<size_t>(n));
        now += static_cast<size_t>(n);
        total += static_cast<size_t>(n);
    }
    return true;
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

// Whether the kernel marked a mountinfo file changed (a mount or unmount
// since it was opened or last looked at).
bool changedSince(int fd) {
    pollfd changed{fd, POLLPRI, 0};
    return ::poll(&changed, 1, 0) < 0 || (changed.revents & (POLLPRI | POLLERR)) != 0;
}

struct Kept {
    MountTable::Key key;
    UniqueFd file;
    std::shared_ptr<const MountTable> table;
    std::chrono::steady_clock::time_point used;
    bool changed = false;  // seen changed, not read again yet
};

class Cache {
public:
    struct Found {
        std::shared_ptr<const MountTable> table;  // none when none is kept
        bool changed = false;
    };

    Found find(const MountTable::Key& key) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        drop([&](const Kept& kept) { return now - kept.used > keptUnused; });
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (!(it->key == key)) continue;
            it->used = now;
            kept_.splice(kept_.begin(), kept_, it);
            Kept& kept = kept_.front();
            // The mark is seen once: remembered until the table is read again.
            if (changedSince(kept.file.get())) kept.changed = true;
            return Found{kept.table, kept.changed};
        }
        return Found{};
    }

    void keep(const MountTable::Key& key, UniqueFd file, std::shared_ptr<const MountTable> table) {
        std::lock_guard lock(mutex_);
        drop([&](const Kept& kept) { return kept.key == key; });
        // Larger than all may be: read again at each look-up of its process (in parts).
        if (table->bytes() > MountTable::maxKeptBytes) return;
        bytes_ += table->bytes();
        kept_.push_front(Kept{key, std::move(file), std::move(table), std::chrono::steady_clock::now()});
        while (kept_.size() > MountTable::capacity || bytes_ > MountTable::maxKeptBytes) {
            bytes_ -= kept_.back().table->bytes();
            kept_.pop_back();
        }
    }

    size_t bytes() {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

private:
    template <typename Which>
    void drop(Which which) {
        for (auto it = kept_.begin(); it != kept_.end();) {
            if (which(*it)) {
                bytes_ -= it->table->bytes();
                it = kept_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mutex_;
    std::list<Kept> kept_;  // the latest used first
    size_t bytes_ = 0;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

}  // namespace

std::optional<MountTable::Key> MountTable::keyOf(const std::filesystem::path& processDirectory) {
    struct stat ns {}, root {};
    if (::stat((processDirectory / "ns" / "mnt").c_str(), &ns) != 0 ||
        ::stat((processDirectory / "root").c_str(), &root) != 0) {
        return std::nullopt;
    }
    return Key{ns.st_dev, ns.st_ino, root.st_dev, root.st_ino};
}

std::shared_ptr<const MountTable> MountTable::of(const std::filesystem::path& processDirectory) {
    std::shared_ptr<const MountTable> kept;
    if (auto key = keyOf(processDirectory)) {
        const auto found = cache().find(*key);
        kept = found.table;
        if (kept && (!found.changed || kept->mounts().size() > maxReadAgainAtOnce)) return kept;
    }
    Loading loading;
    while (!load(processDirectory, loading, maxMountInfo)) {
    }
    return loading.table_ ? loading.table_ : kept;
}

bool MountTable::load(const std::filesystem::path& processDirectory, Loading& loading, size_t bytes) {
    if (loading.done_) return true;
    if (!loading.begun_) {
        loading.begun_ = true;
        loading.key_ = keyOf(processDirectory);
        if (loading.key_) {
            const auto found = cache().find(*loading.key_);
            if (found.table && !found.changed) {
                loading.table_ = std::const_pointer_cast<MountTable>(found.table);
                loading.done_ = true;
                return true;
            }
        }
        // A file of its own, so that a change while it is read shows on it.
        loading.file_ = std::make_shared<UniqueFd>(
            ::open((processDirectory / "mountinfo").c_str(), O_RDONLY | O_CLOEXEC));
        if (loading.file_->get() < 0) {
            loading.done_ = true;
            return true;
        }
        loading.table_ = std::make_shared<MountTable>();
    }
    const bool more = readSome(loading.file_->get(), loading.rest_, loading.read_, bytes);
    // The whole lines read so far; the rest waits for its end.
    const size_t end = more ? loading.rest_.rfind('\n') : loading.rest_.size();
    if (end != std::string::npos && end > 0) {
        loading.table_->add(std::string_view(loading.rest_).substr(0, end));
        loading.rest_.erase(0, std::min(end + 1, loading.rest_.size()));
    }
    if (more) return false;
    ++parsedTables;
    // Changed while it was read: read again (a few times at most; then it is
    // kept as read, the mark seen).
    if (changedSince(loading.file_->get()) && loading.restarts_ < 2) {
        ++loading.restarts_;
        loading.begun_ = false;
        loading.table_.reset();
        loading.rest_.clear();
        loading.read_ = 0;
        return false;
    }
    loading.done_ = true;
    // Kept only when the process was in that namespace, with that root, on both sides of the read.
    if (loading.key_ && keyOf(processDirectory) == loading.key_) {
        cache().keep(*loading.key_, std::move(*loading.file_), loading.table_);
    }
    loading.file_.reset();
    loading.rest_.clear();
    return true;
}

uint64_t MountTable::parsed() { return parsedTables.load(); }

size_t MountTable::keptBytes() { return cache().bytes(); }

MountTable MountTable::parse(std::string_view text) {
    MountTable table;
    table.add(text);
    return table;
}

void MountTable::add(std::string_view text) {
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
        auto& atPoint = byPoint_[mount.point];
        // The mount, its texts, and its place in the index (a node, its key and an entry).
        bytes_ += sizeof(Mount) + mount.root.capacity() + (atPoint.empty() ? 64 + mount.point.size() : 0) +
                  mount.point.capacity() + sizeof(size_t);
        atPoint.push_back(mounts_.size());
        mounts_.push_back(std::move(mount));
    }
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
