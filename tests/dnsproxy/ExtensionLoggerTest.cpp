/*
 * Checks how the extension log file is written, rotated, reopened and refused, first on a logger
 * in the test process and then, when PROXY_PATH is defined, through the real proxy executable. The
 * in-process tests write records, call flush and only then read the file back. Situations in which
 * an open could hang run in a child process, so that a bounded wait turns a hang into a failure.
 * The process tests start the proxy, wait for its ready line in a separate log, and stop it with
 * SIGTERM before judging its stderr.
 */
#include "dnsproxy/ExtensionLogger.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "shared/ChildProcess.h"
#include "support/DnsTestClient.h"
#include "support/TempDir.h"

namespace ferrow::dnsproxy {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened yields an empty string, so a check that some text is absent also
// passes for a missing file. The tests pair such checks with one for text that must be there.
std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

platform::LogRecord record(platform::LogLevel level, std::string category, std::string message) {
    return {std::chrono::system_clock::now(), level, "test", std::move(category), std::move(message)};
}

TEST(ExtensionLoggerTest, WritesTaggedLinesAndTheLevelChangeLine) {
    test::TempDir dir;
    ExtensionLogger logger(dir.path(), shared::LoggingLevel::normal);
    logger.write(record(platform::LogLevel::warning, "PROXY", "hello"));
    logger.setLoggingLevel(shared::LoggingLevel::verbose);
    logger.setLoggingLevel(shared::LoggingLevel::verbose);  // unchanged: no line
    logger.flush();
    auto text = slurp(dir / ExtensionLogger::fileName);
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    // The constructor accounts for the first of the three lines: starting at normal is logged as a
    // change from 0 to 1, ahead of the record written after it.
    ASSERT_EQ(all.size(), 3u) << text;
    EXPECT_NE(all[0].find("] [INFO] [CONFIG] Logging level changed: 0 -> 1"), std::string::npos);
    EXPECT_NE(all[1].find("] [WARN] [PROXY] hello"), std::string::npos);
    EXPECT_NE(all[2].find("] [INFO] [CONFIG] Logging level changed: 1 -> 2"), std::string::npos);
    // The last three digits of the millisecond count, 347, become the fraction of the second, and
    // the time is printed in UTC.
    EXPECT_EQ(ExtensionLogger::formatLine(std::chrono::system_clock::time_point(std::chrono::milliseconds(
                                              1777886102347)),
                                          "NOTICE", "STARTUP", "=== DNS Proxy Starting ==="),
              "[2026-05-04T09:15:02.347Z] [NOTICE] [STARTUP] === DNS Proxy Starting ===\n");
    // Mode 0640: the owner reads and writes, the group reads, others get nothing.
    EXPECT_EQ(fs::status(dir / ExtensionLogger::fileName).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(ExtensionLoggerTest, RotatesPastTheSizeLimitKeepingThreeBackups) {
    test::TempDir dir;
    const auto base = (dir / ExtensionLogger::fileName).string();
    std::ofstream(base + ".1") << "old1\n";
    std::ofstream(base + ".2") << "old2\n";
    {
        std::ofstream(base) << std::string(100, 'x');  // exactly the limit: no rotation
    }
    // The third argument is the size limit in bytes. The size is compared before a record is
    // written, so a file of exactly 100 bytes still takes one more line and only the next write
    // rotates.
    ExtensionLogger logger(dir.path(), shared::LoggingLevel::minimal, 100);
    logger.write(record(platform::LogLevel::error, "A", "first"));  // file is 100 bytes: stays
    logger.flush();
    EXPECT_NE(slurp(base).find("first"), std::string::npos);
    logger.write(record(platform::LogLevel::error, "A", "second"));  // past the limit: rotates first
    logger.flush();
    EXPECT_EQ(slurp(base).find("first"), std::string::npos);
    EXPECT_NE(slurp(base).find("second"), std::string::npos);
    // Each file moved up one place: the 100 x's with "first" became .1, the old .1 became .2 and
    // the old .2 became .3.
    EXPECT_NE(slurp(base + ".1").find("first"), std::string::npos);
    EXPECT_EQ(slurp(base + ".2"), "old1\n");
    EXPECT_EQ(slurp(base + ".3"), "old2\n");
    // Another rotation drops the oldest.
    logger.write(record(platform::LogLevel::error, "A", std::string(120, 'y')));
    // The file holding "second" was still below 100 bytes, so the 120 y's were added to it. That
    // pushed it past the limit, and this write causes the one further rotation: old1 moves from .2
    // to .3 and old2 is gone.
    logger.write(record(platform::LogLevel::error, "A", "third"));
    logger.flush();
    EXPECT_NE(slurp(base).find("third"), std::string::npos);
    EXPECT_EQ(slurp(base + ".3"), "old1\n");
    EXPECT_FALSE(fs::exists(base + ".4"));
}

TEST(ExtensionLoggerTest, RefusesASymlinkPlantedAtItsPath) {
    test::TempDir dir;
    std::ofstream(dir / "victim") << "precious\n";
    fs::create_symlink(dir / "victim", dir / ExtensionLogger::fileName);
    ExtensionLogger logger(dir.path(), shared::LoggingLevel::minimal);
    logger.write(record(platform::LogLevel::error, "A", "should not land"));
    logger.flush();
    // The logger must end up closed, not merely leave the target alone.
    EXPECT_FALSE(logger.isOpen());
    EXPECT_EQ(slurp(dir / "victim"), "precious\n");
}

TEST(ExtensionLoggerTest, SymlinkSwappedInAfterOpeningIsNotFollowed) {
    test::TempDir dir;
    ExtensionLogger logger(dir.path(), shared::LoggingLevel::minimal);
    logger.write(record(platform::LogLevel::error, "A", "one"));
    logger.flush();
    std::ofstream(dir / "victim") << "precious\n";
    // The logger has already opened its file, so this tests the path being replaced between two
    // writes rather than at the first open. Where "two" ends up is left open; only the link's
    // target is checked.
    fs::remove(dir / ExtensionLogger::fileName);
    fs::create_symlink(dir / "victim", dir / ExtensionLogger::fileName);
    logger.write(record(platform::LogLevel::error, "A", "two"));
    logger.flush();
    EXPECT_EQ(slurp(dir / "victim"), "precious\n");
}

TEST(ExtensionLoggerTest, ReopensWhenThePathVanished) {
    test::TempDir dir;
    ExtensionLogger logger(dir.path(), shared::LoggingLevel::minimal);
    logger.write(record(platform::LogLevel::error, "A", "before"));
    logger.flush();
    fs::remove(dir / ExtensionLogger::fileName);
    // The first file has lost its name, so a logger that kept writing to its old descriptor would
    // leave nothing at the path. The new file must hold "after" alone.
    logger.write(record(platform::LogLevel::error, "A", "after"));
    logger.flush();
    auto text = slurp(dir / ExtensionLogger::fileName);
    EXPECT_NE(text.find("after"), std::string::npos);
    EXPECT_EQ(text.find("before"), std::string::npos);
}

// Waits for the child up to `limit`; kills it when it is still running then.
// Its exit code, or -1 when it did not exit by itself.
int waitBounded(pid_t pid, std::chrono::milliseconds limit) {
    // Polls every 10 ms instead of blocking in waitpid. The child is checked before the deadline,
    // so one that has just finished still reports its own exit code. A child ended by a signal
    // gives -1 too.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Any error but an interrupted call, such as there being no such child, would repeat for
        // ever, so it ends the wait.
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            // A killed child still has to be reaped, or it would remain as a zombie.
            test::waitForChild(pid);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Child of the test below: a logger whose name is a FIFO with no reader.
TEST(ExtensionLoggerChild, DISABLED_OpensWithAFifoAtItsName) {
    // The DISABLED_ prefix keeps this test out of ordinary runs; the parent test starts it by name
    // and passes the directory as an argument.
    auto dir = test::childArgument("log-dir");
    ASSERT_TRUE(dir);
    ExtensionLogger logger(*dir, shared::LoggingLevel::minimal);
    logger.write(record(platform::LogLevel::error, "A", "not into the FIFO"));
    logger.flush();
    EXPECT_FALSE(logger.isOpen());
    // This is the text for ENXIO, which a non-blocking open for writing gives on a FIFO without a
    // reader. A blocking open would wait here instead.
    EXPECT_EQ(logger.openError(), "No such device or address");
}

TEST(ExtensionLoggerTest, AFifoAtItsNameIsRefusedWithoutBlocking) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / ExtensionLogger::fileName).c_str(), 0600), 0);
    pid_t child = test::spawnTest("ExtensionLoggerChild.DISABLED_OpensWithAFifoAtItsName",
                                  {"--log-dir=" + dir.path().string()});
    // A child stuck in open is killed after 20 seconds and gives -1, so the test fails instead of
    // hanging.
    EXPECT_EQ(waitBounded(child, std::chrono::seconds(20)), 0);

