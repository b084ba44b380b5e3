#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace ferrow::test {

// A CPU group of cgroup v1's cpu controller, as a service manager places a
// unit in; removed (its processes moved back to the root) when it goes.
class CpuGroup {
public:
    static inline const std::filesystem::path controllerRoot = "/sys/fs/cgroup/cpu";

    // Whether groups can be made here: root, and the cpu controller of cgroup v1.
    static bool available() { return ::geteuid() == 0 && std::filesystem::exists(controllerRoot / "cpu.shares"); }

    // The CPUWeight= of a unit file, or 100 (systemd's default) without one.
    static long unitWeight(const std::filesystem::path& unit) {
        std::ifstream in(unit);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("CPUWeight=", 0) == 0) return std::stol(line.substr(10));
        }
        return 100;
    }

    // What systemd writes to cpu.shares for a CPUWeight on cgroup v1.
    static long sharesOfWeight(long weight) { return std::clamp(weight * 1024 / 100, 2L, 262144L); }

    CpuGroup(const std::string& name, long shares) : path_(controllerRoot / name) {
        std::filesystem::create_directory(path_);
        write(path_ / "cpu.shares", std::to_string(shares));
    }
    ~CpuGroup() {
        std::ifstream processes(path_ / "cgroup.procs");
        for (std::string pid; std::getline(processes, pid);) {
            std::ofstream(controllerRoot / "cgroup.procs") << pid << std::flush;
        }
        ::rmdir(path_.c_str());
    }
    CpuGroup(const CpuGroup&) = delete;
    CpuGroup& operator=(const CpuGroup&) = delete;

    // Moves a process (with all its threads) into the group; its children
    // started afterwards are in it too.
    void add(pid_t process) const { write(path_ / "cgroup.procs", std::to_string(process)); }

private:
    static void write(const std::filesystem::path& path, const std::string& text) {
        std::ofstream out(path);
        out << text;
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
    }

    std::filesystem::path path_;
};

}  // namespace ferrow::test
