/*
 * Runs the real updater executable as a child process against a local test server, for behaviour
 * that shows only from outside: waiting on a lock another process holds, dying by a signal, memory
 * use, exit codes. A test prepares the harness's folders and routes, starts an UpdaterProcess, and
 * where timing matters watches the status file or the captured output until the child reaches the
 * wanted point. Calling wait() then collects the exit code and peak memory, and the output stays
 * readable afterwards.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

#include "shared/ExclusiveFileLock.h"
#include "UpdaterTestSupport.h"

extern char** environ;

using namespace ferrow::updater::testing;
using Phase = ferrow::shared::BlocklistUpdaterStatus::Phase;
using namespace std::chrono_literals;

namespace {

// The real FerrowUpdater against the harness's directories and server,
// its standard output going to a file.
struct UpdaterProcess {
    pid_t pid = -1;
    std::filesystem::path output;

    UpdaterProcess(UpdaterHarness& h, std::vector<std::string> arguments, const std::string& name) {
        output = h.dir.path() / (name + ".out");
        std::vector<std::string> args = {FERROW_UPDATER_PATH,
                                         "--support-dir", h.support().string(),
                                         "--run-dir", h.runDir().string(),
                                         "--base-url", h.distribution.baseUrl(),
                                         "--ca-file", h.distribution.caFile().string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The pointers refer into args, so args must be complete before this loop and stay alive
        // until the spawn call returns.
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // posix_spawn returns the error number rather than setting errno, so the result is what
        // must be tested.
        int result = ::posix_spawn(&pid, FERROW_UPDATER_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0) throw std::runtime_error("posix_spawn failed");
    }

    // Exit code (-1 when killed) and peak resident memory in KiB.
    std::pair<int, long> wait() {
        int status = 0;
        struct rusage usage {};
        // A signal arriving in the parent can interrupt wait4, so EINTR retries; other errors end
        // the wait.
        while (::wait4(pid, &status, 0, &usage) < 0) {
            if (errno != EINTR) return {-1, 0};
        }
        // Cleared once the child is reaped, because the system may give the number to another
        // process and the destructor would then kill that one.
        pid = -1;
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
    }
    std::string text() const { return readFile(output); }

    // Ends a child the test did not wait for, for example after a failed ASSERT. Declared after
    // the harness, the process is gone before the harness's folders are.
    ~UpdaterProcess() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            wait();
        }
    }
};

// Polls up to 2000 times, 10 ms apart: about 20 seconds before giving up.
bool waitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 2000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

}  // namespace

TEST(UpdaterProcessTest, SecondProcessWaitsForTheLockThenFindsTheArtifactCurrent) {
    UpdaterHarness h;
    Release release = makeRelease(h.distribution.baseUrl(), {"a.example", "b.example"}, "1");
    h.distribution.publish(release);
    Response slow = Server::text(200, release.compressed);
    // Long enough for the second process to start under a loaded sanitizer run.
    slow.delayBeforeBody = 6000ms;
    h.distribution.route(artifactPath, slow);

    UpdaterProcess first(h, {"--update-blocklist"}, "first");
    // The artifact is requested under the lock, so once the request arrives the second process
    // must find the lock taken.
    ASSERT_TRUE(h.distribution.waitForRequests(artifactPath, 1));
    UpdaterProcess second(h, {"--update-blocklist"}, "second");
    ASSERT_TRUE(waitUntil([&] { return second.text().find("waiting for it to finish") != std::string::npos; }))
        << second.text();

    EXPECT_EQ(first.wait().first, 0) << first.text();
    EXPECT_EQ(second.wait().first, 0) << second.text();
    std::string out = second.text();
    EXPECT_NE(out.find("[FerrowUpdater] Another updater is running; waiting for it to finish...\n"
                       "[FerrowUpdater] Lock acquired; re-checking whether an update is still needed\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[FerrowUpdater] V4 blocklist is up-to-date (SHA256 matches)"), std::string::npos) << out;
    // One artifact request for two runs: the second found the new file after its wait and did not
    // download again.
    EXPECT_EQ(h.distribution.count(artifactPath), 1u);
    EXPECT_EQ(readFile(h.file("blocklist-v4.bin")), release.bytes);
}

TEST(UpdaterProcessTest, KilledDownloadLeavesTheOldArtifactAndReleasesTheLock) {
    UpdaterHarness h;
    Release old = makeRelease(h.distribution.baseUrl(), {"old.example"}, "1");
    writeFile(h.file("blocklist-v4.bin"), old.bytes);
    writeFile(h.file("blocklist-v4-manifest.json"), old.manifestJson);
    Release release = makeRelease(h.distribution.baseUrl(), {"new.example", "newer.example"}, "2");
    h.distribution.publish(release);
    Response slow = Server::text(200, release.compressed);
    slow.chunkSize = 64;
    slow.delayPerChunk = 10s;  // the first chunk arrives, the rest never does
    h.distribution.route(artifactPath, slow);

    {
        UpdaterProcess victim(h, {"--update-blocklist", "--verbose"}, "victim");
        // Waits for the status file to show received bytes, so the kill lands in the middle of the
        // download and not before it.
        ASSERT_TRUE(waitUntil([&] { return h.status().bytesReceived > 0; })) << victim.text();
        EXPECT_EQ(h.status().phase, Phase::downloading);
        ::kill(victim.pid, SIGKILL);
        EXPECT_EQ(victim.wait().first, -1);
    }

    EXPECT_EQ(readFile(h.file("blocklist-v4.bin")), old.bytes);
    EXPECT_EQ(readFile(h.file("blocklist-v4-manifest.json")), old.manifestJson);
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(h.support())) {
        files.insert(entry.path().filename().string());
    }
    // The exact set shows that no staging file survived the kill. The lock file stays, but the
    // kernel dropped the lock with the process, as the next block checks.
    EXPECT_EQ(files, (std::set<std::string>{"blocklist-v4.bin", "blocklist-v4-manifest.json", "updater.lock",
                                            "updater-status.json"}));
    {
        // The scope ends this lock before the next updater starts, which would otherwise wait for
        // it.
        ferrow::shared::ExclusiveFileLock lock(h.file("updater.lock"));
        EXPECT_TRUE(lock.tryLockExclusive());
    }

    h.distribution.route(artifactPath, Server::text(200, release.compressed));
    UpdaterProcess next(h, {"--update-blocklist"}, "next");
    EXPECT_EQ(next.wait().first, 0) << next.text();
    EXPECT_EQ(readFile(h.file("blocklist-v4.bin")), release.bytes);
    EXPECT_EQ(readFile(h.file("blocklist-v4.bin.old")), old.bytes);
    EXPECT_EQ(h.status().phase, Phase::complete);
}

TEST(UpdaterProcessTest, GzipBombEndsWithIntegrityFailureAndBoundedMemory) {
    UpdaterHarness h;
    Release release = makeRelease(h.distribution.baseUrl(), {"a.example"}, "1");
    // 256 MiB of zeros. The manifest's compressed hash and size are set for the bomb, so those
    // match and the failure has to come from the unpacked data; the rest of the manifest still
    // describes the small release.
    std::string bomb = gzipZeros(size_t{256} << 20);
    release.compressed = bomb;
    release.manifest.compressedSha256 = sha256(bomb);
    release.manifest.compressedSize = static_cast<int64_t>(bomb.size());
    release.manifestJson = release.manifest.encode();
    h.distribution.publish(release);

    UpdaterProcess run(h, {"--update-blocklist"}, "bomb");
    auto [code, peakKiB] = run.wait();
    EXPECT_EQ(code, 3) << run.text();
    // 200 MiB lies below the 256 MiB the bomb unpacks to, so a process that held the whole result
    // in memory would fail here.
    EXPECT_LT(peakKiB, 200L * 1024) << "peak resident memory " << peakKiB << " KiB";
    auto status = h.status();
    EXPECT_EQ(status.failureKind, ferrow::shared::BlocklistUpdaterStatus::FailureKind::integrity);
    EXPECT_FALSE(std::filesystem::exists(h.file("blocklist-v4.bin")));
    EXPECT_FALSE(std::filesystem::exists(h.file("blocklist-v4.bin.new")));
}

TEST(UpdaterProcessTest, CleanupVerboseOnBackdatedFixture) {
    UpdaterHarness h;
    // Sets access and modification time to the given number of days ago. A failed ASSERT leaves
    // only the lambda, so the test itself goes on.
    auto backdate = [&](const std::string& name, int days) {
        writeFile(h.file(name), name);
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - static_cast<time_t>(days) * 86400;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(::utimensat(AT_FDCWD, h.file(name).c_str(), times, 0), 0);
    };
    // A backup of 6 days stays and one of 9 days goes, while the .new file goes although it is
    // brand new. The installed blocklist-v4.bin stays at 20 days: the age limit is for backups.
    backdate("blocklist.bin.old", 6);
    backdate("blocklist-v4.bin.old", 9);
    backdate("blocklist.bin.new", 0);
    backdate("blocklist-v4.bin", 20);

    UpdaterProcess run(h, {"--cleanup", "--verbose"}, "cleanup");
    EXPECT_EQ(run.wait().first, 0);
    EXPECT_TRUE(std::filesystem::exists(h.file("blocklist.bin.old")));
    EXPECT_FALSE(std::filesystem::exists(h.file("blocklist-v4.bin.old")));
    EXPECT_FALSE(std::filesystem::exists(h.file("blocklist.bin.new")));
    EXPECT_TRUE(std::filesystem::exists(h.file("blocklist-v4.bin")));
    std::string out = run.text();
    EXPECT_NE(out.find("[FerrowUpdater] Running cleanup...\n"
                       "[FerrowUpdater] Removed old blocklist-v4.bin.old\n"
                       "[FerrowUpdater] Removed stale blocklist.bin.new\n"
                       "[FerrowUpdater] Cleanup complete\n"),
              std::string::npos)
        << out;
}
