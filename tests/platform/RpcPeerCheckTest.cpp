// The peer check through real Unix-socket calls from child processes: an
// allowed executable started with a variable that loads code (the dynamic
// loader's, OpenSSL's, Qt's ...) set, traced, or with a file mapped executable
// that another account could have written, may run code that is not its own
// and is refused.

#include "platform/RpcPeerCheck.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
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
constexpr int notLoaded = 5;
constexpr int notScrubbed = 6;

// The module of probe/PeerProbeModule.cpp as the child sees it mapped.
constexpr std::string_view probeName = "ferrow_peer_probe";

bool mapsProbe() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions;
        fields >> range >> permissions;
        if (permissions.size() > 2 && permissions[2] == 'x' && line.find(probeName) != std::string::npos) return true;
    }
    return false;
}

// Loads the module the way --load=HOW says: "dlopen" (the file at --module),
// "memfd" (its bytes copied into a memfd), "jit" (code that is no ELF image
// mapped from a memfd, as a JIT compiler does), "gss" (GSSAPI reads the
// configuration that GSS_MECH_CONFIG names, which names the module), or
// "preload" (already loaded through LD_PRELOAD, which it scrubbed). With
// --unlink the file is removed once loaded. False when it is not mapped.
bool loadProbe(const std::string& how) {
    const auto module = ferrow::test::childArgument("module");
    if (how == "dlopen") {
        if (!module || !::dlopen(module->c_str(), RTLD_NOW)) return false;
    } else if (how == "memfd") {
        const std::string bytes = module ? ferrow::test::readText(*module) : std::string();
        const int fd = ::memfd_create("ferrow_peer_probe", MFD_CLOEXEC);
        if (bytes.empty() || fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            return false;
        }
        if (!::dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW)) return false;
    } else if (how == "jit") {
        // Generated code in a memfd, as Qt's QML JIT keeps it: no ELF image.
        const int fd = ::memfd_create("JITCode:ferrow_peer_probe", MFD_CLOEXEC);
        const std::string code(4096, '\xc3');  // ret
        if (fd < 0 || ::write(fd, code.data(), code.size()) != static_cast<ssize_t>(code.size()) ||
            ::mmap(nullptr, code.size(), PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0) == MAP_FAILED) {
            return false;
        }
    } else if (how == "gss") {
        // As Qt's network library does when a server answers "Negotiate".
        void* gssapi = ::dlopen("libgssapi_krb5.so.2", RTLD_NOW);
        using IndicateMechs = uint32_t (*)(uint32_t*, void**);
        auto indicate = gssapi ? reinterpret_cast<IndicateMechs>(::dlsym(gssapi, "gss_indicate_mechs")) : nullptr;
        if (!indicate) return false;
        uint32_t minor = 0;
        void* mechanisms = nullptr;
        indicate(&minor, &mechanisms);
    } else if (how == "preload") {
        std::ifstream in("/proc/self/environ", std::ios::binary);
        const std::string environment((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (environment.find("LD_PRELOAD=") != std::string::npos) _exit(notScrubbed);
    }
    if (module && ferrow::test::childArgument("unlink")) ::unlink(module->c_str());
    return mapsProbe();
}

// The call made in the child process: connects to --socket=PATH and reports
// through its exit code whether a reply came. With --wait-traced=1 it first
// waits until a tracer is attached; with --load=HOW it first loads the probe
// module (see loadProbe), or with --load-after=HOW after a first call that
// must be answered, then calls again on the same connection.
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
    if (auto how = ferrow::test::childArgument("load"); how && !loadProbe(*how)) _exit(notLoaded);
    const auto loadAfter = ferrow::test::childArgument("load-after");
    int code = failed;
    try {
        RpcClient client(*socket, Logger("child", "RpcClient", {}));
        code = client.callSync("echo", {{"value", 1}}, 20s) == json{{"value", 1}} ? answered : failed;
        if (loadAfter && code == answered) {
            if (!loadProbe(*loadAfter)) _exit(notLoaded);
            code = client.callSync("echo", {{"value", 2}}, 20s) == json{{"value", 2}} ? answered : failed;
        }
    } catch (const RpcError& error) {
        code = error.kind() == RpcError::Kind::disconnected ? refused : failed;
    } catch (...) {
        code = failed;
    }
    // _exit: a traced child could not run the leak checker's own ptrace at exit.
    _exit(code);
}

// The other account the children run as where the test runs as root, and the
// group the server allows them by.
constexpr uid_t otherUid = 65534;
constexpr gid_t otherGid = 65534;

bool runsAsRoot() { return ::geteuid() == 0; }

class RpcPeerCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Children as another account need to reach the socket and their files.
        std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
        const gid_t clients = runsAsRoot() ? otherGid : ::getegid();
        RpcServer::Options options{dir / "peer.sock", RpcPeerCheck(clients, {self}), 0660,
                                   runsAsRoot() ? std::optional<gid_t>(otherGid) : std::nullopt};
        options.logInterval = std::chrono::milliseconds(0);  // each case's refusal logged
        server = std::make_unique<RpcServer>(
            std::move(options), queue,
            [](const std::string&, const json& args, RpcServer::Reply reply) { reply.send(args); },
            Logger("test", "RpcServer", {log}));
        server->start();
    }

    // Starts the child call with this process's environment less the
    // loader's variables, plus `extra` and `arguments`; `asOther` runs it as
    // another account of the allowed group where the test runs as root.
    pid_t startChild(const std::vector<std::string>& extra, bool waitTraced = false,
                     const std::vector<std::string>& arguments = {}, bool asOther = false) {
        std::vector<std::string> args;
        for (const std::string& arg : {self.string(), std::string("--gtest_filter=RpcPeerCheckChild.DISABLED_Call"),
                                       std::string("--gtest_also_run_disabled_tests"),
                                       "--socket=" + dir.file("peer.sock")}) {
            args.push_back(arg);
        }
        if (waitTraced) args.push_back("--wait-traced=1");
        args.insert(args.end(), arguments.begin(), arguments.end());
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
        if (asOther && runsAsRoot()) {
            posix_spawn_file_actions_destroy(&actions);
            // Not through a program such as setpriv: LD_PRELOAD would load the
            // module there first, and it would scrub the variable for the child.
            const int out = ::open(dir.file("child.out").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (out < 0) throw std::runtime_error("cannot open the child's log");
            pid = ::fork();
            if (pid == 0) {
                if (::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(otherGid) != 0 ||
                    ::setuid(otherUid) != 0) {
                    ::_exit(120);
                }
                ::execve(argv[0], argv.data(), envp.data());
                ::_exit(127);
            }
            ::close(out);
            if (pid < 0) throw std::runtime_error("fork failed");
            return pid;
        }
        int result = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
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
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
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
    // Under /tmp anyone may make them; under root's folders only root could.
    const std::string tmp = dir.path().string();
    const std::string set = " set to a place not only root can change";
    const std::vector<Row> rows = {
        {"", answered, ""},
        {"LD_PRELOAD=", answered, ""},
        {"LD_PRELOAD=" + tmp + "/libferrow-probe.so", refused, "was started with LD_PRELOAD" + set},
        {"LD_AUDIT=" + tmp + "/libferrow-audit.so", refused, "was started with LD_AUDIT" + set},
        {"LD_LIBRARY_PATH=" + tmp, refused, "was started with LD_LIBRARY_PATH" + set},
        {"LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu:/nonexistent", answered, ""},
        // Variables with which the libraries load code of their own choosing.
        {"OPENSSL_CONF=" + tmp + "/ferrow-probe.cnf", refused, "was started with OPENSSL_CONF" + set},
        {"OPENSSL_MODULES=" + tmp, refused, "was started with OPENSSL_MODULES" + set},
        {"QT_PLUGIN_PATH=" + tmp, refused, "was started with QT_PLUGIN_PATH" + set},
        {"QT_PLUGIN_PATH=/nonexistent", answered, ""},
        {"QML2_IMPORT_PATH=relative/qml", refused, "was started with QML2_IMPORT_PATH" + set},
        {"GCONV_PATH=" + tmp, refused, "was started with GCONV_PATH" + set},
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

namespace {

// Whether `path` and every folder above it are root's and writable by no
// other account.
bool onlyRootWritesUpFrom(std::filesystem::path path) {
    for (;; path = path.parent_path()) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || info.st_uid != 0 || (info.st_mode & S_IWOTH) ||
            ((info.st_mode & S_IWGRP) && info.st_gid != 0)) {
            return false;
        }
        if (!path.has_relative_path()) return true;
    }
}

void copyModule(const std::filesystem::path& to) {
    std::filesystem::copy_file(FERROW_PEER_PROBE_MODULE, to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms(0755));
}

}  // namespace

// A peer of the allowed group running the allowed executable, with none of
// the listed variables set (or its own scrubbed), that has a module mapped
// from a file or folder another account could have written, or from a memfd:
// refused, however the module came in, also when it comes in after a first
// call. Root's files in root's folders pass, also once deleted (a library a
// package update replaced), and so does JIT code in a memfd (Qt's QML).
TEST_F(RpcPeerCheckTest, APeerRunningCodeFromAFileNotOnlyRootCanWriteIsRefused) {
    namespace fs = std::filesystem;
    const fs::path moduleName = fs::path(FERROW_PEER_PROBE_MODULE).filename();
    // The other account's home folder, and a folder every account can write.
    const fs::path home = dir / "home";
    const fs::path shared = dir / "shared";
    fs::create_directories(home);
    fs::create_directories(shared);
    copyModule(home / moduleName);
    copyModule(shared / moduleName);
    fs::permissions(shared, fs::perms(0777));
    if (runsAsRoot()) {
        ASSERT_EQ(::chown(home.c_str(), otherUid, otherGid), 0);
        ASSERT_EQ(::chown((home / moduleName).c_str(), otherUid, otherGid), 0);
    }
    const fs::path mechanisms = home / "gss-mech.conf";
    ferrow::test::writeText(mechanisms, "ferrow_peer_probe 1.3.6.1.4.1.55555.1 " + (home / moduleName).string() +
                                            " <interposer>\n");
    const std::string inHome = (home / moduleName).string();
    // The module placed in a folder only root can write, as the system's own are.
    const fs::path rootFolder = fs::path(FERROW_PEER_PROBE_MODULE).parent_path() / ("peer-probe-" + std::to_string(::getpid()));
    fs::create_directories(rootFolder);
    struct RemoveRootFolder {
        fs::path path;
        ~RemoveRootFolder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } removeRootFolder{rootFolder};
    copyModule(rootFolder / moduleName);
    const bool rootsOwn = runsAsRoot() && onlyRootWritesUpFrom(rootFolder);
    // The sanitizers' runtime must come first unless told otherwise.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string preloadable = std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                                    "verify_asan_link_order=0";

    struct Row {
        std::string name;
        std::vector<std::string> environment;
        std::vector<std::string> arguments;
        int expected;
        std::string reason;  // after "pid N "
        bool needsRootsOwnFolder = false;
    };
    const std::vector<Row> rows = {
        {"nothing loaded", {}, {}, answered, ""},
        {"a GSSAPI mechanism from the home folder through GSS_MECH_CONFIG",
         {"GSS_MECH_CONFIG=" + mechanisms.string()},
         {"--load=gss"},
         refused,
         "runs code from " + inHome + ", which not only root can write"},
        {"LD_PRELOAD of a module from the home folder that scrubs its variable",
         {"LD_PRELOAD=" + inHome, preloadable},
         {"--load=preload"},
         refused,
         "runs code from " + inHome + ", which not only root can write"},
        {"dlopen() from a folder every account can write",
         {},
         {"--load=dlopen", "--module=" + (shared / moduleName).string()},
         refused,
         "runs code from " + (shared / moduleName).string() + " in " + shared.string() +
             ", a folder not only root can write"},
        {"a module from the home folder deleted once loaded",
         {},
         {"--load=dlopen", "--module=" + inHome, "--unlink=1"},
         refused,
         "runs code from a deleted file, " + inHome},
        // Only root sees what a memfd holds: without it, it counts as JIT code.
        {"a library in a memfd",
         {},
         {"--load=memfd", "--module=" + inHome},
         runsAsRoot() ? refused : answered,
         runsAsRoot() ? "runs code from a memfd holding a program or library (/memfd:ferrow_peer_probe" : ""},
        {"JIT code in a memfd", {}, {"--load=jit"}, answered, ""},
        {"dlopen() from the home folder after a first call",
         {},
         {"--load-after=dlopen", "--module=" + inHome},
         refused,
         "runs code from " + inHome + ", which not only root can write"},
        {"LD_PRELOAD of root's module in root's folder, scrubbed",
         {"LD_PRELOAD=" + (rootFolder / moduleName).string(), preloadable},
         {"--load=preload"},
         answered,
         "",
         true},
        {"root's module deleted once loaded",
         {},
         {"--load=dlopen", "--module=" + (rootFolder / moduleName).string(), "--unlink=1"},
         answered,
         "",
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRootsOwnFolder && !rootsOwn) {
            std::cout << "not run (the build tree is not root's alone): " << row.name << std::endl;
            continue;
        }
        // Put back what a row before removed.
        if (!fs::exists(rootFolder / moduleName)) copyModule(rootFolder / moduleName);
        if (!fs::exists(home / moduleName)) {
            copyModule(home / moduleName);
            if (runsAsRoot()) {
                ASSERT_EQ(::chown((home / moduleName).c_str(), otherUid, otherGid), 0);
            }
        }
        log->clear();
        const pid_t pid = startChild(row.environment, false, row.arguments, true);
        EXPECT_EQ(waitForExit(pid), row.expected) << ferrow::test::readText(dir / "child.out");
        if (!row.reason.empty()) {
            EXPECT_TRUE(log->contains("pid " + std::to_string(pid) + " " + row.reason)) << row.reason;
        }
    }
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
