// The peer check through real Unix-socket calls from child processes: an
// allowed executable started with a variable that loads code (the dynamic
// loader's, OpenSSL's, Qt's ...) set, or traced, may run code that is not its own
// and is refused.

#include "platform/RpcPeerCheck.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/CaptureLogSink.h"
#include "platform/RpcClient.h"
#include "platform/RpcError.h"
#include "platform/RpcServer.h"
#include "shared/ChildProcess.h"
#include "support/TempDir.h"

extern char** environ;

using namespace ferrow::platform;
using ferrow::test::TempDir;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Exit codes of the child call below.
constexpr int answered = 0;
constexpr int refused = 2;
constexpr int failed = 3;
constexpr int neverTraced = 4;

// The call made in the child process: connects to --socket=PATH and reports
// through its exit code whether a reply came. With --wait-traced=1 it first
// waits until a tracer is attached.
TEST(RpcPeerCheckChild, DISABLED_Call) {
    auto socket = ferrow::test::childArgument("socket");
    if (!socket) _exit(failed);
    if (ferrow::test::childArgument("wait-traced")) {
        bool traced = false;
        for (int i = 0; i < 1000 && !traced; ++i) {
            std::ifstream status("/proc/self/status");
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("TracerPid:", 0) == 0) traced = std::stol(line.substr(10)) != 0;
            }
            if (!traced) std::this_thread::sleep_for(10ms);
        }
        if (!traced) _exit(neverTraced);
    }
    int code = failed;
    try {
        RpcClient client(*socket, Logger("child", "RpcClient", {}));
        code = client.callSync("echo", {{"value", 1}}, 20s) == json{{"value", 1}} ? answered : failed;
    } catch (const RpcError& error) {
        code = error.kind() == RpcError::Kind::disconnected ? refused : failed;
    } catch (...) {
        code = failed;
    }
    // _exit: a traced child could not run the leak checker's own ptrace at exit.
    _exit(code);
}

class RpcPeerCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        RpcServer::Options options{dir / "peer.sock",
                                   RpcPeerCheck(std::nullopt, {std::filesystem::read_symlink("/proc/self/exe")}), 0660,
                                   std::nullopt};
        server = std::make_unique<RpcServer>(
            std::move(options), queue,
            [](const std::string&, const json& args, RpcServer::Reply reply) { reply.send(args); },
            Logger("test", "RpcServer", {log}));
        server->start();
    }

    // Starts the child call with this process's environment less the
    // loader's variables, plus `extra`.
    pid_t startChild(const std::vector<std::string>& extra, bool waitTraced = false) {
        std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=RpcPeerCheckChild.DISABLED_Call",
                                         "--gtest_also_run_disabled_tests", "--socket=" + dir.file("peer.sock")};
        if (waitTraced) args.push_back("--wait-traced=1");
        std::vector<std::string> environment(extra);
        for (char** entry = environ; *entry; ++entry) {
            const std::string text(*entry);
            const std::string single = text + '\0';
            if (!RpcPeerCheck::codeLoadingVariableIn(single)) environment.push_back(text);
        }
        std::vector<char*> argv, envp;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The loader's warning about a missing library goes to the child's log.
        posix_spawn_file_actions_addopen(&actions, 1, dir.file("child.out").c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        int result = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0) throw std::runtime_error("posix_spawn failed");
        return pid;
    }

    // The child's exit code; a traced child stopped by a signal is let go on.
    static int waitForExit(pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t got = ::waitpid(pid, &status, WNOHANG | __WALL);
            if (got == pid && WIFSTOPPED(status)) {
                ::ptrace(PTRACE_CONT, pid, nullptr, WSTOPSIG(status));
                continue;
            }
            if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(5ms);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, __WALL);
        return -1;
    }

    TempDir dir;
    std::shared_ptr<CaptureLogSink> log = std::make_shared<CaptureLogSink>();
    SerialQueue queue{"test.peercheck"};
    std::unique_ptr<RpcServer> server;
};

}  // namespace

