#pragma once
// A fixed number of worker threads that run tasks in the order they were given. The pool
// never waits for a task: one that waits on another thread holds only its own worker.
#include <cstddef>
#include <functional>
#include <memory>

namespace shell {

class TaskPool {
public:
    explicit TaskPool(std::size_t workers);
    // Tasks not yet started are dropped; running ones finish on their detached workers.
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues task; a worker starts only when no idle one is left and the limit allows.
    void submit(std::function<void()> task);

    std::size_t worker_limit() const;
    // Threads started so far; never above the limit.
    std::size_t workers_started() const;

    struct State;  // shared with the detached workers

private:
    std::shared_ptr<State> state_;
};

}  // namespace shell
