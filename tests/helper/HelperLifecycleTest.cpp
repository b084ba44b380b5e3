#include "HelperFixture.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "helper/UpgradeQuitRequester.h"
#include "platform/Logger.h"
#include "support/TestUpdateKey.h"

using namespace ferrow::test;

namespace {

unsigned fileMode(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// A listening Unix socket at `path`.
int listenAt(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 4);
    return fd;
}

// A stand-in for a user's running Ferrow: its hand-off socket and token
// file in the user's runtime folder; on "UPGRADE <token>\n" it answers
// "OK\n", then closes its listener and removes both files, as the
// application does when it quits.
class FakeRunningApp {
public:
    // In /run/user/<uid>/ferrow.
    FakeRunningApp(const fs::path& runtime, uid_t uid, const std::string& token)
        : FakeRunningApp(runtime / std::to_string(uid) / "ferrow", uid, token, runtime) {}
    // In `folder`; every folder below `base` made and owned by `uid`.
    FakeRunningApp(const fs::path& folder, uid_t uid, const std::string& token, const fs::path& base) : token_(token) {
        folder_ = folder;
        fs::create_directories(folder_);
        for (fs::path p = folder_; p != base && p.has_relative_path(); p = p.parent_path()) ::chown(p.c_str(), uid, uid);
        fs::permissions(folder_, fs::perms(0700));
        socket_ = folder_ / "upgrade.sock";
        fd_ = listenAt(socket_);
        ::chown(socket_.c_str(), uid, uid);
        tokenFile_ = folder_ / "upgrade.token";
        writeAll(tokenFile_, token + "\n");
        ::chown(tokenFile_.c_str(), uid, uid);
        fs::permissions(tokenFile_, fs::perms(0600));
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeRunningApp() {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }

    const fs::path& folder() const { return folder_; }
    const fs::path& socket() const { return socket_; }
    const fs::path& tokenFile() const { return tokenFile_; }
    int connections() const { return connections_; }
    bool quit() const { return quit_; }

private:
    void serve() {
        while (!stop_ && !quit_) {
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) != 1) continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++connections_;
            std::string received;
            char buffer[128];
            pollfd reading{client, POLLIN, 0};
            while (received.find('\n') == std::string::npos && ::poll(&reading, 1, 2000) == 1) {
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                received.append(buffer, static_cast<size_t>(n));
            }
            if (received == "UPGRADE " + token_ + "\n") {
                ::send(client, "OK\n", 3, MSG_NOSIGNAL);
                ::close(client);
                ::close(fd_);
                fd_ = -1;
                fs::remove(socket_);
                fs::remove(tokenFile_);
                quit_ = true;
            } else {
                ::close(client);
            }
        }
    }

    std::string token_;
    int fd_ = -1;
    fs::path folder_;
    fs::path socket_;
    fs::path tokenFile_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> quit_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// A Ferrow that never answers: it takes every connection and holds it open
// until the other side closes it. `open` counts the connections open at
// once over every such listener sharing it, `mostOpen` the most at any time.
class SilentApp {
public:
    struct Counts {
        std::atomic<int> open{0};
        std::atomic<int> mostOpen{0};
    };

    SilentApp(const fs::path& folder, uid_t uid, const fs::path& base, Counts& counts) : counts_(counts) {
        fs::create_directories(folder);
        for (fs::path p = folder; p != base && p.has_relative_path(); p = p.parent_path()) ::chown(p.c_str(), uid, uid);
        fs::permissions(folder, fs::perms(0700));
        fd_ = listenAt(folder / "upgrade.sock");
        ::chown((folder / "upgrade.sock").c_str(), uid, uid);
        writeAll(folder / "upgrade.token", std::string(32, '0') + "\n");
        ::chown((folder / "upgrade.token").c_str(), uid, uid);
        fs::permissions(folder / "upgrade.token", fs::perms(0600));
        thread_ = std::thread([this] { serve(); });
    }
    ~SilentApp() {
        stop_ = true;
        thread_.join();
        for (int client : clients_) ::close(client);
        ::close(fd_);
    }
    int connections() const { return connections_; }

private:
    void serve() {
        while (!stop_) {
            std::vector<pollfd> waiting{{fd_, POLLIN, 0}};
            for (int client : clients_) waiting.push_back({client, POLLIN, 0});
            if (::poll(waiting.data(), waiting.size(), 20) <= 0) continue;
            for (size_t i = 1; i < waiting.size(); ++i) {
                char buffer[128];
                if (waiting[i].revents == 0 || ::recv(waiting[i].fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) continue;
                ::close(waiting[i].fd);
                std::erase(clients_, waiting[i].fd);
                --counts_.open;
            }
            if (waiting[0].revents & POLLIN) {
                const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) continue;
                clients_.push_back(client);
                ++connections_;
                const int now = ++counts_.open;
                for (int most = counts_.mostOpen; now > most && !counts_.mostOpen.compare_exchange_weak(most, now);) {
                }
            }
        }
    }

