#include "platform/RoundRobinQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace ferrow::platform {
namespace {

using namespace std::chrono_literals;

// What the tasks ran, in order.
struct Runs {
    std::mutex mutex;
    std::vector<std::string> order;
    void add(std::string name) {
        std::lock_guard lock(mutex);
        order.push_back(std::move(name));
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return order;
    }
};

// A key with many tasks waiting holds up another key's task by one of its
// own at most; each key's tasks keep their order.
TEST(RoundRobinQueueTest, KeysTakeTurnsAndKeepTheirOwnOrder) {
    for (RoundRobinQueue::Key busy : {RoundRobinQueue::Key(7), RoundRobinQueue::Key(1)}) {
        SCOPED_TRACE("busy key " + std::to_string(busy));
        const RoundRobinQueue::Key other = busy == 7 ? 3 : 9;  // before and after the busy one
        Runs runs;
        std::promise<void> done;
        RoundRobinQueue queue("test-turns");
        std::promise<void> gate;
        auto opened = gate.get_future().share();
        std::promise<void> started;
        queue.post(busy, [&, opened] {
            started.set_value();
            opened.wait();
            runs.add("busy0");
        });
        started.get_future().wait();
        for (int i = 1; i <= 50; ++i) queue.post(busy, [&runs, i] { runs.add("busy" + std::to_string(i)); });
        queue.post(other, [&runs] { runs.add("other"); });
        queue.post(busy, [&] { done.set_value(); });  // the busy key's last
        gate.set_value();
        ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
        const auto order = runs.snapshot();
        ASSERT_EQ(order.size(), 52u);
        EXPECT_EQ(order[0], "busy0");
        EXPECT_EQ(order[1], "other");
        int expected = 1;
        for (size_t i = 2; i < order.size(); ++i) EXPECT_EQ(order[i], "busy" + std::to_string(expected++));
    }
}

// A task run in parts takes one part a turn of its key: another key's tasks
// wait for one part, not the whole task, and the key's later task waits for
// all of its parts (what it holds kept between them).
TEST(RoundRobinQueueTest, ATaskInPartsTakesOnePartATurn) {
    Runs runs;
    std::promise<void> done;
    RoundRobinQueue queue("test-parts");
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    std::promise<void> started;
    queue.post(0, [&, opened] {
        started.set_value();
        opened.wait();
    });
    started.get_future().wait();
    queue.postInParts(5, [&runs, part = 0]() mutable {
        runs.add("long" + std::to_string(++part));
        return part == 4;
    });
    queue.post(5, [&] {
        runs.add("later");
        done.set_value();
    });
    for (int i = 1; i <= 4; ++i) queue.post(6, [&runs, i] { runs.add("other" + std::to_string(i)); });
    gate.set_value();
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(runs.snapshot(), (std::vector<std::string>{"long1", "other1", "long2", "other2", "long3", "other3",
                                                         "long4", "other4", "later"}));
}

TEST(RoundRobinQueueTest, StopWaitsForTheRunningTaskAndDropsThePending) {
    Runs runs;
    auto queue = std::make_unique<RoundRobinQueue>("test-stop");
    std::promise<void> started;
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    queue->post(1, [&, opened] {
        started.set_value();
        opened.wait();
        runs.add("running");
    });
    started.get_future().wait();
    for (int i = 0; i < 10; ++i) queue->post(2, [&runs] { runs.add("pending"); });
    EXPECT_EQ(queue->pending(), 10u);
    std::thread opener([&] {
        std::this_thread::sleep_for(50ms);
        gate.set_value();
    });
    queue->stop();
    opener.join();
    EXPECT_EQ(runs.snapshot(), std::vector<std::string>{"running"});
    EXPECT_FALSE(queue->post(1, [&runs] { runs.add("late"); }));
    queue.reset();
    EXPECT_EQ(runs.snapshot(), std::vector<std::string>{"running"});
}

}  // namespace
}  // namespace ferrow::platform