    // With a reader on the FIFO the open succeeds, and the file is still refused.
    int reader = ::open((dir / ExtensionLogger::fileName).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // Now ENXIO no longer stops the open, so the refusal has to come from looking at what was
    // opened, hence the different error text below.
    ExtensionLogger logger(dir.path(), shared::LoggingLevel::minimal);
    logger.write(record(platform::LogLevel::error, "A", "not into the FIFO"));
    logger.flush();
    EXPECT_FALSE(logger.isOpen());
    EXPECT_EQ(logger.openError(), "not a regular file owned by this user");
    char byte;
    // A result of 0 means end of file: the FIFO is empty and no writer holds it. Had the logger
    // kept its end open, this non-blocking read would return -1.
    EXPECT_EQ(::read(reader, &byte, 1), 0);  // nothing was written into it
    ::close(reader);
}

#ifdef PROXY_PATH

// The proxy executable on a loopback port with its stderr in a file.
struct ProxyProcess {
    // Held by reference, so the directory must be declared before the process and outlive it.
    test::TempDir& dir;
    // Positive only while there is a child that has not been reaped. Every path that reaps it sets
    // this back to -1, so that a signal cannot reach a later process with the same number.
    pid_t pid = -1;

    // Starts it (a taken port is tried again); false when it never got ready.
    // `beforeExec` runs in the child just before the program starts.
    bool start(const std::vector<std::string>& extra, void (*beforeExec)() = nullptr) {
        std::filesystem::create_directories(dir / "support");
        std::filesystem::create_directories(dir / "run");
        std::ofstream(dir / "resolv.conf") << "nameserver 127.0.0.254\n";
        std::ofstream(dir / "support" / "config.json") << R"({"loggingLevel": 1})";
        for (int attempt = 0; attempt < 5; ++attempt) {
            // A ready line left by an earlier attempt would otherwise be taken for this one's.
            std::filesystem::remove(dir / "proxy.log");
            std::vector<std::string> args = {PROXY_PATH, "--support-dir", dir.file("support"), "--run-dir",
                                             dir.file("run"), "--listen",
                                             "127.0.0.1:" + std::to_string(test::randomHighPort()), "--resolv-conf",
                                             dir.file("resolv.conf"), "--log-file", dir.file("proxy.log")};
            args.insert(args.end(), extra.begin(), extra.end());
            // The pointers refer to the strings in args, which must not change before execv. The
            // closing null marks the end of the list.
            std::vector<char*> argv;
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            const std::string errors = dir.file("stderr");
            pid = ::fork();
            if (pid < 0) return false;
            if (pid == 0) {
                // O_TRUNC makes the file hold the stderr of the latest attempt only, which the
                // tests that count messages rely on.
                int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (err >= 0) ::dup2(err, 2);
                // Runs after stderr has been redirected, so a message from the hook lands in the
                // file that start reads below.
                if (beforeExec) beforeExec();
                ::execv(argv[0], argv.data());
                ::_exit(127);
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < deadline) {
                if (test::readText(dir / "proxy.log").find("DNS Proxy ready") != std::string::npos) return true;
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    pid = -1;
                    break;  // port taken (or no namespace): perhaps another try
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // Still running at the deadline but never ready: this is not a taken port, so there is
            // no further attempt.
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                test::waitForChild(pid);
                pid = -1;
                return false;
            }
            // A missing mount namespace would fail the same way each time, so the retries end
            // here.
            if (test::readText(dir / "stderr").find("no namespace") != std::string::npos) return false;
        }
        return false;
    }
    // SIGTERM; the exit code, or -1 when it had to be killed.
    int stop() {
        if (pid < 0) return -1;
        ::kill(pid, SIGTERM);
        int code = waitBounded(pid, std::chrono::seconds(20));
        // waitBounded has reaped the child, or killed it first, so the destructor must not signal
        // this pid again.
        pid = -1;
        return code;
    }
    // Covers a test that leaves early through a failed assertion without calling stop.
    ~ProxyProcess() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            test::waitForChild(pid);
        }
    }
};

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Resumes one character after each match, so overlapping matches count as well.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(ExtensionLogProcessTest, AnUnusableLogNeitherBlocksNorStopsTheProxy) {
    struct Case {
        const char* name;
        void (*prepare)(const std::filesystem::path& logs);
    };
    const Case cases[] = {
        {"FIFO at the log's name",
         [](const std::filesystem::path& logs) {
             std::filesystem::create_directories(logs);
             ASSERT_EQ(::mkfifo((logs / ExtensionLogger::fileName).c_str(), 0600), 0);
         }},
        {"log directory under a file",
         [](const std::filesystem::path& logs) { std::ofstream(logs.parent_path()) << "x"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // The case's name selects the path, so renaming the FIFO case would change what it tests.
        // In the other case "file" is created as a regular file, and "logs" cannot be made beneath
        // it.
        const auto logs = std::string(c.name).starts_with("FIFO") ? dir / "logs" : dir / "file" / "logs";
        c.prepare(logs);
        ProxyProcess proxy{dir};
        ASSERT_TRUE(proxy.start({"--log-dir", logs.string()})) << test::readText(dir / "stderr");
        EXPECT_EQ(proxy.stop(), 0);  // SIGTERM is honoured
        const auto errors = test::readText(dir / "stderr");
        // Exactly one complaint is expected for the whole run, however many records the proxy
        // tries to log.
        EXPECT_EQ(occurrences(errors, "cannot open the extension log " + (logs / ExtensionLogger::fileName).string()),
                  1u)
            << errors;
    }
}

// In a mount namespace of its own, with an empty tmpfs over /var/log.
void privateVarLog() {
    // The order matters: after unshare the mounts may still be shared with the machine, so they
    // are made private before the tmpfs is mounted. Otherwise the new mount could spread back to
    // the real /var/log.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/var/log", "tmpfs", 0, "mode=0755") != 0) {
        const char message[] = "no namespace\n";
        // The text is what start and the test look for; the exit status is not examined. The size
        // leaves out the terminating zero.
        ssize_t ignored = ::write(2, message, sizeof message - 1);
        (void)ignored;
        ::_exit(77);
    }
}

TEST(ExtensionLogProcessTest, WithoutLogDirTheLogGoesToVarLog) {
    test::TempDir dir;
    ProxyProcess proxy{dir};
    if (!proxy.start({}, privateVarLog)) {
        if (test::readText(dir / "stderr").find("no namespace") != std::string::npos) {
            GTEST_SKIP() << "needs a mount namespace (root)";
        }
        FAIL() << test::readText(dir / "stderr");
    }
    // Seen through the process's own root, so the machine's /var/log is never touched.
    const auto log = "/proc/" + std::to_string(proxy.pid) + "/root/var/log/" + ExtensionLogger::fileName;
    std::string text;
    // The startup line may reach this file after start has returned, so it is polled up to 500
    // times at 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && text.find("=== DNS Proxy Starting ===") == std::string::npos; ++i) {
        text = test::readText(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(text.find("] [NOTICE] [STARTUP] === DNS Proxy Starting ==="), std::string::npos) << text;
    EXPECT_EQ(proxy.stop(), 0);
    // Checked after stop, when the process can write no more to stderr.
    EXPECT_EQ(test::readText(dir / "stderr").find("cannot open the extension log"), std::string::npos);
}

#endif

}  // namespace
}  // namespace ferrow::dnsproxy
