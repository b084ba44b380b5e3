// PINs derived off the daemon's request queue, over the daemon's socket: other
// connections are answered while a PIN is being derived, a connection's
// requests keep their order, and one person's checks are derived one at a
// time, each counted before the next, so that calls at once get no more
// tries than calls one after another.

#include "daemon/PinCheckStage.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "DaemonServiceFixture.h"
#include "platform/RpcClient.h"
#include "platform/RpcServer.h"
#include "shared/TolvaneDaemonServer.h"
#include "shared/TolvaneDaemonXPC.h"

namespace {

using ferrow::platform::RpcClient;
using ferrow::platform::RpcPeerCheck;
using ferrow::platform::RpcServer;
using ferrow::platform::SerialQueue;
using json = nlohmann::json;

// Derives PINs as the daemon does, each waiting at a gate the test opens.
struct DerivationGate {
    explicit DerivationGate(const AuthService& service) : auth(service) {}
    const AuthService& auth;
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int started = 0;
    int running = 0;
    int mostAtOnce = 0;

    bool verify(std::string_view pin, std::string_view hash, std::string_view salt) {
        {
            std::unique_lock lock(mutex);
            ++started;
            mostAtOnce = std::max(mostAtOnce, ++running);
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
        }
        const bool valid = auth.verifyPin(pin, hash, salt);
        std::lock_guard lock(mutex);
        --running;
        return valid;
    }
    void setOpen(bool value) {
        std::lock_guard lock(mutex);
        open = value;
        changed.notify_all();
    }
    bool startedAtLeast(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return started >= count; });
    }
    int startedCount() {
        std::lock_guard lock(mutex);
        return started;
    }
    int mostRunningAtOnce() {
        std::lock_guard lock(mutex);
        return mostAtOnce;
    }
};

// Polls a state for a bounded time (a loaded sanitizer build).
bool heldEventually(PinCheckStage& stage, size_t count) {
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        if (stage.heldRequests() == count) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// Replies as they come, from the clients' reader threads.
struct ReplyLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> replies;

    RpcClient::Callback add(std::string name) {
        return [this, name](RpcClient::Result result) {
            std::lock_guard lock(mutex);
            std::string text = name;
            if (!result.ok()) {
                text += " error " + result.error;
            } else if (result.reply->contains("message") && (*result.reply)["message"].is_string()) {
                text += " " + (*result.reply)["message"].get<std::string>();
            }
            replies.push_back(text);
            changed.notify_all();
        };
    }
    std::vector<std::string> waitFor(size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 30s, [&] { return replies.size() >= count; });
        return replies;
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return replies.size();
    }
};

struct PinCheckStageTest : DaemonServiceFixture {
    SerialQueue requests{"quenmark.Tolvane.daemon.test"};
    ferrow::shared::TolvaneDaemonServer server{*service, captured.logger};
    DerivationGate derivations{auth};
    PinCheckStage stage{requests, *service, server.handler(),
                        [this](std::string_view pin, std::string_view hash, std::string_view salt) {
                            return derivations.verify(pin, hash, salt);
                        }};
    std::filesystem::path socket = ferrow::shared::TolvaneDaemonXPC::socketPath(dir / "run");
    std::unique_ptr<RpcServer> rpc;

    void SetUp() override {
        // The daemon's socket, as the daemon sets it up without a client group.
        if (::geteuid() != 0) GTEST_SKIP() << "the peer check lets only root in without a client group: needs root";
        RpcServer::Options options{socket, RpcPeerCheck(std::nullopt, {std::filesystem::read_symlink("/proc/self/exe")}),
                                   0660, std::nullopt};
        rpc = std::make_unique<RpcServer>(std::move(options), requests, stage.handler(), captured.logger);
        rpc->start();
        enableParentalControl("1234");
    }
    void TearDown() override {
        derivations.setOpen(true);
        if (rpc) rpc->stop();
        stage.stop();
    }

