// The daemon's resolver guard when inotify cannot be had (root's share of
// instances used up): its watcher, here in the test's process with inotify
// refused through its seam, compares the files instead, so a rewrite of the
// resolver file is still put back by the helper's testing build on a
// temporary root; once inotify can be had again it watches again.

#include <sys/inotify.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "HelperFixture.h"
#include "daemon/ConfigurationReapplier.h"
#include "daemon/DaemonLog.h"
#include "daemon/ResolverPaths.h"
#include "daemon/ResolverWatcher.h"
#include "platform/CaptureLogSink.h"

using namespace ferrow::test;
using namespace std::chrono_literals;
using ferrow::daemon::ResolverWatcher;

namespace {

constexpr auto watcherLimit = 30s;

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + watcherLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

size_t occurrences(const std::vector<std::string>& messages, const std::string& text) {
    return static_cast<size_t>(std::count_if(messages.begin(), messages.end(), [&](const std::string& message) {
        return message.find(text) != std::string::npos;
    }));
}

class ResolverWatcherTest : public HelperFixture {
protected:
    std::shared_ptr<ferrow::platform::CaptureLogSink> sink = std::make_shared<ferrow::platform::CaptureLogSink>();
    ferrow::daemon::DaemonLog log{ferrow::platform::Logger("quenmark.Tolvane.daemon", "daemon", {sink}),
                                  [] { return ferrow::shared::LoggingLevel::verbose; }};
    // The seam: inotify refused as when none is left, until the test allows it.
    std::atomic<bool> inotifyLeft{false};
    std::atomic<int> inotifyOpens{0};

    ResolverWatcher::Options options() {
        ResolverWatcher::Options options;
        options.files = ferrow::daemon::ResolverPaths::watched(root);
        options.settle = 20ms;
        options.pollInterval = 50ms;
        options.openInotify = [this] {
            ++inotifyOpens;
            if (!inotifyLeft) {
                errno = EMFILE;
                return -1;
            }
            return ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        };
        return options;
    }

    bool managed() { return readAll(root / "etc/resolv.conf").rfind("# Managed by ferrow-helper", 0) == 0; }
    void rewrite(const std::string& text) {
        writeAll(root / "etc/resolv.conf.tmp", text);
        fs::rename(root / "etc/resolv.conf.tmp", root / "etc/resolv.conf");
    }
};

}  // namespace

