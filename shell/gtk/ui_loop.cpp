/*
 * Runs the GLib main loop on the UI thread and feeds it tasks that any thread posts into a
 * mutex-guarded queue, drained by one idle source at a time. The state only moves forward,
 * NotStarted to Starting to Running to Ended, and run can start the loop at most once. A drain is
 * scheduled only while the state is Running, so tasks posted before or during on_ready wait until
 * it returns. quit ends the state, drops the queued tasks and stops the loop.
 */
#include "ui_loop.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

namespace shell::gtk {

namespace {
// Tasks run per dispatch before window events get their turn again.
constexpr std::size_t kTasksPerDispatch = 64;
}

void UiLoop::bind_to_current_thread() { ui_thread_.store(std::this_thread::get_id()); }

bool UiLoop::is_ui_thread() const { return ui_thread_.load() == std::this_thread::get_id(); }

int UiLoop::run(const std::function<void()>& on_ready) {
    {
        std::lock_guard lock(mutex_);
        // A second call does not run the loop again: it just returns the stored exit code.
        if (state_ != State::NotStarted) return exit_code_;
        state_ = State::Starting;
        loop_ = g_main_loop_new(nullptr, FALSE);
    }
    bind_to_current_thread();
    if (on_ready) on_ready();
    bool ended;
    {
        std::lock_guard lock(mutex_);
        // on_ready may already have called quit, and then the loop is never entered.
        ended = state_ == State::Ended;
        if (!ended) {
            state_ = State::Running;
            // Tasks posted while Starting were only queued, and this schedules their drain.
            if (!tasks_.empty()) schedule_drain_locked();
        }
    }
    if (!ended) g_main_loop_run(loop_);
    {
        std::lock_guard lock(mutex_);
        // Removing the pending sources keeps their callbacks from firing with this object once the
        // loop is gone.
        if (drain_source_) g_source_remove(drain_source_);
        if (quit_source_) g_source_remove(quit_source_);
        drain_source_ = quit_source_ = 0;
    }
    g_main_loop_unref(loop_);
    loop_ = nullptr;
    return exit_code_;
}

bool UiLoop::quit(int code) {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Starting && state_ != State::Running) return false;
        state_ = State::Ended;
        exit_code_ = code;
        dropped.swap(tasks_);
        if (loop_) {
            g_main_loop_quit(loop_);
            // also from inside the loop, in case the quit came before the loop was entered
            quit_source_ = g_idle_add_full(G_PRIORITY_HIGH, quit_cb, this, nullptr);
        }
    }
    // The dropped tasks are destroyed after the lock is released, so a destructor that calls post
    // or quit cannot deadlock on the non-recursive mutex.
    dropped.clear();  // waiters see their promises broken
    return true;
}

bool UiLoop::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (state_ == State::Ended) return false;
    tasks_.push_back(std::move(task));
    if (state_ == State::Running) schedule_drain_locked();
    return true;
}

void UiLoop::schedule_drain_locked() {
    // There is at most one drain source, and drain resets drain_source_ to 0 whenever it stops.
    if (drain_source_) return;
    drain_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, drain_cb, this, nullptr);
}

gboolean UiLoop::drain_cb(gpointer self) {
    return static_cast<UiLoop*>(self)->drain() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean UiLoop::quit_cb(gpointer self) {
    auto* loop = static_cast<UiLoop*>(self);
    std::lock_guard lock(loop->mutex_);
    loop->quit_source_ = 0;
    if (loop->loop_) g_main_loop_quit(loop->loop_);
    return G_SOURCE_REMOVE;
}

bool UiLoop::drain() {
    // With 100 tasks queued, this dispatch runs 64 and returns true, and the next dispatch runs 36
    // and returns false.
    for (std::size_t n = 0; n < kTasksPerDispatch; ++n) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            // The task runs outside the lock, so it may post more tasks or call quit.
            if (state_ != State::Running || tasks_.empty()) {
                drain_source_ = 0;
                return false;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        try {
            task();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "shell: a task on the UI thread failed: %s\n", error.what());
            std::abort();
        } catch (...) {
            std::fprintf(stderr, "shell: a task on the UI thread failed\n");
            std::abort();
        }
    }
    std::lock_guard lock(mutex_);
    // A task in the batch may have called quit, or the queue may have emptied.
    if (state_ != State::Running || tasks_.empty()) {
        drain_source_ = 0;
        return false;
    }
    return true;
}

}  // namespace shell::gtk
