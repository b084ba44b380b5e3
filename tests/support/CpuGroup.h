#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ferrow::test {

// Where the CPU groups of this process are made, as a service manager makes
// a unit's: the cpu controller of cgroup v1 (cpu.shares), or cgroup v2 with
// its cpu controller (cpu.weight). Found from /proc/self/mountinfo and
// /proc/self/cgroup; the parts that touch the tree take its folders as
// arguments, so that a tree made of plain folders can stand in for one.
struct CpuHierarchy {
    enum class Version { none, v1, v2 };
    Version version = Version::none;
    std::filesystem::path parent;  // where groups are made
    std::filesystem::path home;    // where a group's processes go back to when it goes
    std::string controller = "cpu";
    std::string why;  // with none: why no group can be made

    // A mount of /proc/self/mountinfo: its root within the hierarchy, where
    // it is mounted, its type and its super options.
    struct Mount {
        std::string root;
        std::filesystem::path point;
        std::string type;
        std::string options;
    };

    static std::string readText(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Writes `text` and a newline to a file of the tree in one write, as the
    // kernel takes it (a file of a plain folder is made, and added to). What
    // failed, or empty.
    static std::string writeText(const std::filesystem::path& path, std::string text) {
        text += '\n';
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            const int error = errno;
            std::error_code missing;
            if (!std::filesystem::exists(path, missing)) return path.string() + " is missing";
            return "cannot open " + path.string() + ": " + std::strerror(error);
        }
        const ssize_t written = ::write(fd, text.data(), text.size());
        const int error = errno;
        ::close(fd);
        if (written != static_cast<ssize_t>(text.size())) {
            return "cannot write \"" + trimmed(text) + "\" to " + path.string() + ": " + std::strerror(error);
        }
        return {};
    }

    // Whether a space-separated list (cgroup.controllers, cgroup.subtree_control) names `word`.
    static bool lists(const std::string& text, const std::string& word) {
        std::istringstream words(text);
        for (std::string each; words >> each;) {
            if (each == word) return true;
        }
        return false;
    }
    // Whether a comma-separated list of options names `word`.
    static bool hasOption(const std::string& options, const std::string& word) {
        std::istringstream list(options);
        for (std::string each; std::getline(list, each, ',');) {
            if (each == word) return true;
        }
        return false;
    }