    std::shared_ptr<RpcClient> connect() { return std::make_shared<RpcClient>(socket, captured.logger); }
    static json blocklistWithPin(const std::string& pin) {
        return {{"domains", json::array({"x.example"})}, {"pin", pin}};
    }
    static constexpr const char* setUserBlocklist = "setUserBlocklist:pin:reply:";
    static constexpr const char* getStatus = "getStatusWithReply:";
};

// While a wrong PIN is being derived, another connection's getStatus is
// answered; the connection that sent the PIN gets its later request's reply
// only after the PIN's, and every request exactly one.
TEST_F(PinCheckStageTest, OthersAreAnsweredWhileAPinIsDerived) {
    derivations.setOpen(false);
    auto child = connect();
    auto parent = connect();
    ReplyLog childReplies;
    child->call(setUserBlocklist, blocklistWithPin("0000"), childReplies.add("pin"));
    child->call(getStatus, json::object(), childReplies.add("status"));
    ASSERT_TRUE(derivations.startedAtLeast(1));

    json status = parent->callSync(getStatus, json::object(), 30s);
    EXPECT_TRUE(status.contains("filteringEnabled")) << status.dump();
    EXPECT_EQ(parent->callSync("getParentalLockStateWithReply:", json::object(), 30s), json({{"value", true}}));
    EXPECT_EQ(stage.heldRequests(), 2u) << "the wrong PIN and the status request behind it";
    EXPECT_EQ(childReplies.size(), 0u);

    derivations.setOpen(true);
    EXPECT_EQ(childReplies.waitFor(2), (std::vector<std::string>{"pin Invalid PIN", "status"}));
    EXPECT_EQ(attempts->failedAttempts(uid_t{0}), 1);
    EXPECT_EQ(stage.heldRequests(), 0u);
}

// Eight wrong PINs of one person at once, on eight connections: derived one
// at a time, each counted before the next starts, so five are checked and
// the other three find the pause, as they would one after another. A right
// PIN in a request that runs without a check is not derived at all.
TEST_F(PinCheckStageTest, OnePersonsPinsAreDerivedOneAtATime) {
    derivations.setOpen(false);
    std::vector<std::shared_ptr<RpcClient>> connections;
    ReplyLog replies;
    for (int i = 0; i < 8; ++i) {
        connections.push_back(connect());
        connections.back()->call(setUserBlocklist, blocklistWithPin("000" + std::to_string(i)), replies.add("pin"));
    }
    ASSERT_TRUE(derivations.startedAtLeast(1));
    ASSERT_TRUE(heldEventually(stage, 8)) << stage.heldRequests();
    EXPECT_EQ(derivations.startedCount(), 1);

    derivations.setOpen(true);
    auto all = replies.waitFor(8);
    std::sort(all.begin(), all.end());
    const std::string paused = "pin Too many incorrect PIN attempts. Try again in 30 seconds.";
    EXPECT_EQ(all, (std::vector<std::string>{"pin Invalid PIN", "pin Invalid PIN", "pin Invalid PIN",
                                             "pin Invalid PIN", "pin Invalid PIN", paused, paused, paused}));
    EXPECT_EQ(derivations.startedCount(), 5);
    EXPECT_EQ(derivations.mostRunningAtOnce(), 1);

    // Paused: the right PIN is refused without a derivation, and so is a
    // request without a PIN.
    auto later = connect();
    EXPECT_EQ(later->callSync(setUserBlocklist, blocklistWithPin("1234"), 30s)["message"], paused.substr(4));
    EXPECT_EQ(later->callSync(setUserBlocklist, {{"domains", json::array()}}, 30s)["message"], lockedText);
    EXPECT_EQ(derivations.startedCount(), 5);
    clock.now += 30s;
    EXPECT_EQ(later->callSync(setUserBlocklist, blocklistWithPin("1234"), 30s)["success"], true);
    EXPECT_EQ(derivations.startedCount(), 6);
}

}  // namespace
