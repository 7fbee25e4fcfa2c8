/*
 * Runs submitted tasks on detached worker threads, started lazily up to a limit. submit queues a
 * task and starts a worker only while queued tasks outnumber idle workers. The workers hold the
 * State through shared_ptr, so it outlives the pool. The destructor drops what is still queued and
 * wakes every worker to exit.
 */
#include "shell/task_pool.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace shell {

struct TaskPool::State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> queue;
    std::size_t limit = 1;
    std::size_t started = 0;
    std::size_t idle = 0;
    bool stopping = false;
};

namespace {

void work(const std::shared_ptr<TaskPool::State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        ++state->idle;
        // A worker counts itself idle only while it waits; it leaves once stopping is set, even
        // with tasks still queued, and runs each task with the lock released.
        state->ready.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
        --state->idle;
        if (state->stopping) return;
        auto task = std::move(state->queue.front());
        state->queue.pop_front();
        lock.unlock();
        task();
        task = nullptr;  // what the task holds goes before the next one starts
        lock.lock();
    }
}

}  // namespace

TaskPool::TaskPool(std::size_t workers) : state_(std::make_shared<State>()) {
    // A limit of zero becomes one, so at least one worker may start.
    state_->limit = workers == 0 ? 1 : workers;
}

TaskPool::~TaskPool() {
    // Queued tasks are moved out under the lock and destroyed when the destructor ends, after the
    // lock is released, so what they hold is freed without the mutex held.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->queue);
    }
    state_->ready.notify_all();
}

void TaskPool::submit(std::function<void()> task) {
    bool start = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(std::move(task));
        if (state_->idle < state_->queue.size() && state_->started < state_->limit) {
            ++state_->started;
            start = true;
        }
    }
    if (start) {
        try {
            std::thread(work, state_).detach();
        } catch (const std::system_error& error) {
            // A pool that cannot start its first worker would leave every call unanswered.
            std::lock_guard lock(state_->mutex);
            if (--state_->started == 0) {
                std::fprintf(stderr, "a worker thread cannot start: %s\n", error.what());
                std::fflush(stderr);
                std::abort();
            }
        }
    }
    state_->ready.notify_one();
}

std::size_t TaskPool::worker_limit() const { return state_->limit; }

std::size_t TaskPool::workers_started() const {
    std::lock_guard lock(state_->mutex);
    return state_->started;
}

}  // namespace shell
