#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "headless_app.h"
#include "shell/task_pool.h"

namespace shell {
namespace {

// Tasks that hold their worker until opened, and say how many ran at once.
class Gate {
public:
    std::function<void()> task() {
        return [this] {
            std::unique_lock lock(mutex_);
            ++running_;
            peak_ = std::max(peak_, running_);
            changed_.notify_all();
            changed_.wait(lock, [&] { return open_; });
            --running_;
            ++finished_;
            // Told under the lock: once the test sees the last task finished it may return
            // and destroy the gate, so the worker must not touch it after letting go.
            changed_.notify_all();
        };
    }
    void wait_running(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return running_ >= count; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void wait_finished(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_ >= count; });
    }
    int peak() {
        std::lock_guard lock(mutex_);
        return peak_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0, peak_ = 0, finished_ = 0;
    bool open_ = false;
};

TEST(TaskPool, RunsEveryTaskOnNoMoreThreadsThanItsLimit) {
    Gate gate;
    TaskPool pool(3);
    for (int i = 0; i < 12; ++i) pool.submit(gate.task());
    gate.wait_running(3);
    EXPECT_EQ(pool.workers_started(), 3u);
    gate.open();
    gate.wait_finished(12);
    EXPECT_EQ(gate.peak(), 3);
    EXPECT_EQ(pool.workers_started(), 3u);
}

TEST(TaskPool, OneWorkerKeepsTheOrderGiven) {
    std::mutex mutex;
    std::condition_variable done;
    std::vector<int> order;
    {
        TaskPool pool(1);
        for (int i = 0; i < 20; ++i)
            pool.submit([&, i] {
                std::lock_guard lock(mutex);
                order.push_back(i);
                done.notify_all();
            });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return order.size() == 20; });
    }
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
}

// A flood of async tasks takes the app's few workers, not a thread each, and tasks that wait
// for the UI thread still all finish.
TEST(TaskPool, TheAppsAsyncTasksShareItsFewWorkers) {
    testing::HeadlessApp app(AppContext{});
    app.start();
    Gate gate;
    constexpr int kTasks = 40;
    for (int i = 0; i < kTasks; ++i) app.app().spawn(gate.task());
    gate.wait_running(static_cast<int>(kAsyncWorkers));
    gate.open();
    gate.wait_finished(kTasks);
    EXPECT_EQ(gate.peak(), static_cast<int>(kAsyncWorkers));

    std::atomic<int> answered{0};
    for (int i = 0; i < kTasks; ++i)
        app.app().spawn([&, a = app.app()] {
            if (a.query([&] { return a.is_ui_thread(); }).value_or(false)) ++answered;
        });
    while (answered.load() < kTasks) app.settle();
    EXPECT_EQ(answered.load(), kTasks);
}

}  // namespace
}  // namespace shell