TEST_F(ResolverWatcherTest, WithoutInotifyARewriteIsStillPutBackAndWatchingResumes) {
    ASSERT_EQ(helper("activate-extension", R"({"id": "quenmark.Tolvane2.extension"})").status, 0);
    writeConfig({{"filteringEnabled", true}});
    writeAll(root / "etc/resolv.conf", "nameserver 192.0.2.1\n");
    ASSERT_EQ(helper("save-configuration", recordInput(Record::dnsProxyDefault())).status, 0);
    ASSERT_TRUE(managed());
    // The daemon's wiring: the watcher has the helper put back what changed.
    writeScript(state / "ferrow-helper", "#!/bin/sh\nexec '" + std::string(FERROW_HELPER_PATH) + "' --root '" +
                                             root.string() + "' --systemctl '" + (dir.path() / "systemctl").string() +
                                             "' \"$@\"\n");
    ferrow::daemon::ConfigurationReapplier reapplier({state / "ferrow-helper", support()}, log);
    // What the resolver file held when each handler call began.
    std::mutex seenMutex;
    std::vector<std::string> seen;
    std::atomic<int> started{0};
    std::atomic<int> handled{0};
    ResolverWatcher watcher(
        options(),
        [&](const std::string& changed) {
            ++started;
            {
                std::lock_guard lock(seenMutex);
                seen.push_back(readAll(root / "etc/resolv.conf"));
            }
            reapplier.reapply(changed.empty() ? std::string("Daemon start") : changed + " changed");
            ++handled;
        },
        log);
    // No handler call runs, nor starts within a while (the helper's own
    // writes are changes too): a rewrite then is the watcher's to notice.
    auto idle = [&] {
        return eventually([&] {
            const int before = handled.load();
            if (started.load() != before) return false;
            std::this_thread::sleep_for(300ms);
            return started.load() == before;
        });
    };
    const std::string resolvConf = (root / "etc/resolv.conf").string();
    // The watcher took the rewrite to the helper, which put the file back.
    auto putBack = [&](const std::string& text) {
        return eventually([&] {
            std::lock_guard lock(seenMutex);
            return std::find(seen.begin(), seen.end(), text) != seen.end();
        }) && eventually([&] { return managed(); });
    };
    ASSERT_NO_THROW(watcher.start());
    EXPECT_FALSE(watcher.isWatching());

    // NetworkManager rewrites the file, twice, while only comparisons can tell.
    for (const char* text : {"nameserver 198.51.100.8\n", "nameserver 198.51.100.9\n"}) {
        ASSERT_TRUE(idle());
        rewrite(text);
        EXPECT_TRUE(putBack(text)) << text;
    }
    EXPECT_TRUE(sink->contains(resolvConf + " changed: pointed the resolver back at the DNS proxy"));
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_GE(inotifyOpens.load(), 3);  // tried again on every comparison
    EXPECT_EQ(occurrences(sink->messages(), "Cannot watch the resolver's files (no inotify instance: Too many open "
                                            "files): comparing them every 50 ms"),
              1u);

    // Inotify is back: the watcher takes it and stops comparing.
    inotifyLeft = true;
    EXPECT_TRUE(eventually([&] { return watcher.isWatching(); }));
    EXPECT_EQ(occurrences(sink->messages(), "Watching the resolver's files again"), 1u);
    ASSERT_TRUE(idle());
    const int opens = inotifyOpens.load();
    rewrite("nameserver 198.51.100.10\n");
    EXPECT_TRUE(putBack("nameserver 198.51.100.10\n"));

    EXPECT_EQ(inotifyOpens.load(), opens);
    watcher.stop();
}

// While comparing, every kind of change to a watched file is noticed: one
// written in place with the same size, a link pointed elsewhere, a file that
// appears in a folder made meanwhile, and one removed.
TEST_F(ResolverWatcherTest, ComparisonsNoticeEveryKindOfChange) {
    writeAll(root / "etc/resolv.conf", "nameserver 192.0.2.1\n");
    std::mutex changesMutex;
    std::vector<std::string> changes;
    ResolverWatcher watcher(
        options(),
        [&](const std::string& changed) {
            std::lock_guard lock(changesMutex);
            changes.push_back(changed);
        },
        log);
    watcher.start();
    auto noticed = [&](const fs::path& file) {
        return eventually([&] {
            std::lock_guard lock(changesMutex);
            return std::find(changes.begin(), changes.end(), file.string()) != changes.end();
        });
    };
    auto forget = [&] {
        std::lock_guard lock(changesMutex);
        changes.clear();
    };
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(changesMutex);
        return !changes.empty();  // the check at start
    }));
    struct Change {
        const char* name;
        fs::path file;
        std::function<void()> make;
    };
    const fs::path resolvConf = root / "etc/resolv.conf";
    const fs::path dropIn = root / "etc/systemd/resolved.conf.d/ferrow.conf";
    const std::vector<Change> table = {
        {"same size in place", resolvConf, [&] { std::ofstream(resolvConf, std::ios::trunc) << "nameserver 192.0.2.2\n"; }},
        {"a link instead", resolvConf,
         [&] {
             fs::remove(resolvConf);
             fs::create_symlink("../run/systemd/resolve/stub-resolv.conf", resolvConf);
         }},
        {"the link elsewhere", resolvConf,
         [&] {
             fs::remove(resolvConf);
             fs::create_symlink("../run/systemd/resolve/resolv.conf", resolvConf);
         }},
        {"a drop-in in a new folder", dropIn, [&] { writeAll(dropIn, "[Resolve]\n"); }},
        {"the drop-in removed", dropIn, [&] { fs::remove(dropIn); }},
    };
    for (const auto& change : table) {
        SCOPED_TRACE(change.name);
        forget();
        change.make();
        EXPECT_TRUE(noticed(change.file));
    }
    EXPECT_FALSE(watcher.isWatching());
    watcher.stop();
}
