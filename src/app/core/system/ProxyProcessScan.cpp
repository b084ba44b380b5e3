/*
 * Walks a directory laid out like /proc and stops at the first process that matches both program
 * name and support folder. found() picks the numbered entries, commandLine() reads and splits the
 * arguments, and sameFolder() settles the folder. A directory that cannot be opened gives false,
 * the same answer as no match.
 */
#include "app/core/system/ProxyProcessScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

namespace ferrow::app {

namespace {

// The arguments of /proc/<pid>/cmdline; empty when it cannot be read.
std::vector<std::string> commandLine(const std::string& file) {
    std::vector<std::string> arguments;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return arguments;
    std::string bytes;
    char buffer[4096];
    ssize_t length = 0;
    // A command line longer than this is none of the proxy's.
    while (bytes.size() < 64 * 1024 && (length = ::read(fd, buffer, sizeof(buffer))) > 0) bytes.append(buffer, length);
    ::close(fd);
    // Each argument ends in a NUL byte: "a\0b\0" gives "a" and "b". A last piece without its NUL
    // is still taken after the loop.
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\0') continue;
        arguments.push_back(bytes.substr(start, i - start));
        start = i + 1;
    }
    if (start < bytes.size()) arguments.push_back(bytes.substr(start));
    return arguments;
}

// The textual comparison needs no file system, so it comes first; a failure to resolve either path
// counts as different.
bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a.lexically_normal() == b.lexically_normal()) return true;
    std::error_code ea, eb;
    const auto ca = std::filesystem::weakly_canonical(a, ea);
    const auto cb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

}  // namespace

bool ProxyProcessScan::found(const std::filesystem::path& procDirectory, const QString& executableName,
                             const std::filesystem::path& supportDir) {
    const std::string name = executableName.toStdString();
    DIR* dir = ::opendir(procDirectory.c_str());
    if (!dir) return false;
    bool result = false;
    while (dirent* entry = ::readdir(dir)) {
        // Process folders are numbers without a leading zero, so names such as "self" are passed
        // over.
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        const std::vector<std::string> arguments =
            commandLine((procDirectory / entry->d_name / "cmdline").string());
        if (arguments.empty() || std::filesystem::path(arguments.front()).filename() != name) continue;
        std::filesystem::path used;
        // The bound leaves room for the value: a trailing --support-dir without one is ignored.
        // When the option is repeated, the last one counts.
        for (size_t i = 1; i + 1 < arguments.size(); ++i) {
            if (arguments[i] == "--support-dir") used = arguments[i + 1];
        }
        if (!used.empty() && sameFolder(used, supportDir)) {
            result = true;
            break;
        }
    }
    ::closedir(dir);
    return result;
}

}  // namespace ferrow::app