    // A path of mountinfo with its octal escapes (\040 for a space) undone.
    static std::string unescape(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 3 < text.size() &&
                std::all_of(text.begin() + static_cast<long>(i) + 1, text.begin() + static_cast<long>(i) + 4,
                            [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
                i += 3;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    static std::vector<Mount> mounts(const std::string& mountinfo) {
        std::vector<Mount> found;
        std::istringstream lines(mountinfo);
        for (std::string line; std::getline(lines, line);) {
            // id parent major:minor root point options [optional fields] - type source super-options
            std::istringstream fields(line);
            std::vector<std::string> words;
            for (std::string word; fields >> word;) words.push_back(word);
            const auto dash = std::find(words.begin(), words.end(), "-");
            if (words.size() < 6 || dash == words.end() || words.end() - dash < 4) continue;
            found.push_back({unescape(words[3]), unescape(words[4]), *(dash + 1), *(dash + 3)});
        }
        return found;
    }

    // The path of this process's group in the hierarchy whose line of
    // /proc/self/cgroup has `controllers` ("" for cgroup v2, else a list that
    // names the controller).
    static std::optional<std::string> ownGroup(const std::string& selfCgroup, const std::string& controller) {
        std::istringstream lines(selfCgroup);
        for (std::string line; std::getline(lines, line);) {
            const size_t first = line.find(':');
            const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
            if (second == std::string::npos) continue;
            const std::string controllers = line.substr(first + 1, second - first - 1);
            if (controller.empty() ? controllers.empty() && line.compare(0, first, "0") == 0
                                   : hasOption(controllers, controller)) {
                return line.substr(second + 1);
            }
        }
        return std::nullopt;
    }

    // The folder of a group (a path of /proc/self/cgroup) under a mount of
    // its hierarchy; none when the mount does not show it.
    static std::optional<std::filesystem::path> folderOf(const Mount& mount, const std::string& group) {
        const std::string root = mount.root == "/" ? "" : mount.root;
        if (group.compare(0, root.size(), root) != 0 || (group.size() > root.size() && group[root.size()] != '/' &&
                                                         !root.empty())) {
            return std::nullopt;
        }
        std::string rest = group.substr(root.size());
        while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
        return rest.empty() ? mount.point : mount.point / rest;
    }

    // Where a leaf group takes the processes of a group that must hand its
    // controller on to its children (cgroup v2 lets only the root group both
    // hold processes and do that).
    static constexpr const char* leafName = "ferrow-tests-leaf";

    // On cgroup v2: the first of `candidates` (the top of the mounted tree,
    // then this process's own group, which may be delegated to it) whose
    // children can be given `controller`: it offers it, can be written, and
    // has it in cgroup.subtree_control, or gets it there, the processes of a
    // group other than the root moved into a leaf of its own first. `own` is
    // the folder of this process's group: the home of placed processes,
    // unless its processes went into a leaf.
    static CpuHierarchy prepareV2(const std::vector<std::filesystem::path>& candidates,
                                  const std::filesystem::path& own, const std::string& controller = "cpu") {
        CpuHierarchy result;
        result.controller = controller;
        std::string reasons;
        auto refuse = [&](const std::filesystem::path& group, const std::string& why) {
            reasons += (reasons.empty() ? "" : "; ") + group.string() + ": " + why;
        };
        for (const auto& group : candidates) {
            if (!lists(readText(group / "cgroup.controllers"), controller)) {
                refuse(group, "cgroup v2 offers no " + controller + " controller here (cgroup.controllers: \"" +
                                  trimmed(readText(group / "cgroup.controllers")) + "\")");
                continue;
            }
            if (::access(group.c_str(), W_OK) != 0 || ::access((group / "cgroup.subtree_control").c_str(), W_OK) != 0) {
                refuse(group, std::string("cannot be written: ") + std::strerror(errno));
                continue;
            }
            std::filesystem::path home = own;
            std::string failure;
            bool enabled = lists(readText(group / "cgroup.subtree_control"), controller);
            // The root group alone has no cgroup.type: it may hold processes and hand controllers on.
            const bool root = !std::filesystem::exists(group / "cgroup.type");
            for (int attempt = 0; !enabled && attempt < 5; ++attempt) {
                const std::string processes = readText(group / "cgroup.procs");
                if (!root && !trimmed(processes).empty()) {
                    const auto leaf = group / leafName;
                    std::error_code error;
                    std::filesystem::create_directory(leaf, error);
                    if (error) {
                        failure = "cannot make " + leaf.string() + ": " + error.message();
                        break;
                    }
                    std::istringstream pids(processes);
                    // A process that ended meanwhile is not moved (ESRCH); one that came is, next time.
                    for (std::string pid; pids >> pid;) writeText(leaf / "cgroup.procs", pid);
                    if (group == own) home = leaf;
                }
                failure = writeText(group / "cgroup.subtree_control", "+" + controller);
                enabled = failure.empty();
            }
            if (!enabled) {
                refuse(group, failure);
                continue;
            }
            result.version = Version::v2;
            result.parent = group;
            result.home = home;
            return result;
        }
        result.why = reasons;
        return result;
    }

    // From mountinfo and /proc/self/cgroup: cgroup v1's cpu controller where
    // it is mounted (groups at the top of what is mounted), else cgroup v2
    // (prepareV2, the top first, then this process's group).
    static CpuHierarchy locate(const std::string& mountinfo, const std::string& selfCgroup) {
        const auto all = mounts(mountinfo);
        std::string reasons;
        for (const auto& mount : all) {
            if (mount.type != "cgroup" || !hasOption(mount.options, "cpu")) continue;
            if (!std::filesystem::exists(mount.point / "cpu.shares")) {
                reasons = mount.point.string() + " has no cpu.shares";
                continue;
            }
            if (::access((mount.point / "cgroup.procs").c_str(), W_OK) != 0) {
                reasons = "cgroup v1's cpu controller at " + mount.point.string() + " cannot be written: " +
                          std::strerror(errno);
                continue;
            }
            CpuHierarchy result;
            result.version = Version::v1;
            result.parent = mount.point;
            result.home = mount.point;
            return result;
        }
        const auto own = ownGroup(selfCgroup, "");
        for (const auto& mount : all) {
            if (mount.type != "cgroup2") continue;
            std::vector<std::filesystem::path> candidates = {mount.point};
            std::filesystem::path ownFolder = mount.point;
            if (own) {
                if (const auto folder = folderOf(mount, *own)) {
                    ownFolder = *folder;
                    if (ownFolder != mount.point) candidates.push_back(ownFolder);
                }
            }
            CpuHierarchy result = prepareV2(candidates, ownFolder);
            if (result.version != Version::none) return result;
            reasons += (reasons.empty() ? "" : "; ") + result.why;
        }
        CpuHierarchy result;
        result.why = reasons.empty() ? "neither cgroup v1's cpu controller nor cgroup v2 is mounted" : reasons;
        return result;
    }

    // This process's, found (and, on cgroup v2, made ready) the first time it is asked for.
    static const CpuHierarchy& ofThisProcess() {
        static const CpuHierarchy found = locate(readText("/proc/self/mountinfo"), readText("/proc/self/cgroup"));
        return found;
    }

    static std::string trimmed(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }
};

// A CPU group as a service manager places a unit in, with a unit's
// CPUWeight; removed (its processes moved back home) when it goes.
class CpuGroup {
public:
    // systemd's default CPUWeight, and one past what either controller takes
    // (cpu.shares 262144 on cgroup v1, cpu.weight 10000 on v2): each then
    // gives its largest.
    static constexpr long defaultWeight = 100;
    static constexpr long largestWeight = 25600;

    // Whether groups can be made here, and why not.
    static bool available() { return CpuHierarchy::ofThisProcess().version != CpuHierarchy::Version::none; }
    static std::string unavailableReason() {
        return "cannot place processes in CPU groups as their units are placed: " + CpuHierarchy::ofThisProcess().why;
    }

    // The CPUWeight= of a unit file, or systemd's default without one.
    static long unitWeight(const std::filesystem::path& unit) {
        std::ifstream in(unit);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("CPUWeight=", 0) == 0) return std::stol(line.substr(10));
        }
        return defaultWeight;
    }

    // What systemd writes for a CPUWeight: cpu.shares on cgroup v1, cpu.weight on v2.
    static long sharesOfWeight(long weight) { return std::clamp(weight * 1024 / 100, 2L, 262144L); }
    static long cpuWeightOf(long weight) { return std::clamp(weight, 1L, 10000L); }

    CpuGroup(const std::string& name, long weight) : CpuGroup(CpuHierarchy::ofThisProcess(), name, weight) {}
    CpuGroup(const CpuHierarchy& hierarchy, const std::string& name, long weight)
        : hierarchy_(hierarchy), path_(hierarchy.parent / name) {
        if (hierarchy.version == CpuHierarchy::Version::none) throw std::runtime_error(unavailableReason());
        std::filesystem::create_directory(path_);
        if (hierarchy.version == CpuHierarchy::Version::v1) {
            setting_ = "cpu.shares " + std::to_string(sharesOfWeight(weight));
            check(CpuHierarchy::writeText(path_ / "cpu.shares", std::to_string(sharesOfWeight(weight))));
        } else if (hierarchy.controller == "cpu") {
            setting_ = "cpu.weight " + std::to_string(cpuWeightOf(weight));
            check(CpuHierarchy::writeText(path_ / "cpu.weight", std::to_string(cpuWeightOf(weight))));
        }
    }
    ~CpuGroup() {
        std::istringstream processes(CpuHierarchy::readText(path_ / "cgroup.procs"));
        for (std::string pid; processes >> pid;) CpuHierarchy::writeText(hierarchy_.home / "cgroup.procs", pid);
        ::rmdir(path_.c_str());
    }
    CpuGroup(const CpuGroup&) = delete;
    CpuGroup& operator=(const CpuGroup&) = delete;

    // Moves a process (with all its threads) into the group; its children
    // started afterwards are in it too.
    void add(pid_t process) const { check(CpuHierarchy::writeText(path_ / "cgroup.procs", std::to_string(process))); }

    const std::filesystem::path& path() const { return path_; }
    // What was written for its weight ("cpu.weight 1000").
    const std::string& setting() const { return setting_; }

private:
    static void check(const std::string& failure) {
        if (!failure.empty()) throw std::runtime_error(failure);
    }

    CpuHierarchy hierarchy_;
    std::filesystem::path path_;
    std::string setting_;
};

}  // namespace ferrow::test
