/*
 * Holds the interface of a read-only file mapping that exposes the file's bytes as a span, along
 * with page-level queries and advice. Failures are reported through a nested error type carrying a
 * kind, the path and an error number. Copying is disabled, so one object alone stands for each
 * mapping.
 */
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace ferrow::format {

// Maps one whole file read-only for the object's lifetime.
class MappedRegion {
public:
    enum class Advice { normal = 0, random = 1, sequential = 2, willNeed = 3 };

    class RegionError : public std::runtime_error {
    public:
        enum class Kind { openFailed, statFailed, emptyFile, mapFailed, adviseFailed, mincoreFailed };
        RegionError(Kind kind, std::string path, int error);
        Kind kind() const { return kind_; }
        const std::string& path() const { return path_; }
        int error() const { return error_; }
        std::string description() const { return what(); }

    private:
        Kind kind_;
        std::string path_;
        int error_;
    };

    // Throws RegionError.
    MappedRegion(const std::string& path, Advice advice);
    ~MappedRegion();
    MappedRegion(const MappedRegion&) = delete;
    MappedRegion& operator=(const MappedRegion&) = delete;

    int64_t count() const { return count_; }
    const std::string& path() const { return path_; }
    // The span borrows the mapping, so it must not outlive this object.
    std::span<const uint8_t> buffer() const { return {base_, static_cast<size_t>(count_)}; }
    static int64_t pageSize();
    // Rounds up: with 4096-byte pages, 4097 bytes give (4097 + 4095) / 4096 = 2.
    int64_t pageCount() const { return (count_ + pageSize() - 1) / pageSize(); }

    void advise(Advice advice) const;
    int64_t fileCachedPages() const;
    double fileCachedFraction() const;
    // Reads the first byte of every page so the whole file is faulted in.
    void touchAllPages();

private:
    int64_t count_ = 0;
    std::string path_;
    const uint8_t* base_ = nullptr;
    // Volatile writes may not be optimised away, nor may the reads that feed them.
    volatile uint64_t touchSink_ = 0;
};

}  // namespace ferrow::format
