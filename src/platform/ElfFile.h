#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>

namespace ferrow::platform {

// What an ELF file says of itself, read from an open file.
struct ElfFile {
    bool elf = false;  // ELF of this machine's byte order
    // A program rather than a library: fixed-address, or position-independent
    // with an interpreter and either marked as such or without a library name.
    bool program = false;
    std::optional<std::string> interpreter;  // PT_INTERP: the loader it names

    static ElfFile read(int fd);

    // What a file is, remembered by the file and the time it last changed
    // (`file` is its stat): a library mapped into every process is read once.
    // Bounded; the oldest answers go first. From any thread.
    static std::optional<ElfFile> known(const struct stat& file);
    static void remember(const struct stat& file, const ElfFile& facts);
    static constexpr size_t rememberedFiles = 65536;
};

}  // namespace ferrow::platform
