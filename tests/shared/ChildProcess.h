#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/FileContents.h"

extern char** environ;

namespace ferrow::test {

// Starts the program args[0] with the arguments that follow.
inline pid_t spawnProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("posix_spawn failed");
    }
    return pid;
}

// Runs one test of this binary in a child process; extra arguments are read
// back by the child with childArgument().
inline pid_t spawnTest(const std::string& testName, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=" + testName, "--gtest_also_run_disabled_tests"};
    args.insert(args.end(), extra.begin(), extra.end());
    return spawnProgram(std::move(args));
}

// Exit code of the child, or -1 when it did not exit normally.
inline int waitForChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The value of "--name=value" on this process's command line.
inline std::optional<std::string> childArgument(const std::string& name) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    std::string prefix = "--" + name + "=";
    while (std::getline(in, arg, '\0')) {
        if (arg.rfind(prefix, 0) == 0) return arg.substr(prefix.size());
    }
    return std::nullopt;
}

}  // namespace ferrow::test
