/*
 * Maps a whole file read-only into memory, passes access advice to the kernel and measures how
 * much of the file is in the page cache. The constructor opens, sizes, maps and advises in that
 * order, and the destructor unmaps. The other methods work on the base address and byte count set
 * there. System call failures in the constructor, advise and fileCachedPages surface as
 * RegionError with the errno value.
 */
#include "format/MappedRegion.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace ferrow::format {

namespace {

std::string messageFor(MappedRegion::RegionError::Kind kind, const std::string& path, int error) {
    using Kind = MappedRegion::RegionError::Kind;
    const std::string reason = std::strerror(error);
    switch (kind) {
        case Kind::openFailed: return "open(" + path + ") failed: " + reason;
        case Kind::statFailed: return "fstat(" + path + ") failed: " + reason;
        // An empty file is not a system call failure, so the error number, passed as 0, stays out
        // of the text.
        case Kind::emptyFile: return path + " is empty; there is nothing to map";
        case Kind::mapFailed: return "mmap(" + path + ") failed: " + reason;
        case Kind::adviseFailed: return "madvise failed: " + reason;
        case Kind::mincoreFailed: return "mincore failed: " + reason;
    }
    return reason;
}

}  // namespace

MappedRegion::RegionError::RegionError(Kind kind, std::string path, int error)
    : std::runtime_error(messageFor(kind, path, error)), kind_(kind), path_(std::move(path)), error_(error) {}

int64_t MappedRegion::pageSize() {
    // The page size is fixed while the process runs, so it is asked for once and kept.
    static const int64_t size = sysconf(_SC_PAGESIZE);
    return size;
}

MappedRegion::MappedRegion(const std::string& path, Advice advice) : path_(path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw RegionError(RegionError::Kind::openFailed, path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // errno is saved first because close may overwrite it.
        const int err = errno;
        ::close(fd);
        throw RegionError(RegionError::Kind::statFailed, path, err);
    }
    // mmap rejects a length of 0, so an empty file gets its own error kind before the call.
    if (st.st_size < 1) {
        ::close(fd);
        throw RegionError(RegionError::Kind::emptyFile, path, 0);
    }
    void* base = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED || base == nullptr) {
        const int err = errno;
        ::close(fd);
        throw RegionError(RegionError::Kind::mapFailed, path, err);
    }
    base_ = static_cast<const uint8_t*>(base);
    count_ = st.st_size;
    // The destructor does not run when a constructor throws, so this failure path must release
    // both the descriptor and the mapping itself. On success only the descriptor is closed, since
    // a mapping stays valid without it.
    if (::madvise(base, static_cast<size_t>(count_), static_cast<int>(advice)) != 0) {
        const int err = errno;
        ::close(fd);
        ::munmap(base, static_cast<size_t>(count_));
        throw RegionError(RegionError::Kind::adviseFailed, path, err);
    }
    ::close(fd);
}

MappedRegion::~MappedRegion() { ::munmap(const_cast<uint8_t*>(base_), static_cast<size_t>(count_)); }

// Applies to the whole mapping, replacing the advice given at construction; a failure throws but
// leaves the region mapped.
void MappedRegion::advise(Advice advice) const {
    if (::madvise(const_cast<uint8_t*>(base_), static_cast<size_t>(count_), static_cast<int>(advice)) != 0) {
        throw RegionError(RegionError::Kind::adviseFailed, path_, errno);
    }
}

int64_t MappedRegion::fileCachedPages() const {
    // mincore writes one byte per page, counting a partly filled last page, so the vector must
    // have that many entries.
    std::vector<unsigned char> vec(static_cast<size_t>(pageCount()), 0);
    if (::mincore(const_cast<uint8_t*>(base_), static_cast<size_t>(count_), vec.data()) != 0) {
        throw RegionError(RegionError::Kind::mincoreFailed, path_, errno);
    }
    int64_t resident = 0;
    // Only the lowest bit of each byte tells whether the page is resident; the others are masked
    // off.
    for (unsigned char v : vec) resident += (v & 1u);
    return resident;
}

// Queries the kernel again on each call, so the result is a snapshot: 3 resident pages out of 4
// give 0.75.
double MappedRegion::fileCachedFraction() const {
    const int64_t pages = pageCount();
    if (pages < 1) return 0.0;
    return static_cast<double>(fileCachedPages()) / static_cast<double>(pages);
}

void MappedRegion::touchAllPages() {
    uint64_t sum = 0;
    // Reading one byte is enough to bring in its page. With 4096-byte pages, a 10000-byte file is
    // read at offsets 0, 4096 and 8192.
    for (int64_t offset = 0; offset < count_; offset += pageSize()) sum += base_[offset];
    // Storing the sum gives the reads a use; a result that was simply dropped would let the loop
    // be optimised away.
    touchSink_ = sum;
}

}  // namespace ferrow::format