TEST_F(RpcPeerCheckTest, AllowedExecutableStartedWithCodeLoadingVariablesIsRefused) {
    struct Row {
        std::string variable;
        int expected;
        std::string reason;
    };
    // Paths that do not exist: the loader only warns and the child runs on.
    const std::vector<Row> rows = {
        {"", answered, ""},
        {"LD_PRELOAD=", answered, ""},
        {"LD_PRELOAD=/nonexistent/libferrow-probe.so", refused, "was started with LD_PRELOAD set"},
        {"LD_AUDIT=/nonexistent/libferrow-audit.so", refused, "was started with LD_AUDIT set"},
        {"LD_LIBRARY_PATH=/nonexistent", refused, "was started with LD_LIBRARY_PATH set"},
        // Variables with which the libraries load code of their own choosing.
        {"OPENSSL_CONF=/nonexistent/ferrow-probe.cnf", refused, "was started with OPENSSL_CONF set"},
        {"OPENSSL_MODULES=/nonexistent", refused, "was started with OPENSSL_MODULES set"},
        {"QT_PLUGIN_PATH=/nonexistent", refused, "was started with QT_PLUGIN_PATH set"},
        {"QML2_IMPORT_PATH=/nonexistent", refused, "was started with QML2_IMPORT_PATH set"},
        {"GCONV_PATH=/nonexistent", refused, "was started with GCONV_PATH set"},
        {"OPENSSL_CONF=", answered, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.variable);
        log->clear();
        std::vector<std::string> extra;
        if (!row.variable.empty()) extra.push_back(row.variable);
        pid_t pid = startChild(extra);
        EXPECT_EQ(waitForExit(pid), row.expected) << ferrow::test::readText(dir / "child.out");
        if (!row.reason.empty()) {
            EXPECT_TRUE(log->contains("Refused Rpc connection from pid " + std::to_string(pid)));
            EXPECT_TRUE(log->contains("pid " + std::to_string(pid) + " " + row.reason));
        }
    }
}

TEST_F(RpcPeerCheckTest, TracedPeerIsRefused) {
    pid_t pid = startChild({}, true);
    if (::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) {
        int error = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        GTEST_SKIP() << "ptrace is not permitted here: " << std::strerror(error);
    }
    EXPECT_EQ(waitForExit(pid), refused) << ferrow::test::readText(dir / "child.out");
    EXPECT_TRUE(log->contains("pid " + std::to_string(pid) + " is traced by pid "));
}

// Every listed variable refuses, wherever it stands among the others; the
// empty value, a name that only begins like one, and a value that names one
// do not.
TEST(RpcPeerCheckVariables, EveryCodeLoadingVariableIsFoundInAnEnvironment) {
    using namespace std::string_literals;
    using namespace std::string_view_literals;
    const auto& variables = RpcPeerCheck::codeLoadingVariables();
    for (const std::string_view variable : {"LD_PRELOAD="sv, "GCONV_PATH="sv, "OPENSSL_CONF="sv, "OPENSSL_MODULES="sv,
                                           "OPENSSL_ENGINES="sv, "QT_PLUGIN_PATH="sv, "QML_IMPORT_PATH="sv,
                                           "QML2_IMPORT_PATH="sv}) {
        EXPECT_NE(std::find(variables.begin(), variables.end(), variable), variables.end()) << variable;
    }
    for (const std::string_view variable : variables) {
        SCOPED_TRACE(std::string(variable));
        ASSERT_TRUE(variable.ends_with('='));
        const std::string name(variable.substr(0, variable.size() - 1));
        const std::string set = std::string(variable) + "/home/someone/code";
        EXPECT_EQ(RpcPeerCheck::codeLoadingVariableIn(set), name);
        EXPECT_EQ(RpcPeerCheck::codeLoadingVariableIn("HOME=/home/someone\0"s + set + "\0LANG=C\0"s), name);
        EXPECT_EQ(RpcPeerCheck::codeLoadingVariableIn("HOME=/home/someone\0"s + set), name);
        EXPECT_EQ(RpcPeerCheck::codeLoadingVariableIn("LANG=C\0"s + std::string(variable) + "\0"s), std::nullopt);
        EXPECT_EQ(RpcPeerCheck::codeLoadingVariableIn("X" + set + "\0"s), std::nullopt);
        EXPECT_EQ(RpcPeerCheck::codeLoadingVariableIn("NOTE="s + set + "\0"s), std::nullopt);
    }
}