    Counts& counts_;
    int fd_ = -1;
    std::vector<int> clients_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

class HelperLifecycleTest : public HelperFixture {
protected:
    TestUpdateKey key;
    std::string package = std::string(3000, 'p') + "the package";

    void SetUp() override {
        HelperFixture::SetUp();
        if (IsSkipped()) return;
        fs::create_directories(root / "run/user");
        // dpkg records its calls and compares versions for real; dpkg-deb
        // reads the fields the test sets; dpkg-query reports the installed version.
        const std::string st = state.string();
        writeScript(root / "usr/bin/dpkg",
                    "#!/bin/sh\nif [ \"$1\" = --compare-versions ]; then exec /usr/bin/dpkg \"$@\"; fi\n"
                    "echo \"$*\" >> '" + st + "/dpkg.log'\nexit 0\n");
        writeScript(root / "usr/bin/dpkg-deb",
                    "#!/bin/sh\n[ \"$1\" = -f ] || exit 2\ncat '" + st + "/deb-'\"$3\"\n");
        writeScript(root / "usr/bin/dpkg-query",
                    "#!/bin/sh\n[ -e '" + st + "/installed' ] || exit 1\nprintf %s \"$(cat '" + st + "/installed')\"\n");
        writeAll(state / "deb-Package", "ferrow\n");
        writeAll(state / "deb-Version", "1.5.0\n");
        writeAll(state / "installed", "1.4.9");
    }

    std::string feed(const std::string& sha, int64_t size, const std::string& version = "1.5.0") const {
        return json{{"items", json::array({{{"version", "1.4.9"}, {"build", 40}, {"url", "https://127.0.0.1/old.deb"},
                                            {"size", 10}, {"sha256", std::string(64, 'a')}},
                                           {{"version", version}, {"build", 42}, {"url", "https://127.0.0.1/new.deb"},
                                            {"size", size}, {"sha256", sha}}})}}
            .dump();
    }

    HelperRun install(const json& input) {
        return helper("install-update", input.dump(), {"--update-key", key.publicKeyHex()});
    }

    json request(const std::string& feedBytes, const std::string& signature) const {
        return json{{"feed", feedBytes},
                    {"signature", TestUpdateKey::base64(signature)},
                    {"build", 42},
                    {"package", (state / "ferrow_1.5.0_amd64.deb").string()}};
    }

