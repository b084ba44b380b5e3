#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace ferrow::platform {

// Where, in this process's own view of the file system, a file is that
// another process names by a path of its own view (the link /proc/<pid>/exe,
// a line of /proc/<pid>/maps). That process may live in another mount
// namespace, where a path names another file than it does here: one program
// bind-mounted over another's path, a file system mounted there only, a mount
// detached since. Its path is taken when here it names that same file (device
// and inode) with no symbolic link on the way, as a rule names a program by
// its canonical path. Otherwise the file is looked for here: through the
// mounts the process sees it by, translated into the mounts seen here, then
// by its handle (open_by_handle_at, which needs CAP_DAC_READ_SEARCH) opened
// through a mount of its file system here; every path found is checked the
// same way. A deleted file (its name removed while the process runs it) keeps
// its former path when the mount it was opened through is one of this mount
// namespace's, or as its handle shows it here; that cannot be checked by
// name, so nothing else is believed of it. A file that no path here names (a
// file system mounted in the other namespace only, or one whose place only
// the other namespace could tell) has no path.
class ProcessIdentityLocation {
public:
    // `processDirectory`: /proc/<pid> or /proc/<pid>/task/<tid> of a live
    // thread (its mountinfo and root are read); `link`: a link under /proc
    // that leads to the file itself (exe, map_files/<range>), empty when
    // there is none; `text`: the path as the kernel gives it, " (deleted)"
    // included; `file`: the file's own stat (device and inode).
    static std::optional<std::string> find(const std::filesystem::path& processDirectory,
                                           const std::filesystem::path& link, const std::string& text,
                                           const struct stat& file);

    // Whether `path` names `file` here, a regular file reached without
    // following a symbolic link.
    static bool names(const std::string& path, const struct stat& file);
};

}  // namespace ferrow::platform
