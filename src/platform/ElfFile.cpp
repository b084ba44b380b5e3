/*
 * Reads just enough of an ELF file to tell a program from a library and to find the loader it
 * names, and keeps such answers in a bounded, process-wide table. ElfFile::read checks the
 * identification bytes, picks the 32-bit or 64-bit structures and lets readImage fill in the
 * facts. Reading and remembering are separate: read neither consults nor fills the table, so a
 * caller asks known first and hands a new answer to remember.
 */
#include "platform/ElfFile.h"

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace ferrow::platform {

namespace {

// A short read counts as failure, so a truncated file is never judged by half-filled structures.
// pread leaves the descriptor's own offset alone.
bool readAt(int fd, void* into, size_t size, uint64_t offset) {
    ssize_t n = ::pread(fd, into, size, static_cast<off_t>(offset));
    return n == static_cast<ssize_t>(size);
}

// Each early return keeps the facts set so far; what could not be read stays at its default.
template <typename Header, typename ProgramHeader, typename Dynamic>
void readImage(int fd, ElfFile& facts) {
    Header header{};
    if (!readAt(fd, &header, sizeof header, 0)) return;
    // The table is read as an array of ProgramHeader, so the entry size must match exactly. The
    // limit of 512 bounds the allocation; beyond it the file type alone decides.
    if (header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum > 512) {
        facts.program = header.e_type == ET_EXEC;
        return;
    }
    std::optional<ProgramHeader> dynamic;
    std::vector<ProgramHeader> programHeaders(header.e_phnum);
    if (!readAt(fd, programHeaders.data(), programHeaders.size() * sizeof(ProgramHeader), header.e_phoff)) return;
    for (const ProgramHeader& ph : programHeaders) {
        // The size includes the closing NUL, so 1 would be an empty name.
        if (ph.p_type == PT_INTERP && ph.p_filesz > 1 && ph.p_filesz <= 4096) {
            std::string name(ph.p_filesz, '\0');
            if (readAt(fd, name.data(), name.size(), ph.p_offset)) facts.interpreter = name.substr(0, name.find('\0'));
        }
        if (ph.p_type == PT_DYNAMIC) dynamic = ph;
    }
    if (header.e_type == ET_EXEC) facts.program = true;
    // ET_DYN covers shared libraries and position-independent programs alike; one without an
    // interpreter stays a non-program.
    if (header.e_type != ET_DYN || !facts.interpreter) return;
    if (!dynamic) {
        facts.program = true;
        return;
    }
    // At most 64 KiB is read, which is 4096 entries of 16 bytes in the 64-bit layout.
    std::vector<Dynamic> entries(std::min<uint64_t>(dynamic->p_filesz, 64 * 1024) / sizeof(Dynamic));
    if (!readAt(fd, entries.data(), entries.size() * sizeof(Dynamic), dynamic->p_offset)) return;
    bool libraryName = false;
    for (const auto& entry : entries) {
        if (entry.d_tag == DT_NULL) break;
        // The flag settles it even after a DT_SONAME, which is why finding a library name does not
        // end the loop.
        if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_PIE)) {
            facts.program = true;
            return;
        }
        if (entry.d_tag == DT_SONAME) libraryName = true;
    }
    facts.program = !libraryName;
}

// Entries leave in the order they came: find does not renew an entry's place. Both containers hold
// the same keys and change together under mutex_.
class Remembered {
public:
    std::optional<ElfFile> find(const struct stat& file) {
        std::lock_guard lock(mutex_);
        auto found = known_.find(keyOf(file));
        if (found == known_.end()) return std::nullopt;
        return found->second.first;
    }
    void remember(const struct stat& file, const ElfFile& facts) {
        std::lock_guard lock(mutex_);
        const Key key = keyOf(file);
        auto [it, inserted] = known_.try_emplace(key, facts, order_.end());
        // A key already present keeps its first facts and its place in the queue.
        if (!inserted) return;
        order_.push_back(key);
        it->second.second = std::prev(order_.end());
        while (known_.size() > ElfFile::rememberedFiles) {
            known_.erase(order_.front());
            order_.pop_front();
        }
    }

private:
    // The file, and what changes with its contents or its owner.
    using Key = std::tuple<dev_t, ino_t, int64_t, int64_t, off_t>;
    static Key keyOf(const struct stat& file) {
        // The change time serves here because, unlike the modification time, a program cannot set
        // it back with utimensat.
        return {file.st_dev, file.st_ino, file.st_ctim.tv_sec, file.st_ctim.tv_nsec, file.st_size};
    }
    std::mutex mutex_;
    std::list<Key> order_;  // the oldest first
    std::map<Key, std::pair<ElfFile, std::list<Key>::iterator>> known_;
};

Remembered& remembered() {
    static Remembered instance;
    return instance;
}

}  // namespace

ElfFile ElfFile::read(int fd) {
    ElfFile facts;
    unsigned char ident[EI_NIDENT] = {};
    // Header fields are used as read, without byte swapping, so a file of the other byte order is
    // left as not ELF.
    if (!readAt(fd, ident, sizeof ident, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
        ident[EI_DATA] != (std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB)) {
        return facts;
    }
    if (ident[EI_CLASS] == ELFCLASS64) {
        facts.elf = true;
        readImage<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(fd, facts);
    } else if (ident[EI_CLASS] == ELFCLASS32) {
        facts.elf = true;
        readImage<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(fd, facts);
    }
    return facts;
}

std::optional<ElfFile> ElfFile::known(const struct stat& file) { return remembered().find(file); }

void ElfFile::remember(const struct stat& file, const ElfFile& facts) { remembered().remember(file, facts); }

}  // namespace ferrow::platform