    std::vector<std::string> dpkgCalls() const { return lines(readAll(state / "dpkg.log")); }
};

}  // namespace

// A signed package whose bytes, name and version match is installed from a
// root-only copy with `dpkg -i`; every other request ends before dpkg runs,
// with exit 2 and no copy left behind.
TEST_F(HelperLifecycleTest, InstallUpdateChecksEverythingBeforeDpkg) {
    struct Case {
        const char* name;
        std::function<json()> input;
        std::function<void()> arrange;
        int status;
    };
    auto signedRequest = [this](const std::string& sha, int64_t size) {
        const std::string bytes = feed(sha, size);
        return request(bytes, key.sign(bytes));
    };
    auto good = [this, signedRequest]() {
        return signedRequest(TestUpdateKey::sha256Hex(package), static_cast<int64_t>(package.size()));
    };
    const std::vector<Case> cases = {
        {"signed and matching", good, nullptr, 0},
        {"signed by another key",
         [this]() {
             const std::string bytes = feed(TestUpdateKey::sha256Hex(package), static_cast<int64_t>(package.size()));
             return request(bytes, TestUpdateKey().sign(bytes));
         },
         nullptr, 2},
        {"feed changed after signing",
         [this]() {
             const std::string bytes = feed(TestUpdateKey::sha256Hex(package), static_cast<int64_t>(package.size()));
             std::string changed = bytes;
             changed.replace(changed.find("1.5.0"), 5, "1.6.0");
             return request(changed, key.sign(bytes));
         },
         nullptr, 2},
        {"signature not base64", [good]() { json r = good(); r["signature"] = "!!"; return r; }, nullptr, 2},
        {"wrong hash",
         [this, signedRequest]() {
             return signedRequest(TestUpdateKey::sha256Hex(package + "x"), static_cast<int64_t>(package.size()));
         },
         nullptr, 2},
        {"wrong size",
         [this, signedRequest]() {
             return signedRequest(TestUpdateKey::sha256Hex(package), static_cast<int64_t>(package.size()) + 1);
         },
         nullptr, 2},
        {"unknown build", [good]() { json r = good(); r["build"] = 43; return r; }, nullptr, 2},
        {"another package name", good, [this]() { writeAll(state / "deb-Package", "other\n"); }, 2},
        {"version not the signed one", good, [this]() { writeAll(state / "deb-Version", "1.5.1\n"); }, 2},
        {"not above the installed version", good, [this]() { writeAll(state / "installed", "1.5.0"); }, 2},
        {"package is a link", good,
         [this]() {
             fs::rename(state / "ferrow_1.5.0_amd64.deb", state / "real.deb");
             fs::create_symlink(state / "real.deb", state / "ferrow_1.5.0_amd64.deb");
         },
         2},
        {"unknown key", [good]() { json r = good(); r["force"] = true; return r; }, nullptr, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        SetUp();
        writeAll(state / "ferrow_1.5.0_amd64.deb", package);
        if (c.arrange) c.arrange();
        const HelperRun ran = install(c.input());
        EXPECT_EQ(ran.status, c.status) << ran.err;
        const fs::path folder = root / "var/cache/ferrow/update";
        if (c.status == 0) {
            ASSERT_EQ(dpkgCalls().size(), 1u);
            EXPECT_EQ(dpkgCalls()[0], "-i " + (folder / "ferrow_42.deb").string());
            EXPECT_EQ(fileMode(folder), 0700u);
        } else {
            EXPECT_TRUE(dpkgCalls().empty());
            EXPECT_FALSE(fs::exists(folder / "ferrow_42.deb"));
        }
    }
}

// Every user's Ferrow with a proper hand-off is asked to quit and its uid
// recorded; a token file of the wrong owner or mode, or a link, a folder
// open to others, and a socket that is a link (here to another user's
// listener) are skipped; bad input is refused before anyone is asked.
TEST_F(HelperLifecycleTest, AskAppsToQuitOnlyThroughProperHandOffs) {
    const fs::path runtime = root / "run/user";
    FakeRunningApp proper(runtime, 4001, std::string(32, 'a'));
    FakeRunningApp wrongOwner(runtime, 4002, std::string(32, 'b'));
    ::chown(wrongOwner.tokenFile().c_str(), 4999, 4999);
    FakeRunningApp wrongMode(runtime, 4003, std::string(32, 'c'));
    fs::permissions(wrongMode.tokenFile(), fs::perms(0644));
    FakeRunningApp linked(runtime, 4004, std::string(32, 'd'));
    fs::rename(linked.tokenFile(), linked.tokenFile().string() + ".real");
    fs::create_symlink(linked.tokenFile().string() + ".real", linked.tokenFile());
    ::lchown(linked.tokenFile().c_str(), 4004, 4004);
    FakeRunningApp openFolder(runtime, 4005, std::string(32, 'e'));
    fs::permissions(openFolder.folder(), fs::perms(0755));
    // Another user's listener, reached only through a link in this user's folder.
    FakeRunningApp victim(runtime, 4007, std::string(32, 'f'));
    FakeRunningApp linkedSocket(runtime, 4006, std::string(32, 'f'));
    fs::remove(linkedSocket.socket());
    fs::create_symlink(victim.socket(), linkedSocket.socket());
    ::lchown(linkedSocket.socket().c_str(), 4006, 4006);
    fs::remove(victim.tokenFile());

    const auto before = snapshot();
    for (const char* bad : {"{", "[]", R"({"uid": 4001})"}) {
        SCOPED_TRACE(bad);
        const HelperRun refused = helper("ask-apps-to-quit", bad);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(proper.connections(), 0);
    }
    EXPECT_EQ(snapshot(), before);

    const HelperRun ran = helper("ask-apps-to-quit", "{}");
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(json::parse(ran.out), json({{"quit", {4001}}}));
    EXPECT_EQ(readAll(root / "run/ferrow/upgrade-quit-uids"), "4001\n");
    EXPECT_TRUE(proper.quit());
    for (const FakeRunningApp* skipped : {&wrongOwner, &wrongMode, &linked, &openFolder, &victim, &linkedSocket}) {
        EXPECT_EQ(skipped->connections(), 0);
        EXPECT_FALSE(skipped->quit());
    }
}

// A Ferrow without $XDG_RUNTIME_DIR listens in Qt's /tmp/runtime-<name> or,
// when that is another user's, in its own <home>/.cache/Ferrow/runtime-<host>:
// both are found through the accounts. A folder there that is another
// user's, or reached through a link, is skipped.
TEST_F(HelperLifecycleTest, AskAppsToQuitFindsFerrowInItsFallbackRuntimeFolders) {
    writeAll(root / "etc/passwd",
             "root:x:0:0:root:/root:/bin/sh\n"
             "alice:x:5001:5001::/home/alice:/bin/sh\n"
             "bob:x:5002:5002::/home/bob:/bin/sh\n"
             "carol:x:5003:5003::/home/carol:/bin/sh\n"
             "dave:x:5004:5004::/home/dave:/bin/sh\n");
    fs::create_directories(root / "tmp");
    fs::permissions(root / "tmp", fs::perms(01777));
    FakeRunningApp qtFolder(root / "tmp/runtime-alice/ferrow", 5001, std::string(32, 'a'), root / "tmp");
    FakeRunningApp ownFolder(root / "home/bob/.cache/Ferrow/runtime-host/ferrow", 5002, std::string(32, 'b'), root / "home");
    // carol's Qt folder was made by someone else first.
    FakeRunningApp othersFolder(root / "tmp/runtime-carol/ferrow", 5003, std::string(32, 'c'), root / "tmp");
    ::chown((root / "tmp/runtime-carol").c_str(), 5004, 5004);
    // dave's cache folder is a link to a folder of his elsewhere.
    FakeRunningApp linkedCache(root / "home/dave/elsewhere/Ferrow/runtime-host/ferrow", 5004, std::string(32, 'd'),
                               root / "home");
    fs::create_symlink("elsewhere", root / "home/dave/.cache");
    ::lchown((root / "home/dave/.cache").c_str(), 5004, 5004);

    const HelperRun ran = helper("ask-apps-to-quit", "{}");
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(json::parse(ran.out), json({{"quit", {5001, 5002}}}));
    EXPECT_EQ(readAll(root / "run/ferrow/upgrade-quit-uids"), "5001\n5002\n");
    EXPECT_TRUE(qtFolder.quit());
    EXPECT_TRUE(ownFolder.quit());
    for (const FakeRunningApp* skipped : {&othersFolder, &linkedCache}) {
        EXPECT_EQ(skipped->connections(), 0);
        EXPECT_FALSE(skipped->quit());
    }
}

// Silent hand-off folders (eight of one user, below his cache) are asked
// together with every other one, under one exchange limit: each gets its
// connection while the others are still waiting, the real Ferrow of another
// user quits, and the run ends after that one limit and the exit limit,
// not one limit per folder.
TEST_F(HelperLifecycleTest, AskAppsToQuitAsksEveryFolderAtOnce) {
    writeAll(root / "etc/passwd",
             "root:x:0:0:root:/root:/bin/sh\n"
             "mallory:x:5001:5001::/home/mallory:/bin/sh\n");
    SilentApp::Counts counts;
    std::vector<std::unique_ptr<SilentApp>> decoys;
    for (int i = 0; i < 8; ++i) {
        decoys.push_back(std::make_unique<SilentApp>(
            root / ("home/mallory/.cache/Ferrow/runtime-decoy" + std::to_string(i)) / "ferrow", 5001, root / "home",
            counts));
    }
    FakeRunningApp proper(root / "run/user", 4001, std::string(32, 'a'));

    ferrow::helper::HelperPaths paths;
    paths.root = root;
    const ferrow::helper::UpgradeQuitRequester::Limits limits{std::chrono::milliseconds(1500),
                                                              std::chrono::milliseconds(1500)};
    const auto started = std::chrono::steady_clock::now();
    const auto quit =
        ferrow::helper::UpgradeQuitRequester(paths, ferrow::platform::Logger("test", "helper", {}), limits).run();
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(quit, std::vector<uid_t>{4001});
    EXPECT_TRUE(proper.quit());
    for (const auto& decoy : decoys) EXPECT_EQ(decoy->connections(), 1);
    EXPECT_EQ(counts.mostOpen, 8);
    // One after another they would take eight exchange limits.
    EXPECT_LT(took, 4 * limits.exchange);
}
