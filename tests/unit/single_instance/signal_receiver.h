#pragma once
// The receiving end of the tests of every platform's single-instance service: a stand-in UI
// thread and a record of what the callback saw. Portable, so the Windows tests share it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/platform/single_instance.h"

namespace si_test {

// Stands in for the UI thread: tasks are queued from any thread and run by the test.
class UiQueue {
public:
    bool post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_all();
        return true;
    }
    // Runs queued tasks on the calling thread until at least one ran or the time is up.
    bool run_one(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!ready_.wait_for(lock, timeout, [&] { return !tasks_.empty(); })) return false;
        auto tasks = std::move(tasks_);
        tasks_.clear();
        lock.unlock();
        for (auto& task : tasks) task();
        return true;
    }
    std::size_t waiting() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    shell::PostToUi poster() {
        return [this](std::function<void()> task) { return post(std::move(task)); };
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
};

// What the callback saw, and on which thread.
struct Received {
    std::mutex mutex;
    std::vector<shell::InstanceSignal> signals;
    std::vector<std::thread::id> threads;

    std::function<void(shell::InstanceSignal)> callback() {
        return [this](shell::InstanceSignal signal) {
            std::lock_guard lock(mutex);
            signals.push_back(std::move(signal));
            threads.push_back(std::this_thread::get_id());
        };
    }
};

template <class F>
std::chrono::milliseconds time_of(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// A later start, made by start_later, is signalled, holds no service and ends within a second.
template <class Start>
void expect_signalled_quickly(Start&& start_later) {
    std::expected<shell::SingleInstanceStart, std::string> later;
    auto took = time_of([&] { later = start_later(); });
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(later->role, shell::InstanceRole::Signalled);
    EXPECT_EQ(later->service, nullptr);
    EXPECT_LT(took, std::chrono::seconds(1));
}

}  // namespace si_test
