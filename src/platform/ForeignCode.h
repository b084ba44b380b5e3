#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ExecutableMapping.h"

namespace ferrow::platform {

// Whether a process runs only code that its executable's file and root's
// files hold, as far as a look at it now can tell: the reasons another
// account's code may run in it. It lives in the checker's own user namespace
// (the initial one, as installed), unless told otherwise: in a user namespace
// of its own a process may give itself another program's file as its
// executable (prctl(PR_SET_MM_MAP) with exe_fd); it was not started with any of
// codeLoadingVariables naming a place another account can change (the dynamic
// loader's, and those with which the libraries it links load code from a
// path: OpenSSL's configuration and modules, Qt's plugin and QML import
// paths, glibc's character set converters, GIO and graphics driver modules);
// it is not being traced; its
// executable's file is among the files it has mapped executable
// (/proc/<pid>/maps); and every other such file (the executable too when
// asked) is a regular file only root can change, on a file system that is
// neither one an account mounts (FUSE) nor one mounted nosuid (removable
// media), whose files only claim to be root's; with `folders`, in folders
// only root can change as well. A module from a home folder, a program or
// library in a memfd, or a deleted file of another account is found,
// whichever way it came in. Anonymous code (JIT compilers, Qt's in a memfd,
// the vDSO) passes: it is no file. What cannot be seen: code that a tracer
// put in and left, or that a library loaded and removed again, with its
// variable, before the look.
class ForeignCode {
public:
    // Each "NAME=": set to anything but the empty text, it counts.
    static const std::vector<std::string_view>& codeLoadingVariables();
    // The first of codeLoadingVariables set in `environment` (NUL-separated
    // "NAME=value" entries, as /proc/<pid>/environ holds them), without its '='.
    static std::optional<std::string_view> codeLoadingVariableIn(std::string_view environment);
    // Why a process started with `environment` may load code another account
    // chose through one of codeLoadingVariables: a value that names a place
    // (each folder or file of a list, as the process sees it from its root,
    // `root`, an O_PATH folder) that not only root can change (RootOnlyPath),
    // or a relative or empty one (its working folder). A bare library name in
    // LD_PRELOAD or LD_AUDIT is searched for where the loader searches. With
    // `secure` (AT_SECURE: a set-user-ID or capability-raising program), the
    // dynamic loader ignored its own variables, and they do not count.
    static std::optional<std::string> environmentReason(std::string_view environment, int root, bool secure);

    // A file mapped executable into the process, once each (by device and inode).
    struct MappedFile {
        ExecutableMapping mapping;
        struct stat info {};          // the file's own, when `found`
        bool found = false;
        std::filesystem::path link;   // map_files/<range>, when that leads to the file (it needs privileges)
    };

    struct Options {
        // It must live in the checker's user namespace.
        bool userNamespace = true;
        // The executable itself must be a file only root can change too.
        bool executable = false;
        // Every folder of a mapped file's path, as the process names it, up
        // to the root only root can change.
        bool folders = false;
        // Every mapped file is listed, also after a reason was found.
        bool listAll = false;
    };
    struct Result {
        std::optional<std::string> reason;  // none: only its own and root's code
        std::vector<MappedFile> files;      // mapped executable, in order; the executable is not listed
        bool executableMapped = false;
    };

    // Judges the files mapped into one process, one at a time, asking each
    // file system (and folder) once.
    class FileJudge {
    public:
        // `directory` and `pid` as for inspect().
        FileJudge(const std::filesystem::path& directory, pid_t pid, bool folders);
        // Finds the mapping's file: its own link (which needs privileges),
        // else its path; the file is not opened (a device or FIFO mapped there).
        void find(MappedFile& file) const;
        // Finds it, and tells why it is not only root's code.
        std::optional<std::string> judge(MappedFile& file);

    private:
        std::filesystem::path mapFiles_;
        std::string runs_;
        bool folders_ = false;
        std::map<std::string, bool> folderAnswers_;
        std::map<dev_t, std::optional<std::string>> fileSystems_;
    };

    // What holds for the process whatever it maps: it lives in another user
    // namespace (with options.userNamespace), it was started with a variable
    // that loads code another account chose (environmentReason), it is traced.
    static std::optional<std::string> processReason(const std::filesystem::path& directory, pid_t pid,
                                                    const Options& options);
    static std::optional<std::string> tracerReason(const std::filesystem::path& directory, pid_t pid);
    static std::optional<std::string> userNamespaceReason(const std::filesystem::path& directory, pid_t pid);
    // The process's environment judged (environmentReason), its root and its
    // loader's secure mode read from /proc.
    static std::optional<std::string> startReason(const std::filesystem::path& directory, pid_t pid);

    // `directory`: /proc/<pid>, or /proc/<pid>/task/<tid> of a live thread
    // (once its first thread has ended); `pid` names it in the reasons;
    // `executable`: the stat of its exe link.
    static Result inspect(const std::filesystem::path& directory, pid_t pid, const struct stat& executable,
                          const Options& options);
};

}  // namespace ferrow::platform
